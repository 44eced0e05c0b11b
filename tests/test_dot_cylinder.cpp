/*
 * Tests for the dot cylinder part on the emulated machine from the test harness: its lookup
 * tables, its palette as read back from the DAC, the plot that wraps rows, the scatter of dots
 * seeded from the time of day, and the step that moves and redraws the dots. Each test first
 * builds its own Harness. Tables come from BuildCylinderTables or SetupDotCylinder before a step
 * reads them, and tests that read the frame buffer set mode 13h first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "parts/dot_cylinder/dot_cylinder.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

// Fixes the machine's clock at the given time instead of the host's, so dots scattered from the
// time of day come out the same on every run.
hw::MachineConfig At(int hours, int minutes, int seconds, int hundredths) {
  hw::MachineConfig config;
  config.use_host_clock = false;
  config.clock = {hours, minutes, seconds, hundredths};
  return config;
}

TEST(DotCylinder, Tables) {
  Harness h;
  BuildCylinderTables();
  struct Case {
    const char* name;
    int value, want;
  };
  const Case cases[] = {
      {"CylinderOrbit[90]", CylinderOrbit[90], 90},
      {"CylinderOrbit[270]", CylinderOrbit[270], -90},
      {"CylinderOrbit[0]", CylinderOrbit[0], 0},
      {"CylinderOrbit[360]", CylinderOrbit[360], 0},
      {"CylinderBend[50]", CylinderBend[50], 50},
      {"CylinderBend[150]", CylinderBend[150], -50},
      {"CylinderBend[200]", CylinderBend[200], 0},
      {"CylinderBob[0]", CylinderBob[0], 2},
      {"CylinderBob[44]", CylinderBob[44], 127},
      {"CylinderBob[359]", CylinderBob[359], -2},
      {"CylinderBob[360]", CylinderBob[360], 0},
      {"CylinderShade[0]", CylinderShade[0], 0},
      {"CylinderShade[12]", CylinderShade[12], 9},
      {"CylinderShade[180]", CylinderShade[180], 128},
      {"CylinderShade[348]", CylinderShade[348], 247},
      {"CylinderShade[360]", CylinderShade[360], 255},
  };
  // The cases read the tables when the array was built, after BuildCylinderTables had filled them.
  for (const Case& c : cases) EXPECT_EQ(c.value, c.want) << c.name;
  // The exact halves of 255 i / 360 round up.
  for (int i = 12; i <= 348; i += 24) EXPECT_EQ(CylinderShade[i], (255 * i + 180) / 360) << i;
}

TEST(DotCylinder, PaletteAfterTheDacMasksHighComponents) {
  Harness h;
  SetVideoMode(0x13);
  SetCylinderPalette();
  struct Case {
    int entry, grey;
  };
  const Case cases[] = {{0, 1},   {1, 63},  {2, 62},  {64, 32}, {127, 0},  {128, 1},
                        {129, 1}, {130, 1}, {131, 0}, {132, 1}, {192, 31}, {255, 62}};
  // GetColor reads back what the palette holds after the write, so each case checks the grey that
  // survives the DAC; all three components must match.
  for (const Case& c : cases) {
    uint8_t r, g, b;
    GetColor(static_cast<uint8_t>(c.entry), r, g, b);
    EXPECT_EQ(r, c.grey) << "entry " << c.entry;
    EXPECT_EQ(g, c.grey) << "entry " << c.entry;
    EXPECT_EQ(b, c.grey) << "entry " << c.entry;
  }
}

TEST(DotCylinder, PlotWrappedRows) {
  Harness h;
  SetVideoMode(0x13);
  struct Case {
    int y, row;
  };
  // Rows wrap modulo 200 both ways: y 326 gives 326 - 200 = 126, and y -127 gives -127 + 200 = 73.
  const Case cases[] = {{0, 0},    {199, 199}, {200, 0},  {326, 126},
                        {-1, 199}, {-127, 73}, {-200, 0}, {399, 199}};
  for (const Case& c : cases) {
    // Rows 0 and 199 are each hit by three cases, so clearing first keeps an earlier case's 9 from
    // passing a later one.
    ClearScreen();
    PlotWrapped(100, static_cast<int16_t>(c.y), 9);
    EXPECT_EQ(Peek(static_cast<uint16_t>(320 * c.row + 100)), 9) << "y " << c.y;
  }
}

TEST(DotCylinder, ScatterFollowsTheTimeOfDay) {
  CylinderDot first[kCylinderDotCount];
  {
    Harness h(At(13, 45, 7, 59));
    ScatterCylinderDots();
    std::memcpy(first, CylinderDots, sizeof first);
    for (const CylinderDot& d : CylinderDots) {
      EXPECT_LT(d.angle, 360);
      EXPECT_LT(d.row, 200);
      EXPECT_EQ(d.phase, 1);
    }
    // Seeded with hours:minutes in the low half and seconds:hundredths in the high half, one
    // byte each; the first draws are the first dot's angle, then its row.
    SetRandomSeed((7u * 256 + 59) << 16 | (13u * 256 + 45));
    // Reseeding replays the generator from the start of the scatter. Worked seed: (7 * 256 + 59) =
    // 1851 shifted up 16 bits, or-ed with 13 * 256 + 45 = 3373.
    const uint32_t angle = Random(360);
    const uint32_t row = Random(200);
    EXPECT_EQ(first[0].angle, angle);
    EXPECT_EQ(first[0].row, row);
  }
  {
    Harness h(At(13, 45, 7, 59));
    ScatterCylinderDots();
    EXPECT_EQ(std::memcmp(first, CylinderDots, sizeof first), 0) << "same time, same dots";
  }
  {
    // One hundredth later is enough to change the seed and so the dots.
    Harness h(At(13, 45, 7, 60));
    ScatterCylinderDots();
    EXPECT_NE(std::memcmp(first, CylinderDots, sizeof first), 0) << "another time, other dots";
  }
}

TEST(DotCylinder, StepWrapsAngleAndPhase) {
  Harness h;
  SetVideoMode(0x13);
  BuildCylinderTables();
  struct Case {
    uint16_t row, angle, phase;
    uint16_t next_angle, next_phase;
  };
  // Angle runs up to 360 before wrapping to 0, while phase wraps from 359 to 0: 359 becomes 360,
  // 360 becomes 0, and phase 359 becomes 0.
  const Case cases[] = {{10, 359, 358, 360, 359}, {10, 360, 359, 0, 0}, {150, 0, 1, 1, 2}};
  for (const Case& c : cases) {
    // Every dot gets the same state, so all land on one pixel and dot 0 stands for them all.
    for (CylinderDot& d : CylinderDots) d = {c.row, c.angle, c.phase};
    StepDotCylinder();
    EXPECT_EQ(CylinderDots[0].angle, c.next_angle);
    EXPECT_EQ(CylinderDots[0].phase, c.next_phase);
    // Recomputes the place the step draws at: orbit plus 160 plus the row's bend across, bob plus
    // row down, wrapped into 0..199.
    const int x = CylinderOrbit[c.next_angle] + 160 + CylinderBend[c.row];
    int y = CylinderBob[c.next_phase] + c.row;
    y = y >= 200 ? y - 200 : y < 0 ? y + 200 : y;
    EXPECT_EQ(Peek(static_cast<uint16_t>(320 * y + x)), CylinderShade[c.next_angle])
        << "angle " << c.angle;
  }
}

// Counts the lit pixels of the mode 13h frame buffer.
int LitPixels() {
  int lit = 0;
  for (uint32_t o = 0; o < 64000; ++o) lit += Peek(static_cast<uint16_t>(o)) != 0;
  return lit;
}

TEST(DotCylinder, StepsLeaveNoTrails) {
  Harness h(At(20, 15, 33, 12));
  SetVideoMode(0x13);
  SetupDotCylinder();
  StepDotCylinder();
  // The first step clears places where nothing was drawn and draws every dot once.
  EXPECT_LE(LitPixels(), kCylinderDotCount);
  EXPECT_GT(LitPixels(), kCylinderDotCount / 2);
  for (int n = 0; n < 500; ++n) StepDotCylinder();
  EXPECT_LE(LitPixels(), kCylinderDotCount);
  // Every lit pixel is the place of some dot, in its colour.
  std::multimap<uint16_t, uint8_t> places;
  for (const CylinderDot& d : CylinderDots) {
    const int x = CylinderOrbit[d.angle] + 160 + CylinderBend[d.row];
    int y = CylinderBob[d.phase] + d.row;
    y = y >= 200 ? y - 200 : y < 0 ? y + 200 : y;
    places.insert({static_cast<uint16_t>(320 * y + x), CylinderShade[d.angle]});
  }
  int strays = 0;
  for (uint32_t o = 0; o < 64000; ++o) {
    const uint8_t colour = Peek(static_cast<uint16_t>(o));
    if (colour == 0) continue;
    bool found = false;
    auto [from, to] = places.equal_range(static_cast<uint16_t>(o));
    for (auto it = from; it != to; ++it) found |= it->second == colour;
    strays += !found;
  }
  EXPECT_EQ(strays, 0);
}

}  // namespace
