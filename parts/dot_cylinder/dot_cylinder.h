// 351 grey dots circling a vertical axis bent into an S: a turning, bobbing column of dots,
// bright at the front and dark at the back. The frame loop is the timeline's; each frame
// calls StepDotCylinder once.
#pragma once

#include <cstdint>

void SetupDotCylinder();
void StepDotCylinder();

// Exposed for tests.
inline constexpr int kCylinderDotCount = 351;
struct CylinderDot {
  uint16_t row;    // home row a, 0..199
  uint16_t angle;  // angle p about the axis in degrees, 0..360
  uint16_t phase;  // phase q in CylinderBob, 0..359
};
extern int8_t CylinderOrbit[361];
extern uint8_t CylinderShade[361];
extern int8_t CylinderBend[201];
extern int8_t CylinderBob[361];
extern CylinderDot CylinderDots[kCylinderDotCount];

void BuildCylinderTables();
void ScatterCylinderDots();
void SetCylinderPalette();
void PlotWrapped(int16_t x, int16_t y, uint8_t colour);
