// The beam of the VGA model: Input Status 1 timing, the scan lines built from memory,
// registers and palette as they stand when the beam enters each line, and the frames handed
// to the presenter at each vertical retrace, with which lines are unchanged (Frame::rows_same).
#include <algorithm>
#include <cstring>

#include "hardware/machine_state.h"
#include "hardware/pc.h"

namespace hw {

namespace {

// Timing of the 256-colour and text modes at 25.175 MHz: 100 character clocks a line,
// 80 of them displayed; 449 lines a frame, 400 displayed, retrace from line 412 to 414.
constexpr int kDisplayChars = 80;
constexpr int kRetraceStart = 412;
constexpr int kRetraceEnd = 415;

// Lays the lines out again at `to` pixels apart, each line's pixels kept.
void Restride(ScanOut& scan, int to) {
  uint32_t* p = scan.pixels.data();
  const size_t keep = static_cast<size_t>(std::min(scan.stride, to));
  // Widening moves lines down, so the last goes first; narrowing moves them up.
  for (int i = 1; i < kDisplayLines; ++i) {
    const size_t y = static_cast<size_t>(to > scan.stride ? kDisplayLines - i : i);
    std::memmove(p + y * to, p + y * scan.stride, keep * sizeof(uint32_t));
  }
  scan.stride = to;
}

void BuildGraphicsLine(const VgaState& vga, uint32_t* out, uint16_t counter, uint8_t pel) {
  const int shift = vga.AddressShift();
  // In the 256-colour mode the pel panning value counts half pixels.
  const int skip = (pel & 7) >> 1;
  const uint8_t* mem = vga.mem.data();
  const uint32_t* rgb = vga.rgb.data();
  if (shift == 0 && skip == 0 && counter + kDisplayChars <= 65536) {
    const uint8_t* src = mem + static_cast<size_t>(counter) * 4;
    for (int i = 0; i < kGraphicsWidth; ++i) out[i] = rgb[src[i]];
    return;
  }
  if (skip == 0) {
    for (int k = 0; k < kDisplayChars; ++k) {
      const uint16_t address = static_cast<uint16_t>(static_cast<uint16_t>(counter + k) << shift);
      const uint8_t* src = mem + static_cast<size_t>(address) * 4;
      uint32_t* o = out + k * 4;
      o[0] = rgb[src[0]];
      o[1] = rgb[src[1]];
      o[2] = rgb[src[2]];
      o[3] = rgb[src[3]];
    }
    return;
  }
  uint8_t pixels[kGraphicsWidth + 4];
  for (int k = 0; k <= kDisplayChars; ++k) {
    const uint16_t address = static_cast<uint16_t>(static_cast<uint16_t>(counter + k) << shift);
    std::memcpy(&pixels[k * 4], mem + static_cast<size_t>(address) * 4, 4);
  }
  for (int i = 0; i < kGraphicsWidth; ++i) out[i] = rgb[pixels[i + skip]];
}

void BuildTextLine(const VgaState& vga, uint32_t* out, int line) {
  const int row = line / 16;
  const int glyph_row = line % 16;
  for (int col = 0; col < kTextColumns; ++col) {
    const uint8_t ch = vga.text[(row * kTextColumns + col) * 2];
    const uint8_t at = vga.text[(row * kTextColumns + col) * 2 + 1];
    const uint32_t fg = vga.rgb[vga.attr[at & 0x0F] & 0x3F];
    const uint32_t bg = vga.rgb[vga.attr[(at >> 4) & 0x07] & 0x3F];
    const uint8_t bits = kCp437Font[ch][glyph_row];
    uint32_t* o = out + col * 9;
    for (int b = 0; b < 8; ++b) o[b] = (bits & (0x80 >> b)) ? fg : bg;
    // The ninth dot repeats the eighth for the line-drawing characters C0h..DFh.
    o[8] = (ch >= 0xC0 && ch <= 0xDF && (bits & 1)) ? fg : bg;
  }
}

// Scans out displayed line `line` from the registers, palette and memory as they stand.
void ScanLine(VgaState& vga, ScanOut& scan, int line) {
  const int width = vga.text_mode ? kTextWidth : kGraphicsWidth;
  if (width > scan.stride) Restride(scan, kMaxWidth);
  uint32_t* out = scan.pixels.data() + static_cast<size_t>(line) * scan.stride;
  const bool same_width = scan.line_width[line] == width;
  bool kept = false;
  scan.line_width[line] = width;
  LineKey key;
  key.generation = vga.generation;
  key.row_address = vga.row_address;
  key.row_scan = static_cast<uint8_t>(vga.text_mode ? line % 16 : 0);
  key.pel = vga.pel_latched;
  key.text = vga.text_mode;
  key.valid = !vga.ScreenDark();
  if (key.valid && same_width && key == scan.kept_key[line]) {
    kept = true;  // unchanged since this line was last scanned out
  } else {
    // Built again, a line may still come out as it was: a page flipped to an equal picture,
    // a palette write that leaves its colours, a dark screen staying dark. Then it counts as
    // kept, and whoever takes the frame need not copy, mix or draw it again.
    alignas(64) uint32_t before[kMaxWidth];  // the line as it was
    if (same_width) std::memcpy(before, out, sizeof(uint32_t) * width);
    if (!key.valid) {
      std::fill(out, out + width, 0u);
    } else if (line > 0 && key == scan.previous_line && scan.line_width[line - 1] == width) {
      std::memcpy(out, out - scan.stride, sizeof(uint32_t) * width);
    } else if (vga.text_mode) {
      BuildTextLine(vga, out, line);
    } else {
      BuildGraphicsLine(vga, out, vga.row_address, vga.pel_latched);
    }
    kept = same_width && std::memcmp(before, out, sizeof(uint32_t) * width) == 0;
  }
  scan.previous_line = key;
  scan.kept_key[line] = key;
  scan.line_kept[line] = kept;

  // The row-scan counter runs to the maximum scan line (it wraps at 31 when it starts
  // above it, as after a large preset row scan); then the next row begins.
  if (!vga.text_mode) {
    if (vga.DoubleScan()) {  // each count lasts two lines
      vga.double_scan_half = !vga.double_scan_half;
      if (vga.double_scan_half) return;
    }
    if (vga.row_scan == vga.MaxScanLine()) {
      vga.row_scan = 0;
      vga.row_address = static_cast<uint16_t>(vga.row_address + vga.RowStride());
    } else {
      vga.row_scan = (vga.row_scan + 1) & 0x1F;
    }
  }
}

void StartFrame(VgaState& vga, ScanOut& scan) {
  const int width = vga.text_mode ? kTextWidth : kGraphicsWidth;
  if (width < scan.stride &&
      *std::max_element(scan.line_width.begin(), scan.line_width.end()) <= width) {
    Restride(scan, width);
  }
  vga.row_address = vga.start_latched;
  vga.row_scan = vga.PresetRowScan();
  vga.double_scan_half = false;
  scan.previous_line.valid = false;
}

const uint32_t* AssembleFrame(ScanOut& scan, int& width) {
  width = kGraphicsWidth;
  bool one_width = true;
  for (int w : scan.line_width) {
    width = std::max(width, w);
    one_width = one_width && w == scan.line_width[0];
  }
  if (one_width && width == scan.stride) return scan.pixels.data();  // as it lies
  scan.assembled.resize(static_cast<size_t>(width) * kDisplayLines);
  for (int y = 0; y < kDisplayLines; ++y) {
    const uint32_t* src = scan.pixels.data() + static_cast<size_t>(y) * scan.stride;
    uint32_t* dst = scan.assembled.data() + static_cast<size_t>(y) * width;
    if (scan.line_width[y] == width) {
      std::memcpy(dst, src, sizeof(uint32_t) * width);
    } else {  // a 320-pixel line in a frame that switched to text: stretch it
      for (int x = 0; x < width; ++x) dst[x] = src[x * scan.line_width[y] / width];
    }
  }
  return scan.assembled.data();
}

void EnterRetrace(VgaState& vga, ScanOut& scan) {
  vga.start_latched = vga.StartAddress();
  const uint64_t number = vga.retraces;
  ++vga.retraces;
  if (!scan.presenter) return;
  if (number < scan.scan_from) {
    scan.presenter->Pass(number);
    return;
  }
  Frame frame;
  frame.pixels = AssembleFrame(scan, frame.width);
  frame.number = number;
  const bool follows = scan.last_presented != UINT64_MAX && scan.last_presented + 1 == number &&
                       scan.last_presented_width == frame.width;
  frame.same_as_before = follows && std::all_of(scan.line_kept.begin(), scan.line_kept.end(),
                                                [](uint8_t k) { return k; });
  frame.rows_same = follows ? scan.line_kept.data() : nullptr;
  scan.last_presented = number;
  scan.last_presented_width = frame.width;
  scan.presenter->Present(frame);
}

// Things that happen as the beam enters a line.
void EnterLine(Machine& m, int line) {
  VgaState& vga = m.vga;
  if (line == 0) StartFrame(vga, m.scan);
  if (line < kDisplayLines) {
    if (vga.retraces >= m.scan.scan_from) ScanLine(vga, m.scan, line);
  } else if (line == kRetraceStart) {
    EnterRetrace(vga, m.scan);
  } else if (line == kRetraceEnd) {
    vga.pel_latched = vga.attr[kAttrPelPanning];
  }
}

uint8_t StatusAt(uint64_t beam) {
  const int in_frame = static_cast<int>(beam % kCharsPerFrame);
  const int line = in_frame / kCharsPerLine;
  const int ch = in_frame % kCharsPerLine;
  uint8_t status = 0;
  if (line >= kDisplayLines || ch >= kDisplayChars) status |= kStatusDisplayOff;
  if (line >= kRetraceStart && line < kRetraceEnd) status |= kStatusRetrace;
  return status;
}

// The next character clock after `beam` at which the status bits may change.
uint64_t NextStatusChange(uint64_t beam) {
  const uint64_t line_start = beam - beam % kCharsPerLine;
  if (beam % kCharsPerLine < kDisplayChars) return line_start + kDisplayChars;
  return line_start + kCharsPerLine;
}

}  // namespace

void ScanOut::Forget() {
  kept_key.fill(LineKey{});
  line_kept.fill(0);
  previous_line = LineKey{};
  last_presented = UINT64_MAX;
}

void ScanOutFrom(uint64_t retrace) { M().scan.scan_from = retrace; }

void ResetVga() {
  Machine& m = M();
  VgaState& vga = m.vga;
  ScanOut& scan = m.scan;
  scan.scan_from = 0;
  vga.beam = 0;
  vga.retraces = 0;
  vga.start_latched = 0;
  vga.pel_latched = 0;
  scan.line_width.fill(kTextWidth);
  scan.stride = kMaxWidth;
  std::fill(scan.pixels.begin(), scan.pixels.end(), 0u);
  scan.Forget();
  SetMode(0x03);
  EnterLine(m, 0);
}

void AdvanceBeam(uint64_t chars) {
  Machine& m = M();
  VgaState& vga = m.vga;
  const uint64_t target = vga.beam + chars;
  // Every line start in (beam, target] is entered in order.
  uint64_t next_line = vga.beam - vga.beam % kCharsPerLine + kCharsPerLine;
  while (next_line <= target) {
    vga.beam = next_line;
    EnterLine(m, static_cast<int>((next_line % kCharsPerFrame) / kCharsPerLine));
    next_line += kCharsPerLine;
  }
  vga.beam = target;
}

void RenderScreen(std::vector<uint32_t>& pixels, int& width) {
  // Scan a whole frame as the beam would from the next retrace, into a scan-out of its own;
  // the beam's counters are put back after.
  VgaState& vga = Vga();
  const uint16_t start = vga.start_latched, row_address = vga.row_address;
  const uint8_t pel = vga.pel_latched, row_scan = vga.row_scan;
  const bool half = vga.double_scan_half;
  ScanOut scan;
  scan.line_width.fill(vga.text_mode ? kTextWidth : kGraphicsWidth);
  vga.start_latched = vga.StartAddress();
  vga.pel_latched = vga.attr[kAttrPelPanning];
  StartFrame(vga, scan);
  for (int line = 0; line < kDisplayLines; ++line) ScanLine(vga, scan, line);
  const uint32_t* screen = AssembleFrame(scan, width);
  pixels.assign(screen, screen + static_cast<size_t>(width) * kDisplayLines);
  vga.start_latched = start;
  vga.row_address = row_address;
  vga.pel_latched = pel;
  vga.row_scan = row_scan;
  vga.double_scan_half = half;
}

uint8_t StatusAtBeam() { return StatusAt(Vga().beam); }

bool InTextMode() { return Vga().text_mode; }

}  // namespace hw

uint64_t RetraceCount() { return hw::Vga().retraces; }

// One character clock per read, as a polling loop, but without visiting the clocks where
// nothing can change.
void PollStatusUntil(uint8_t mask, uint8_t want) {
  using namespace hw;
  VgaState& vga = Vga();
  uint64_t at = vga.beam + 1;
  while ((StatusAt(at) & mask) != want) at = NextStatusChange(at);
  hw::AdvanceBeam(at - vga.beam);
  vga.attr_data_next = false;
}
