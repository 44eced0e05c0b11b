// The beam of the VGA model: Input Status 1 timing, the scan lines built from memory,
// registers and palette as they stand when the beam enters each line, and the frames handed
// to the presenter at each vertical retrace, with which lines are unchanged (Frame::rows_same).
#include <algorithm>
#include <cstring>

#include "hardware/pc.h"
#include "hardware/vga_state.h"

namespace hw {

VgaState vga;

namespace {

Presenter* presenter = nullptr;
uint64_t scan_from = 0;  // frames before this one are neither scanned out nor presented

// Timing of the 256-colour and text modes at 25.175 MHz: 100 character clocks a line,
// 80 of them displayed; 449 lines a frame, 400 displayed, retrace from line 412 to 414.
constexpr int kDisplayChars = 80;
constexpr int kRetraceStart = 412;
constexpr int kRetraceEnd = 415;

// The frame being scanned out and the width each of its lines was built with. Line y lies
// at frame_pixels[y * stride]; the stride is the width of the current mode when every line
// kept fits in it, so that a frame of one width is handed on as it lies, without a copy.
std::vector<uint32_t> frame_pixels(static_cast<size_t>(kMaxWidth) * kDisplayLines);
std::array<int, kDisplayLines> line_width{};
int stride = kMaxWidth;
std::vector<uint32_t> frame_out;

// Lays the lines out again at `to` pixels apart, each line's pixels kept.
void Restride(int to) {
  uint32_t* p = frame_pixels.data();
  const size_t keep = static_cast<size_t>(std::min(stride, to));
  // Widening moves lines down, so the last goes first; narrowing moves them up.
  for (int i = 1; i < kDisplayLines; ++i) {
    const size_t y = static_cast<size_t>(to > stride ? kDisplayLines - i : i);
    std::memmove(p + y * to, p + y * stride, keep * sizeof(uint32_t));
  }
  stride = to;
}

// What the line above was built from; an equal key and no write since means an equal line.
struct LineKey {
  uint64_t generation = 0;
  uint16_t row_address = 0;
  uint8_t row_scan = 0;
  uint8_t pel = 0;
  bool text = false;
  bool valid = false;
  bool operator==(const LineKey& o) const {
    return valid && o.valid && generation == o.generation && row_address == o.row_address &&
           pel == o.pel && text == o.text && (!text || row_scan == o.row_scan);
  }
};
LineKey previous_line;
// What each kept line was built from: a line whose key has not changed since (no write to
// memory, palette or registers in between) is still right where it lies.
std::array<LineKey, kDisplayLines> kept_key{};
// Whether each line of the frame under way is as it was when last scanned out (kept, or
// built again to the same pixels), and the number and width of the last frame handed on
// (none after a reset).
std::array<uint8_t, kDisplayLines> line_kept{};
uint64_t last_presented = UINT64_MAX;
int last_presented_width = 0;

void BuildGraphicsLine(uint32_t* out, uint16_t counter, uint8_t pel) {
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

void BuildTextLine(uint32_t* out, int line) {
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
void ScanLine(int line) {
  const int width = vga.text_mode ? kTextWidth : kGraphicsWidth;
  if (width > stride) Restride(kMaxWidth);
  uint32_t* out = frame_pixels.data() + static_cast<size_t>(line) * stride;
  const bool same_width = line_width[line] == width;
  bool kept = false;
  line_width[line] = width;
  LineKey key;
  key.generation = vga.generation;
  key.row_address = vga.row_address;
  key.row_scan = static_cast<uint8_t>(vga.text_mode ? line % 16 : 0);
  key.pel = vga.pel_latched;
  key.text = vga.text_mode;
  key.valid = !vga.ScreenDark();
  if (key.valid && same_width && key == kept_key[line]) {
    kept = true;  // unchanged since this line was last scanned out
  } else {
    // Built again, a line may still come out as it was: a page flipped to an equal picture,
    // a palette write that leaves its colours, a dark screen staying dark. Then it counts as
    // kept, and whoever takes the frame need not copy, mix or draw it again.
    static std::array<uint32_t, kMaxWidth> before;
    if (same_width) std::memcpy(before.data(), out, sizeof(uint32_t) * width);
    if (!key.valid) {
      std::fill(out, out + width, 0u);
    } else if (line > 0 && key == previous_line && line_width[line - 1] == width) {
      std::memcpy(out, out - stride, sizeof(uint32_t) * width);
    } else if (vga.text_mode) {
      BuildTextLine(out, line);
    } else {
      BuildGraphicsLine(out, vga.row_address, vga.pel_latched);
    }
    kept = same_width && std::memcmp(before.data(), out, sizeof(uint32_t) * width) == 0;
  }
  previous_line = key;
  kept_key[line] = key;
  line_kept[line] = kept;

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

void StartFrame() {
  const int width = vga.text_mode ? kTextWidth : kGraphicsWidth;
  if (width < stride && *std::max_element(line_width.begin(), line_width.end()) <= width) {
    Restride(width);
  }
  vga.row_address = vga.start_latched;
  vga.row_scan = vga.PresetRowScan();
  vga.double_scan_half = false;
  previous_line.valid = false;
}

const uint32_t* AssembleFrame(int& width) {
  width = kGraphicsWidth;
  bool one_width = true;
  for (int w : line_width) {
    width = std::max(width, w);
    one_width = one_width && w == line_width[0];
  }
  if (one_width && width == stride) return frame_pixels.data();  // as it lies
  frame_out.resize(static_cast<size_t>(width) * kDisplayLines);
  for (int y = 0; y < kDisplayLines; ++y) {
    const uint32_t* src = frame_pixels.data() + static_cast<size_t>(y) * stride;
    uint32_t* dst = frame_out.data() + static_cast<size_t>(y) * width;
    if (line_width[y] == width) {
      std::memcpy(dst, src, sizeof(uint32_t) * width);
    } else {  // a 320-pixel line in a frame that switched to text: stretch it
      for (int x = 0; x < width; ++x) dst[x] = src[x * line_width[y] / width];
    }
  }
  return frame_out.data();
}

void EnterRetrace() {
  vga.start_latched = vga.StartAddress();
  const uint64_t number = vga.retraces;
  ++vga.retraces;
  if (number < scan_from) {
    if (presenter) presenter->Pass(number);
  } else if (presenter) {
    Frame frame;
    frame.pixels = AssembleFrame(frame.width);
    frame.number = number;
    const bool follows = last_presented != UINT64_MAX && last_presented + 1 == number &&
                         last_presented_width == frame.width;
    frame.same_as_before =
        follows && std::all_of(line_kept.begin(), line_kept.end(), [](uint8_t k) { return k; });
    frame.rows_same = follows ? line_kept.data() : nullptr;
    last_presented = number;
    last_presented_width = frame.width;
    presenter->Present(frame);
  }
}

// Things that happen as the beam enters the line at absolute character clock `at`.
void EnterLine(int line) {
  if (line == 0) StartFrame();
  if (line < kDisplayLines) {
    if (vga.retraces >= scan_from) ScanLine(line);
  } else if (line == kRetraceStart) {
    EnterRetrace();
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

Presenter* CurrentPresenter() { return presenter; }

void ScanOutFrom(uint64_t retrace) { scan_from = retrace; }

void ResetVga(Presenter* p) {
  presenter = p;
  scan_from = 0;
  vga.beam = 0;
  vga.retraces = 0;
  vga.start_latched = 0;
  vga.pel_latched = 0;
  line_width.fill(kTextWidth);
  stride = kMaxWidth;
  std::fill(frame_pixels.begin(), frame_pixels.end(), 0u);
  kept_key.fill(LineKey{});
  line_kept.fill(0);
  last_presented = UINT64_MAX;
  SetMode(0x03);
  EnterLine(0);
}

void AdvanceBeam(uint64_t chars) {
  const uint64_t target = vga.beam + chars;
  // Every line start in (beam, target] is entered in order.
  uint64_t next_line = vga.beam - vga.beam % kCharsPerLine + kCharsPerLine;
  while (next_line <= target) {
    vga.beam = next_line;
    EnterLine(static_cast<int>((next_line % kCharsPerFrame) / kCharsPerLine));
    next_line += kCharsPerLine;
  }
  vga.beam = target;
}

void RenderScreen(std::vector<uint32_t>& pixels, int& width) {
  // Scan a whole frame as the beam would from the next retrace, leaving the beam and the
  // frame under way untouched.
  const auto saved_pixels = frame_pixels;
  const auto saved_widths = line_width;
  const int saved_stride = stride;
  const auto saved_kept = kept_key;
  const auto saved_line_kept = line_kept;
  const VgaState saved = vga;
  const LineKey saved_key = previous_line;
  vga.start_latched = vga.StartAddress();
  vga.pel_latched = vga.attr[kAttrPelPanning];
  StartFrame();
  for (int line = 0; line < kDisplayLines; ++line) ScanLine(line);
  const uint32_t* screen = AssembleFrame(width);
  pixels.assign(screen, screen + static_cast<size_t>(width) * kDisplayLines);
  frame_pixels = saved_pixels;
  line_width = saved_widths;
  stride = saved_stride;
  kept_key = saved_kept;
  line_kept = saved_line_kept;
  vga = saved;
  previous_line = saved_key;
}

}  // namespace hw

uint64_t RetraceCount() { return hw::vga.retraces; }

namespace hw {

uint8_t StatusAtBeam() { return StatusAt(vga.beam); }

bool InTextMode() { return vga.text_mode; }

}  // namespace hw

// One character clock per read, as a polling loop, but without visiting the clocks where
// nothing can change.
void PollStatusUntil(uint8_t mask, uint8_t want) {
  using namespace hw;
  uint64_t at = vga.beam + 1;
  while ((StatusAt(at) & mask) != want) at = NextStatusChange(at);
  hw::AdvanceBeam(at - vga.beam);
  vga.attr_data_next = false;
}
