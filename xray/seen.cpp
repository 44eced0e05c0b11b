/*
 * Fills a Seen from the emulated VGA at a frame's retrace, then derives the memory layout and the
 * mode's lines of text from it. TakeSeen copies the registers, DAC and palette, and copies video
 * memory only when it differs. It takes the frame's writes from the WriteRecorder and from them
 * rebuilds the per-line kind masks, the set of DAC entries written and the start address the frame
 * was scanned from. LayoutOf turns CRTC registers into addressing, stride and rows, and ModeLines
 * uses it to describe a graphics mode in words.
 */
#include "xray/seen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hardware/inspect.h"

namespace xray {

namespace {

// digits sets the zero-padded width: Hex(0x40, 4) gives "0040h".
std::string Hex(int v, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "%0*Xh", digits, v);
  return text;
}

}  // namespace

void TakeSeen(Seen& seen, const hw::Frame& frame, const ViewerState& state,
              WriteRecorder& recorder) {
  const hw::VgaView vga = hw::InspectVga();
  seen.valid = true;
  seen.frame = frame.number;
  seen.viewer = state;
  seen.final = hw::ProgramEnded();
  std::memcpy(seen.dac.data(), vga.dac, seen.dac.size());
  std::memcpy(seen.rgb.data(), vga.rgb, seen.rgb.size() * sizeof(uint32_t));
  std::memcpy(seen.seq.data(), vga.seq, seen.seq.size());
  std::memcpy(seen.crtc.data(), vga.crtc, seen.crtc.size());
  std::memcpy(seen.gc.data(), vga.gc, seen.gc.size());
  std::memcpy(seen.attr.data(), vga.attr, seen.attr.size());
  seen.attr_index = vga.attr_index;
  seen.text_mode = vga.text_mode;
  seen.pel = vga.pel_latched;
  const size_t bytes = static_cast<size_t>(kPlaneBytes) * 4;
  // Planes and text are copied, and memory_version bumped, only on a change, so an unchanged
  // memory_version means unchanged memory.
  if (std::memcmp(seen.planes.data(), vga.planes, bytes) != 0 ||
      std::memcmp(seen.text.data(), vga.text, seen.text.size()) != 0) {
    std::memcpy(seen.planes.data(), vga.planes, bytes);
    std::memcpy(seen.text.data(), vga.text, seen.text.size());
    ++seen.memory_version;
  }
  // This must come before the loops below, which read seen.writes. A recorder holding another
  // frame's writes leaves the list empty.
  recorder.TakeFrame(frame.number, seen.writes);

  // The start address this frame was scanned from was latched at the retrace before it,
  // ahead of every write of the frame: the register with the frame's writes undone.
  uint8_t high = vga.crtc[kStartAddressHigh], low = vga.crtc[kStartAddressLow];
  seen.line_kinds.fill(0);
  seen.written.fill(0);
  seen.written_count = 0;
  // Walking from last to first leaves the earliest write's before value. If the low byte was
  // written three times with before values 00h, 10h and 20h, low ends as 00h.
  for (auto w = seen.writes.rbegin(); w != seen.writes.rend(); ++w) {
    if (w->kind == WriteKind::kCrtc && w->reg == kStartAddressHigh) high = w->before;
    if (w->kind == WriteKind::kCrtc && w->reg == kStartAddressLow) low = w->before;
  }
  for (const Write& w : seen.writes) {
    // One bit per WriteKind, from kPalette at bit 0 to kOther at bit 7, in one byte per line.
    seen.line_kinds[w.line] |= static_cast<uint8_t>(1 << static_cast<int>(w.kind));
    // written_count counts distinct DAC entries, so an entry loaded twice counts once.
    if (w.kind == WriteKind::kPalette && !seen.written[w.reg]) {
      seen.written[w.reg] = 1;
      ++seen.written_count;
    }
  }
  // Once the program has ended, the registers as they stand are used instead of the undone value.
  seen.start =
      seen.final
          ? static_cast<uint16_t>(vga.crtc[kStartAddressHigh] << 8 | vga.crtc[kStartAddressLow])
          : static_cast<uint16_t>(high << 8 | low);
  seen.music = PlayerMusicNow();
}

