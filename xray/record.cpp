/*
 * Turns the write tap's calls into a list of Write records for one frame, and turns those records
 * into words. Port, Memory and Bios reach For, directly or through Add, so the first write stamped
 * with a different frame discards what was kept. Add caps the list at kMaxWrites and counts the
 * rest as dropped. DAC components and bytes written to memory on one line are folded into the last
 * record instead of being appended. TakeFrame hands the list out by swapping storage, while
 * WriteText and LineText describe records for a reader, and LineText collapses runs of whole DAC
 * entries.
 */
#include "xray/record.h"

#include <cstdio>

#include "hardware/pc.h"

namespace xray {

namespace {

// Two hex digits of the low byte with an h suffix: 0x3D5 gives "D5h". The mask keeps the text
// within the buffer.
std::string Hex2(int v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", v & 0xFF);
  return text;
}

// The same for the low 16 bits: 0xA000 gives "A000h".
std::string Hex4(int v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04Xh", v & 0xFFFF);
  return text;
}

// A DAC entry's components as written so far: "63,12,0", a missing one as "-".
std::string Components(const Write& w) {
  std::string text;
  const uint8_t values[3] = {w.value, w.green, w.blue};
  for (int c = 0; c < 3; ++c) {
    if (c) text += ",";
    // Bit c of components says component c arrived, and red lives in value. Components 5 (red and
    // blue) with value 63 and blue 0 gives "63,-,0".
    text += (w.components & (1 << c)) ? std::to_string(values[c]) : "-";
  }
  return text;
}

// True only for a DAC record with all three component bits set; LineText chains only these into
// runs.
bool WholeEntry(const Write& w) { return w.kind == WriteKind::kPalette && w.components == 7; }

}  // namespace

const char* KindName(WriteKind kind) {
  switch (kind) {
    case WriteKind::kPalette:
      return "DAC";
    case WriteKind::kCrtc:
      return "CRTC";
    case WriteKind::kSequencer:
      return "SEQ";
    case WriteKind::kAttribute:
      return "ATTR";
    case WriteKind::kGraphics:
      return "GC";
    case WriteKind::kMemory:
      return "memory";
    case WriteKind::kBios:
      return "BIOS";
    case WriteKind::kOther:
      return "port";
  }
  return "";
}

const char* RegisterName(WriteKind kind, int reg) {
  static const char* const kCrtc[] = {"horizontal total",
                                      "horizontal display end",
                                      "start horizontal blanking",
                                      "end horizontal blanking",
                                      "start horizontal retrace",
                                      "end horizontal retrace",
                                      "vertical total",
                                      "overflow",
                                      "preset row scan",
                                      "maximum scan line",
                                      "cursor start",
                                      "cursor end",
                                      "start address high",
                                      "start address low",
                                      "cursor location high",
                                      "cursor location low",
                                      "vertical retrace start",
                                      "vertical retrace end",
                                      "vertical display end",
                                      "offset",
                                      "underline location",
                                      "start vertical blanking",
                                      "end vertical blanking",
                                      "mode control",
                                      "line compare"};
  static const char* const kSeq[] = {"reset", "clocking mode", "map mask", "character map select",
                                     "memory mode"};
  static const char* const kGc[] = {"set/reset",     "enable set/reset",  "colour compare",
                                    "data rotate",   "read map select",   "graphics mode",
                                    "miscellaneous", "colour don't care", "bit mask"};
  static const char* const kAttr[] = {"mode control", "overscan colour", "colour plane enable",
                                      "pel panning", "colour select"};
  // An index outside a table gives an empty name rather than a read past its end. The counts
  // passed below match each table's length.
  auto pick = [](const char* const* names, int n, int i) {
    return i >= 0 && i < n ? names[i] : "";
  };
  switch (kind) {
    case WriteKind::kCrtc:
      return pick(kCrtc, 25, reg);
    case WriteKind::kSequencer:
      return pick(kSeq, 5, reg);
    case WriteKind::kGraphics:
      return pick(kGc, 9, reg);
    case WriteKind::kAttribute:
      // Attribute indices 0..15 are the palette registers, and 16 onwards index kAttr. So 14h is
      // "colour select" and 15h and above have no name.
      return reg >= 0 && reg < 16 ? "palette" : pick(kAttr, 5, reg - 16);
    default:
      return "";
  }
}

const char* LinePlace(int line) {
  if (line < kDisplayLines) return "";
  if (line < 412) return "below the picture";
  if (line < 415) return "vertical retrace";
  return "before the picture";
}

void WriteRecorder::For(uint64_t frame) {
  // Further writes of the current frame keep the record. The first write of any other frame,
  // earlier or later, clears it and the drop count.
  if (frame == frame_) return;
  writes_.clear();
  frame_ = frame;
  dropped_ = 0;
}

Write* WriteRecorder::Add(WriteKind kind, const hw::BeamPlace& at) {
  For(at.frame);
  // Past kMaxWrites nothing is stored and nullptr is returned, so every caller checks before
  // filling the record.
  if (writes_.size() >= kMaxWrites) {
    ++dropped_;
    return nullptr;
  }
  Write& w = writes_.emplace_back();
  w.kind = kind;
  w.line = at.line;
  w.clock = at.clock;
  return &w;
}

void WriteRecorder::Port(const hw::PortWrite& write) {
  WriteKind kind;
  switch (write.port) {
    case kDacData: {
      For(write.at.frame);
      // The next component of the entry just begun joins it.
      if (write.component > 0 && !writes_.empty()) {
        Write& last = writes_.back();
        // A component joins only if no component at or above its index is there yet. With red
        // alone (components 1), green (component 1) shifts it to 0 and joins. A second green
        // shifts 3 down to 1 and starts a new, partial record.
        if (last.kind == WriteKind::kPalette && last.reg == write.reg &&
            (last.components >> write.component) == 0) {
          (write.component == 1 ? last.green : last.blue) = write.value & 0x3F;
          last.components |= static_cast<uint8_t>(1 << write.component);
          return;
        }
      }
      // A component that cannot join, such as a green with no red just before it, starts a record
      // of its own with only that bit set.
      if (Write* w = Add(WriteKind::kPalette, write.at)) {
        w->reg = static_cast<uint8_t>(write.reg);
        uint8_t* slot = write.component == 0   ? &w->value
                        : write.component == 1 ? &w->green
                                               : &w->blue;
        *slot = write.value & 0x3F;  // the DAC keeps six bits
        w->components = static_cast<uint8_t>(1 << write.component);
      }
      return;
    }
    case kCrtcData:
      kind = WriteKind::kCrtc;
      break;
    case kSeqData:
      kind = WriteKind::kSequencer;
      break;
    case kGcData:
      kind = WriteKind::kGraphics;
      break;
    case kAttrIndex:
      // A negative reg marks a write that only set the attribute index, so there is nothing to
      // record.
      if (write.reg < 0) return;  // the index (and the palette address source)
      kind = WriteKind::kAttribute;
      break;
    case kSeqIndex:
    case kGcIndex:
    case kCrtcIndex:
    case kDacReadIndex:
    case kDacWriteIndex:
      return;  // an index: the data write that follows names the register
    default:
      // Ports with no case of their own are kept whole: the port in port and its low byte in reg.
      if (Write* w = Add(WriteKind::kOther, write.at)) {
        w->port = write.port;
        w->reg = static_cast<uint8_t>(write.port);
        w->value = write.value;
      }
      return;
  }
  if (Write* w = Add(kind, write.at)) {
    const hw::VgaView vga = hw::InspectVga();  // the write has not taken effect yet
    w->reg = static_cast<uint8_t>(write.reg);
    w->value = write.value;
    switch (kind) {
      case WriteKind::kCrtc:
        w->before = vga.crtc[write.reg & 0x1F];
        break;
      case WriteKind::kSequencer:
        w->before = vga.seq[write.reg & 0x07];
        break;
      case WriteKind::kGraphics:
        w->before = vga.gc[write.reg & 0x0F];
        break;
      // Only kAttribute reaches this branch, since the other kinds have cases of their own.
      default:
        w->before = vga.attr[write.reg & 0x1F];
        break;
    }
  }
}

void WriteRecorder::Memory(uint16_t offset, uint8_t planes, const hw::BeamPlace& at) {
  For(at.frame);
  // Bytes on one line with nothing else between them make one run.
  if (!writes_.empty()) {
    Write& last = writes_.back();
    // Only the last record is checked, so a write of any other kind between two bytes on one line
    // starts a new run. A merge is not counted against kMaxWrites. count counts every byte, so
    // writing one offset twice gives a range of one and a count of 2.
    if (last.kind == WriteKind::kMemory && last.line == at.line) {
      if (offset < last.low) last.low = offset;
      if (offset > last.high) last.high = offset;
      ++last.count;
      last.planes |= planes;
      return;
    }
  }
  if (Write* w = Add(WriteKind::kMemory, at)) {
    w->low = w->high = offset;
    w->count = 1;
    w->planes = planes;
  }
}

void WriteRecorder::Bios(uint16_t ax, uint16_t bx, const hw::BeamPlace& at) {
  // AH goes in reg, AL in value and BX in port. WriteText reads AH 00h as a mode set, and AH 12h
  // with BL 36h as screen off or on.
  if (Write* w = Add(WriteKind::kBios, at)) {
    w->reg = static_cast<uint8_t>(ax >> 8);
    w->value = static_cast<uint8_t>(ax);
    w->port = bx;
  }
}

void WriteRecorder::Rewound() {
  writes_.clear();
  // UINT64_MAX means the record belongs to no frame, so the next write starts afresh.
  frame_ = UINT64_MAX;
  dropped_ = 0;
}

void WriteRecorder::TakeFrame(uint64_t frame, std::vector<Write>& out) {
  out.clear();
  // out is cleared first, so it stays empty unless the frame matches. A record of an earlier
  // frame, or of none, is thrown away below.
  if (frame_ != UINT64_MAX && frame_ > frame) return;  // a later frame's: kept for it
  // Swapping hands the writes over without copying and leaves out's old buffer in writes_ for the
  // next frame to reuse.
  if (frame == frame_) out.swap(writes_);
  writes_.clear();
  frame_ = UINT64_MAX;
  dropped_ = 0;
}

std::string WriteText(const Write& w) {
  switch (w.kind) {
    case WriteKind::kPalette:
      if (w.components == 7) return "DAC " + std::to_string(w.reg) + " = " + Components(w);
      return "DAC " + std::to_string(w.reg) + " = " + Components(w) + " (in part)";
    case WriteKind::kCrtc:
    case WriteKind::kSequencer:
    case WriteKind::kGraphics:
    case WriteKind::kAttribute: {
      std::string text = std::string(KindName(w.kind)) + " " + Hex2(w.reg);
      const std::string name = RegisterName(w.kind, w.reg);
      // Attribute palette registers get their entry number instead of a name: register 05h written
      // with 3Fh reads "ATTR 05h palette 5 = 3Fh".
      if (w.kind == WriteKind::kAttribute && w.reg < 16) {
        text += " palette " + std::to_string(w.reg);
      } else if (!name.empty()) {
        text += " " + name;
      }
      text += " = " + Hex2(w.value);
      // The old value is shown only when the write changed it.
      if (w.before != w.value) text += " (was " + Hex2(w.before) + ")";
      return text;
    }
    case WriteKind::kMemory: {
      std::string text = "memory " + Hex4(w.low);
      if (w.high != w.low) text += "-" + Hex4(w.high);
      text += ": " + std::to_string(w.count) + (w.count == 1 ? " byte" : " bytes");
      // All four planes (0Fh) go unmentioned. A mask of 05h gives ", planes 02", and 0 gives ",
      // planes none".
      if (w.planes != 0x0F) {
        text += ", planes ";
        for (int p = 0; p < 4; ++p) {
          if (w.planes & (1 << p)) text += static_cast<char>('0' + p);
        }
        if (!w.planes) text += "none";
      }
      return text;
    }
    case WriteKind::kBios:
      if (w.reg == 0x00) return "BIOS mode " + Hex2(w.value);
      // For AH 12h only BL, the low byte of the kept BX, is compared, and a nonzero AL reads as
      // screen off.
      if (w.reg == 0x12 && (w.port & 0xFF) == 0x36)
        return w.value ? "BIOS screen off" : "BIOS screen on";
      return "BIOS AX=" + Hex4(w.reg << 8 | w.value);
    case WriteKind::kOther:
      if (w.port == kPicMask) return "interrupt mask = " + Hex2(w.value);
      return "port " + Hex4(w.port) + " = " + Hex2(w.value);
  }
  return "";
}

std::string LineText(const std::vector<Write>& writes, int line) {
  std::string text = "line " + std::to_string(line);
  const std::string place = LinePlace(line);
  if (!place.empty()) text += " (" + place + ")";
  text += ":";
  // At most twelve items are listed. Every further write on the line goes into "and N more",
  // counted singly even where it would have joined a run.
  constexpr int kMostItems = 12;
  int items = 0, left = 0;
  bool any = false;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (writes[i].line != line) continue;
    any = true;
    if (items == kMostItems) {
      ++left;
      continue;
    }
    // Whole DAC entries one after the other, as a palette load writes them: told as a run.
    size_t j = i;
    // The chain needs each next record to be adjacent in the list, on the same line and one entry
    // higher. reg + 1 is computed as an int, so entry 255 never chains to 0.
    while (j + 1 < writes.size() && WholeEntry(writes[j]) && WholeEntry(writes[j + 1]) &&
           writes[j + 1].line == line && writes[j + 1].reg == writes[j].reg + 1) {
      ++j;
    }
    text += items ? "; " : " ";
    ++items;
    // Only three or more entries make a run: entries 0..3 give "DAC 0-3 (4 entries: 0 = ... ... 3
    // = ...)". With just two, the first is told alone and the loop returns for the second.
    if (j - i >= 2) {
      text += "DAC " + std::to_string(writes[i].reg) + "-" + std::to_string(writes[j].reg) + " (" +
              std::to_string(j - i + 1) + " entries: " + std::to_string(writes[i].reg) + " = " +
              Components(writes[i]) + " ... " + std::to_string(writes[j].reg) + " = " +
              Components(writes[j]) + ")";
      i = j;
    } else {
      text += WriteText(writes[i]);
    }
  }
  if (!any) return text + " no writes";
  if (left) text += "; and " + std::to_string(left) + " more";
  return text;
}

}  // namespace xray
