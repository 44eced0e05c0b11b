// Square rose: 30x30 squares laid along an eight-petalled rose, each adding one to the colour
// index of every pixel it covers, on a red ramp; the piled-up picture is then darkened to black.
#pragma once

#include <cstdint>

#include "shell/step.h"

void SetupSquareRose();
Await StepSquareRose();

// Anchor point of square t on the rose: x = 160 + r cos / 256, y = 80 + r sin / 256, with
// i = t mod 512 and divisions truncating toward zero. Needs the tables.
struct RosePoint {
  int16_t x;
  int16_t y;
};
RosePoint RoseAnchor(uint16_t t);

// Adds 1 (each byte wrapping on its own) to the 30x30 block of columns x - 30 .. x - 1 and
// rows y + 1 .. y + 30.
void AddSquare(int16_t x, int16_t y);

// Lowers every DAC component by one, 0 staying 0, entries in the order 0, 255, 254, ..., 1.
void DarkenPalette();

// The rose's tables, 512 entries each while the part runs (null otherwise), and the count of
// squares laid so far, which is also the curve parameter.
extern int16_t* RoseCos;
extern int16_t* RoseSin;
extern int16_t* RoseRadius;
extern uint16_t RoseStep;
