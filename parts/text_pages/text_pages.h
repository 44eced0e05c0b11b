// Text pages: the group's logo at the top and thirteen pages of text below it in a dotted
// 9x9 font, each page changed behind a vertical stretch of the display's pixel rows.
#pragma once

#include <cstdint>

#include "shell/step.h"

void SetupTextPages();
Await StepTextPages();

// Draws the glyph of a character code with its cell's top-left corner at (x + 1, y + 1);
// a code without a glyph (the space, capitals) draws nothing.
void DrawChar(uint8_t code, int16_t x, int16_t y);
// Paints the whole 9x9 cell of glyph g: a set pixel in row r (1..9) gets colour r, a clear
// pixel colour 0.
void DrawGlyph(int g, int16_t x, int16_t y);

// Raises (1, 2, 3, 4) or lowers (4, 3, 2, 1) the CRTC Maximum Scan Line, one step every four
// frames: 16 frames each.
Await StepStretchRows();
Await StepShrinkRows();

// Glyph number of a character code, or -1 when the code has no glyph.
int PageGlyph(uint8_t code);
