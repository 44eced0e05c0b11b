#include "parts/dot_cylinder/dot_cylinder.h"

#include <cmath>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "shell/wave.h"

int8_t CylinderOrbit[361];
uint8_t CylinderShade[361];
int8_t CylinderBend[201];
int8_t CylinderBob[361];
CylinderDot CylinderDots[kCylinderDotCount];

static const ProgramVariables cylinder_vars{Variables(CylinderOrbit), Variables(CylinderShade),
                                            Variables(CylinderBend), Variables(CylinderBob),
                                            Variables(CylinderDots)};

void BuildCylinderTables() {
  FillWave(CylinderOrbit, Wave::kSine, PerRadian(57.29577951), 90);
  for (int i = 0; i <= 360; ++i) {
    // i / 360 * 255 falls exactly on a half fifteen times (i = 12, 36, ..., 348); those
    // round up, which the integer form gives without depending on how the quotient rounds.
    CylinderShade[i] = static_cast<uint8_t>((255 * i + 180) / 360);
  }
  FillWave(CylinderBend, Wave::kSine, PerRadian(31.83098862), 50);
  // Each entry below 360 is written twice and keeps the odd degree.
  for (int i = 0; i <= 720; ++i) {
    CylinderBob[i / 2] = static_cast<int8_t>(RoundNearest(std::sin(i / 57.29577951) * 127.0));
  }
}

// The one reseeding of the generator: from the time of day, so every run differs.
void ScatterCylinderDots() {
  const hw::TimeOfDay t = hw::GetTime();
  const uint32_t low = static_cast<uint32_t>(t.hours * 256 + t.minutes) & 0xFFFF;
  const uint32_t high = static_cast<uint32_t>(t.seconds * 256 + t.hundredths) & 0xFFFF;
  SetRandomSeed(high << 16 | low);
  for (CylinderDot& d : CylinderDots) {
    d.angle = static_cast<uint16_t>(Random(360));
    d.row = static_cast<uint16_t>(Random(200));
    d.phase = 1;
  }
}

// Grey ramps: 1..127 falling from white, 131..255 rising towards white. The rising half is
// written as 64..126, of which the DAC keeps the low six bits (0..62). 128..130 and 0 are
// then set to a near-black 1.
void SetCylinderPalette() {
  auto falling = [](int j) { return RoundNearest((128 - j) * 63.0 / 128.0); };
  for (int j = 1; j <= 127; ++j) {
    const uint8_t g = static_cast<uint8_t>(falling(j));
    SetColor(static_cast<uint8_t>(j), g, g, g);
  }
  for (int j = 128; j <= 255; ++j) {
    const uint8_t g = static_cast<uint8_t>(63 - falling(j));
    SetColor(static_cast<uint8_t>(j), g, g, g);
  }
  for (int j = 128; j <= 130; ++j) SetColor(static_cast<uint8_t>(j), 1, 1, 1);
  SetColor(0, 1, 1, 1);
}

void SetupDotCylinder() {
  BuildCylinderTables();
  ScatterCylinderDots();
  SetCylinderPalette();
}

// Rows wrap around the screen height once in either direction; x is never tested.
void PlotWrapped(int16_t x, int16_t y, uint8_t colour) {
  if (y >= 200) y = static_cast<int16_t>(y - 200);
  if (y < 0) y = static_cast<int16_t>(y + 200);
  Poke(static_cast<uint16_t>(320 * y + x), colour);
}

void StepDotCylinder() {
  for (CylinderDot& d : CylinderDots) {
    const int16_t a = static_cast<int16_t>(d.row);
    uint16_t p = d.angle;
    uint16_t q = d.phase;
    PlotWrapped(static_cast<int16_t>(CylinderOrbit[p] + 160 + CylinderBend[a]),
                static_cast<int16_t>(CylinderBob[q] + a), 0);
    p = p >= 360 ? 0 : p + 1;
    q = q >= 359 ? 0 : q + 1;
    PlotWrapped(static_cast<int16_t>(CylinderOrbit[p] + 160 + CylinderBend[a]),
                static_cast<int16_t>(CylinderBob[q] + a), CylinderShade[p]);
    d.angle = p;
    d.phase = q;
  }
}
