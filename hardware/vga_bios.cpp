// The video BIOS of the VGA model: the two mode sets the show uses (03h text, 13h 256
// colours) with the registers and default palettes they leave, and the services of
// interrupt 10h it calls.
#include "hardware/machine_state.h"
#include "hardware/pc.h"

namespace hw {

namespace {

void SetDefaultPalette13() {
  VgaState& vga = Vga();
  // The 16 EGA colours.
  static const uint8_t kEga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                      {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  // A grey ramp.
  static const uint8_t kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  // Then nine hue wheels of 24 colours: three intensities, three saturations each. Around
  // the wheel one component rises or falls through five levels while the others rest at
  // the lowest or highest level.
  static const uint8_t kLevels[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  int n = 0;
  auto put = [&](uint8_t r, uint8_t g, uint8_t b) {
    vga.dac[n * 3] = r;
    vga.dac[n * 3 + 1] = g;
    vga.dac[n * 3 + 2] = b;
    ++n;
  };
  for (auto& c : kEga) put(c[0], c[1], c[2]);
  for (uint8_t g : kGrey) put(g, g, g);
  for (auto& lv : kLevels) {
    // Hue wheel from blue through magenta, red, yellow, green, cyan back to blue.
    int r = 0, g = 0, b = 4;
    const int steps[6][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    for (auto& s : steps) {
      for (int i = 0; i < 4; ++i) {
        put(lv[r], lv[g], lv[b]);
        r += s[0];
        g += s[1];
        b += s[2];
      }
    }
  }
  while (n < 256) put(0, 0, 0);
  for (int i = 0; i < 256; ++i) vga.UpdateRgb(i);
}

void SetDefaultPalette03() {
  VgaState& vga = Vga();
  // The 64 colours of the EGA: bits 0..2 the strong blue, green, red, bits 3..5 the weak.
  for (int i = 0; i < 64; ++i) {
    const uint8_t r = static_cast<uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
    const uint8_t g = static_cast<uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
    const uint8_t b = static_cast<uint8_t>((i & 1) * 42 + ((i >> 3) & 1) * 21);
    vga.dac[i * 3] = r;
    vga.dac[i * 3 + 1] = g;
    vga.dac[i * 3 + 2] = b;
  }
  for (int i = 0; i < 256; ++i) vga.UpdateRgb(i);
  static const uint8_t kAttrPalette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  for (int i = 0; i < 16; ++i) vga.attr[i] = kAttrPalette[i];
}

}  // namespace

void SetMode(uint8_t mode) {
  VgaState& vga = Vga();
  vga.seq.fill(0);
  vga.crtc.fill(0);
  vga.gc.fill(0);
  vga.attr.fill(0);
  vga.attr_index = 0x20;
  vga.attr_data_next = false;
  vga.dac_write_index = vga.dac_write_component = 0;
  vga.dac_read_index = vga.dac_read_component = 0;
  vga.seq[0] = 0x03;
  vga.crtc[kCrtcOffset] = 0x28;
  vga.crtc[kModeControl] = 0xA3;
  if (mode == 0x13) {
    vga.text_mode = false;
    vga.seq[kSeqClocking] = 0x01;
    vga.seq[kSeqMapMask] = 0x0F;
    vga.seq[kSeqMemoryMode] = 0x0E;  // chain-4, extended memory
    vga.crtc[kMaxScanLine] = 0x41;
    vga.crtc[kUnderlineLocation] = 0x40;  // doubleword addressing
    vga.gc[5] = 0x40;
    vga.gc[6] = 0x05;
    for (int i = 0; i < 16; ++i) vga.attr[i] = static_cast<uint8_t>(i);
    vga.attr[0x10] = 0x41;
    vga.mem.fill(0);
    SetDefaultPalette13();
  } else {
    vga.text_mode = true;
    vga.seq[kSeqClocking] = 0x00;
    vga.seq[kSeqMapMask] = 0x03;
    vga.seq[kSeqMemoryMode] = 0x02;
    vga.crtc[kMaxScanLine] = 0x4F;
    vga.crtc[kUnderlineLocation] = 0x1F;
    vga.gc[5] = 0x10;
    vga.gc[6] = 0x0E;
    vga.attr[0x10] = 0x0C;
    SetDefaultPalette03();
    for (size_t i = 0; i < vga.text.size(); i += 2) {
      vga.text[i] = ' ';
      vga.text[i + 1] = 0x07;
    }
  }
  ++vga.generation;
}

}  // namespace hw

void VideoBios(BiosRegs& regs) {
  hw::Machine& m = hw::M();
  hw::VgaState& vga = m.vga;
  if (m.tap) m.tap->BiosCalled(regs.ax, regs.bx, hw::BeamPlaceNow(vga));
  const uint8_t ah = static_cast<uint8_t>(regs.ax >> 8);
  const uint8_t al = static_cast<uint8_t>(regs.ax);
  const uint8_t bl = static_cast<uint8_t>(regs.bx);
  if (ah == 0x00) {
    if (al == 0x03 || al == 0x13) hw::SetMode(al);
  } else if (regs.ax == 0x1A00) {
    if (hw::Config().vga) {
      regs.ax = 0x001A;
      regs.bx = 0x0008;  // VGA with colour display
    }
  } else if (ah == 0x12 && bl == 0x36) {
    if (al == 0x00 || al == 0x01) {
      vga.seq[kSeqClocking] = static_cast<uint8_t>((vga.seq[kSeqClocking] & ~kClockingScreenOff) |
                                                   (al ? kClockingScreenOff : 0));
      ++vga.generation;
      regs.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | 0x12);
    }
  }
}
