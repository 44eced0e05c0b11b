// The raster curtain: the hidden effect behind the access code.
//
// The CRTC Offset register is set to 0, so all 400 scan lines show the same 320-byte top row
// of video memory. The frame loop then races the beam: in every horizontal blanking it lays
// one 8-pixel bar into that row, which shows on every later scan line of the frame, so the
// screen fills with coloured streaks whose upper ends trace a swaying sine path.
#pragma once

#include <array>
#include <cstdint>

#include "shell/step.h"

// 75 sin(q pi / 256): two full periods over the table.
extern std::array<int16_t, 1024> CurtainSine;
// 259 sin(q pi / 128): four full periods.
extern std::array<int16_t, 1024> CurtainWobble;
// Frame counter; every use of it is reduced modulo 1,024, 512 or 256, so it wraps seamlessly.
extern uint16_t CurtainTime;

// Bars per frame, one per scan line from the first.
inline constexpr int kCurtainBars = 380;

// Mode 13h, Offset 0, the tables and the six-ramp palette, with the display blanked while
// it is built.
void SetupRasterCurtain();

// Left column of bar q (1..380) in the frame with counter t; always within 10..310.
uint16_t CurtainBarX(uint16_t t, uint16_t q);
// DAC entry of bar q in the frame with counter t.
uint8_t CurtainBarColour(uint16_t t, uint16_t q);

// CRTC Offset register (13h): the distance between rows in video memory.
void SetCrtcOffset(uint8_t value);

// Returns when the beam enters the next blanking interval after a displayed stretch: at the
// end of the visible part of the next scan line.
void WaitScanLine();

// The colour byte into offsets offset .. offset + 7, as four 16-bit writes.
void FillBar(uint16_t offset, uint8_t colour);

// Zero into offsets 0..319.
void ClearTopRow();

// Setup and the frame loop until Escape, a frame a retrace; then text mode, the keyboard back,
// the farewell box and exit code 0: the run ends the program.
Await StepRasterCurtain();