MemoryLayout LayoutOf(const Seen& s) {
  MemoryLayout m;
  // Doubleword mode wins over byte mode; with neither, addressing is by word.
  if (s.crtc[kUnderlineLocation] & kUnderlineDoubleword) {
    m.shift = 2;
  } else if (s.crtc[kModeControl] & kModeControlByteMode) {
    m.shift = 0;
  } else {
    m.shift = 1;
  }
  m.stride_zero = s.crtc[kCrtcOffset] == 0;
  // An offset of 0 is given a stride of 80 so the division below never divides by zero.
  // stride_zero keeps that case known, and shown_rows becomes 1.
  m.stride = m.stride_zero ? 80 : s.crtc[kCrtcOffset] * 2;
  m.counters = kPlaneBytes >> m.shift;
  m.rows = (m.counters + m.stride - 1) / m.stride;
  m.start = s.start % m.counters;
  const bool double_scan = s.crtc[kMaxScanLine] & kMaxScanLineDoubleScan;
  // Maximum scan 1 without doubling gives 2 lines a row, so 400 displayed lines show 200 rows.
  // With doubling it gives 4 lines and 100 rows.
  m.lines_a_row = ((s.crtc[kMaxScanLine] & kMaxScanLineCount) + 1) * (double_scan ? 2 : 1);
  m.shown_rows = m.stride_zero ? 1 : (kDisplayLines + m.lines_a_row - 1) / m.lines_a_row;
  return m;
}

std::vector<std::string> ModeLines(const Seen& s) {
  std::vector<std::string> lines;
  const bool eight_dots = s.seq[kSeqClocking] & 0x01;
  // The screen counts as dark if the sequencer's screen-off bit is set, or if the attribute index
  // leaves the palette address source bit clear.
  const bool dark =
      (s.seq[kSeqClocking] & kClockingScreenOff) || !(s.attr_index & kAttrPaletteSource);
  if (s.text_mode) {
    lines.push_back("text 03h: 80x25 cells of 9x16 dots");
    lines.push_back("cursor at " + Hex(s.crtc[0x0E] << 8 | s.crtc[0x0F], 4));
    lines.push_back("colours: attribute palette 0-15");
  } else {
    const MemoryLayout m = LayoutOf(s);
    const bool chain4 = s.seq[kSeqMemoryMode] & kMemoryModeChain4;
    lines.push_back(chain4 ? "13h, chain-4: 320x200, 256 colours"
                           : "13h unchained: 4 planes, 256 colours");
    lines.push_back(
        "start " + Hex(s.start, 4) + "  offset " + std::to_string(s.crtc[kCrtcOffset]) +
        (m.stride_zero ? ": one row" : " (" + std::to_string(m.stride * 4) + " px a row)"));
    const char* addressing = m.shift == 2 ? "doubleword" : m.shift == 1 ? "word" : "byte";
    lines.push_back(std::string(addressing) + ", pel pan " + std::to_string(s.pel) + ", preset " +
                    std::to_string(s.crtc[kPresetRowScan] & kMaxScanLineCount));
    lines.push_back("a row: " + std::to_string(m.lines_a_row) + " scan lines (max scan " +
                    std::to_string(s.crtc[kMaxScanLine] & kMaxScanLineCount) +
                    ((s.crtc[kMaxScanLine] & kMaxScanLineDoubleScan) ? ", doubled)" : ")"));
    std::string mask;
    // Plane 3 is printed first: a map mask of 02h reads "0010".
    for (int p = 3; p >= 0; --p) mask += (s.seq[kSeqMapMask] & (1 << p)) ? '1' : '0';
    lines.push_back("map mask " + mask + "  read map " +
                    std::to_string(s.gc[kGcReadMapSelect] & 3) + (dark ? "  screen off" : ""));
  }
  // In text mode a dark screen gets a line of its own; in graphics it is added to the map-mask
  // line.
  if (dark && s.text_mode) lines.push_back("screen off");
  lines.push_back("split screen: none in the model");
  char timing[64];
  std::snprintf(timing, sizeof timing, "clock %.3f MHz, %d-dot characters",
                static_cast<double>(kCharClock) / 1e6, eight_dots ? 8 : 9);
  lines.push_back(timing);
  std::snprintf(timing, sizeof timing, "%d a line (%.2f kHz), %d lines", kCharsPerLine,
                static_cast<double>(kCharClock) / kCharsPerLine / 1e3, kLinesPerFrame);
  lines.push_back(timing);
  std::snprintf(timing, sizeof timing, "%.3f Hz: %d shown, retrace 412-414", kFrameRate,
                kDisplayLines);
  lines.push_back(timing);
  return lines;
}

}  // namespace xray
