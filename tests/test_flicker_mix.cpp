#include <gtest/gtest.h>

#include <cstdint>

#include "hardware/pc.h"
#include "parts/flicker_mix/flicker_mix.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

// Reads a CRTC register back.
uint8_t Crtc(uint8_t index) {
  Out(kCrtcIndex, index);
  return In(kCrtcData);
}

TEST(FlickerMix, TablesPaletteAndPicture) {
  Harness h;
  SetVideoMode(0x13);
  SetupFlickerMix();

  struct TableCase {
    const char* name;
    const int16_t* table;
    int index;
    int value;
  };
  const TableCase tables[] = {
      {"MixSine", MixSine, 1, 1},      {"MixSine", MixSine, 92, 50},
      {"MixSine", MixSine, 100, 50},   {"MixSine", MixSine, 109, 50},
      {"MixSine", MixSine, 159, 31},   {"MixCosine", MixCosine, 1, 50},
      {"MixCosine", MixCosine, 99, 1}, {"MixSine", MixSine, 0, 0},
      {"MixCosine", MixCosine, 0, 50},
  };
  for (const TableCase& c : tables) {
    EXPECT_EQ(c.table[c.index], c.value) << c.name << "[" << c.index << "]";
  }
  for (int i = 1; i <= 159; ++i) {
    EXPECT_GE(MixSine[i], 1) << i;
    EXPECT_LE(MixSine[i], 50) << i;
  }

  struct PaletteCase {
    int entry, r, g, b;
  };
  const PaletteCase palette[] = {
      {0, 0, 0, 0},    {1, 1, 0, 0},    {63, 63, 0, 0}, {64, 0, 0, 0},
      {114, 0, 50, 0}, {127, 0, 63, 0}, {128, 0, 0, 0}, {178, 0, 0, 50},
      {191, 0, 0, 63}, {192, 0, 0, 0},  {200, 8, 8, 8}, {255, 63, 63, 63},
  };
  for (const PaletteCase& c : palette) {
    uint8_t r, g, b;
    GetColor(static_cast<uint8_t>(c.entry), r, g, b);
    EXPECT_EQ(r, c.r) << "entry " << c.entry;
    EXPECT_EQ(g, c.g) << "entry " << c.entry;
    EXPECT_EQ(b, c.b) << "entry " << c.entry;
  }

  struct PixelCase {
    int x, y, colour;
  };
  const PixelCase pixels[] = {
      {2, 2, 1},      {3, 2, 114},          {3, 1, 129},     {2, 1, 192},    {318, 198, 31},
      {319, 198, 65}, {319, 197, 128 + 31}, {318, 197, 192}, {184, 100, 50}, {0, 100, 0},
      {1, 100, 0},    {100, 0, 0},          {100, 199, 0},   {2, 0, 0},
  };
  for (const PixelCase& c : pixels) {
    EXPECT_EQ(Peek(static_cast<uint16_t>(320 * c.y + c.x)), c.colour) << c.x << "," << c.y;
  }
  // Nothing outside the cells: row 0, row 199, columns 0 and 1.
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(Peek(static_cast<uint16_t>(x)), 0) << x;
    EXPECT_EQ(Peek(static_cast<uint16_t>(320 * 199 + x)), 0) << x;
  }
  for (int y = 0; y < 200; ++y) {
    EXPECT_EQ(Peek(static_cast<uint16_t>(320 * y)), 0) << y;
    EXPECT_EQ(Peek(static_cast<uint16_t>(320 * y + 1)), 0) << y;
  }
}

TEST(FlickerMix, PlotCellWrapsItsOffsetsAndLevels) {
  Harness h;
  SetVideoMode(0x13);
  // Cell row 0 puts the upper pixels 320 bytes before the window start: they wrap to the top.
  PlotCell(5, 0, 200, 250, 130, 70);
  EXPECT_EQ(Peek(10), 200);
  EXPECT_EQ(Peek(11), static_cast<uint8_t>(250 + 64));
  EXPECT_EQ(Peek(static_cast<uint16_t>(11 - 320)), static_cast<uint8_t>(130 + 128));
  EXPECT_EQ(Peek(static_cast<uint16_t>(10 - 320)), static_cast<uint8_t>(70 + 192));
}

// The two states shift the picture by one pixel and one row against each other: the screen
// pixel that shows picture pixel (px, py) in state B shows (px + 1, py - 1) in state A.
TEST(FlickerMix, RunAlternatesTheStatesAndFades) {
  Harness h;
  SetVideoMode(0x13);
  ScreenOff();
  SetupFlickerMix();
  ScreenOn();
  const uint64_t start = RetraceCount();
  for (uint64_t n : {1, 2, 3, 4, 277, 278}) h.Keep(start + n);
  RunSteps(StepFlickerMix);
  // 280 retraces, then the fade of a palette whose brightest component is 63: 63 passes
  // over 256 entries with one wait per 101 entries.
  EXPECT_EQ(RetraceCount() - start, 280u + 256u * 63u / 101u);
  EXPECT_TRUE(IsPaletteBlack());
  // State B is left behind for the next part.
  EXPECT_EQ(Crtc(kPresetRowScan), kMixPresetB);

  // Expected colour of a picture pixel as scanned out.
  auto colour_of = [](int px, int py) -> uint32_t {
    if (px < 2 || py < 1 || py > 198) return 0;
    const int x = px / 2, y = (py + 1) / 2;
    const bool lower = (py % 2) == 0;
    const bool right = (px % 2) == 1;
    const int s = MixSine[x], g = MixCosine[y];
    if (lower && !right) return Rgb6(s, 0, 0);
    if (lower && right) return Rgb6(0, g, 0);
    if (!lower && right) return Rgb6(0, 0, s);
    return 0;
  };
  for (uint64_t n : {1, 2, 3, 4, 277, 278}) {
    const bool state_a = n % 2 == 1;
    // State A: 12 scan lines lower and one pixel left; state B: 10 scan lines lower.
    const int drop = state_a ? 12 : 10;
    const int shift = state_a ? 1 : 0;
    int mismatches = 0;
    for (int line = drop + 2; line < 400; line += 3) {
      for (int x = 0; x < 319; x += 7) {
        const int py = (line - drop) / 2, px = x + shift;
        if (h.Pixel(start + n, x, line) != colour_of(px, py)) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0) << "frame " << n << (state_a ? " (state A)" : " (state B)");
    // The stretched first row is picture row 0: black over the gap at the top.
    for (int line = 0; line < drop; ++line) EXPECT_EQ(h.Pixel(start + n, 100, line), 0u) << line;
  }
}

}  // namespace
