// Frame, palette and screen services.
#include "shell/frame.h"

#include <cmath>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "shell/music.h"
#include "shell/state.h"
#include "shell/step.h"

void SetVideoMode(uint8_t mode) {
  BiosRegs r;
  r.ax = mode;  // AH = 00h: set mode
  VideoBios(r);
}

void SetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  // The DAC takes the three data writes after the index as red, green and blue of that entry, in
  // that order.
  Out(kDacWriteIndex, index);
  Out(kDacData, red);
  Out(kDacData, green);
  Out(kDacData, blue);
}

void GetColor(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
  Out(kDacReadIndex, index);
  red = In(kDacData);
  green = In(kDacData);
  blue = In(kDacData);
}

void WaitRetrace() {
  PollStatusUntil(kStatusRetrace, 0);               // let a running retrace pass
  PollStatusUntil(kStatusRetrace, kStatusRetrace);  // and wait for the next to begin
}

void WaitFrame() {
  WaitRetrace();
  if (MusicOn) PollMusic();
}

// kDone returns at once; kRetrace only waits for the retrace; kFrame also polls the music, as
// WaitFrame does.
void MakeWait(Await wait) {
  if (wait == Await::kDone) return;
  WaitRetrace();
  if (wait == Await::kFrame && MusicOn) PollMusic();
}

bool EscPressed() { return In(kKeyboardData) == kEscMake; }

void ScreenOff() {
  BiosRegs r;
  r.ax = 0x1201;
  r.bx = 0x36;
  VideoBios(r);
}

void ScreenOn() {
  BiosRegs r;
  r.ax = 0x1200;
  r.bx = 0x36;
  VideoBios(r);
}

void ClearScreen() {
  // 32,000 words cover the 64,000 bytes of 320x200, offsets 0 to 63,999.
  for (uint32_t i = 0; i < 32000; ++i) PokeWord(static_cast<uint16_t>(i * 2), 0);
}

void PutPixel(int16_t x, int16_t y, uint8_t colour) {
  // y * 256 + y * 64 + x, all modulo 65,536.
  const uint16_t uy = static_cast<uint16_t>(y);
  // Example: x = 319, y = 199 gives 50,944 + 12,736 + 319 = 63,999, the last byte of the screen.
  Poke(static_cast<uint16_t>((uy << 8) + (uy << 6) + static_cast<uint16_t>(x)), colour);
}

uint16_t PlotDot(int16_t x, int16_t y, uint8_t colour) {
  // Compared unsigned, so negative coordinates are outside too.
  if (static_cast<uint16_t>(x) > 319 || static_cast<uint16_t>(y) > 199) return kNotDrawn;
  // After the check, 320 * y + x is at most 63,999, so it fits the offset and never equals
  // kNotDrawn.
  const uint16_t offset = static_cast<uint16_t>(320 * y + x);
  Poke(offset, colour);
  return offset;
}

// The swap makes dx the major axis; e gains 4*dy per pixel and, once above zero, takes one minor
// step and gives back 4*dx. Example: (0,0) to (4,2) gives a = 16, b = 8, e = -4 and plots (0,0),
// (1,1), (2,1), (3,2), (4,2), which is dx + 1 pixels.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  int16_t dx = static_cast<int16_t>(x2 - x1), dy = static_cast<int16_t>(y2 - y1);
  int16_t sx = 1, sy = 1;
  if (dx < 0) {
    sx = -1;
    dx = static_cast<int16_t>(-dx);
  }
  if (dy < 0) {
    sy = -1;
    dy = static_cast<int16_t>(-dy);
  }
  const bool steep = dy > dx;
  if (steep) {
    const int16_t t = dx;
    dx = dy;
    dy = t;
  }
  // 4 * dx stays within int16 only while the longer span is at most 8,191.
  const int16_t a = static_cast<int16_t>(4 * dx), b = static_cast<int16_t>(4 * dy);
  int16_t e = static_cast<int16_t>(-dx);
  int16_t x = x1, y = y1;
  int16_t n = dx;
  while (n >= 0) {
    --n;
    PutPixel(x, y, colour);
    e = static_cast<int16_t>(e + b);
    if (e > 0) {
      if (steep) {
        x = static_cast<int16_t>(x + sx);
      } else {
        y = static_cast<int16_t>(y + sy);
      }
      e = static_cast<int16_t>(e - a);
    }
    if (steep) {
      y = static_cast<int16_t>(y + sy);
    } else {
      x = static_cast<int16_t>(x + sx);
    }
  }
}

void UnchainScreen() {
  SetVideoMode(0x13);
  Out(kSeqIndex, kSeqMemoryMode);
  Out(kSeqData, 0x06);  // chain-4 off, odd/even off, extended memory
  Out(kSeqIndex, kSeqMapMask);
  Out(kSeqData, 0x0F);  // every write reaches all four planes
  // With the map mask already at 0x0F, each write clears all four planes, so the 64,000 offsets
  // clear 256,000 bytes.
  for (uint32_t i = 0; i < 64000; ++i) Poke(static_cast<uint16_t>(i), 0);
  Out(kCrtcIndex, kUnderlineLocation);
  Out(kCrtcData, 0x00);  // doubleword addressing off
  Out(kCrtcIndex, kModeControl);
  Out(kCrtcData, 0xE3);  // byte addressing: 80 bytes a line
}

// Each call goes on from fade.entry, lowers every non-zero component by one, and returns kFrame
// after every 101st entry, with the counter carrying across passes; each full pass ends in the
// black test, and a palette still lit starts another pass.
Await StepFadeToBlack(FadeState& fade) {
  for (;;) {
    for (; fade.entry < 256; ++fade.entry) {
      uint8_t c[3];
      const uint8_t i = static_cast<uint8_t>(fade.entry);
      GetColor(i, c[0], c[1], c[2]);
      for (uint8_t& v : c) {
        if (v > 0) --v;
      }
      SetColor(i, c[0], c[1], c[2]);
      if (++fade.counter == 101) {
        fade.counter = 0;
        // Advanced here because the return skips the loop's own increment, so the next call starts
        // at the following entry.
        ++fade.entry;
        return Await::kFrame;
      }
    }
    fade.entry = 0;
    if (IsPaletteBlack()) {
      // Zeroed so that the same FadeState can start another fade.
      fade = {};
      return Await::kDone;
    }
  }
}

void FadeToBlack() {
  FadeState fade;
  RunSteps([&] { return StepFadeToBlack(fade); });
}

bool IsPaletteBlack() {
  for (int i = 0; i < 256; ++i) {
    uint8_t r, g, b;
    GetColor(static_cast<uint8_t>(i), r, g, b);
    if (r + g + b != 0) return false;
  }
  return true;
}

uint32_t Random(uint32_t n) {
  uint32_t& state = Shell().vars.random_state;
  // A linear congruential step, wrapping modulo 2^32.
  state = state * 134775813u + 1u;
  // The high 32 bits of state * n land in [0, n): a state of 0x80000000 with n = 10 gives 5.
  return static_cast<uint32_t>((static_cast<uint64_t>(state) * n) >> 32);
}

void SetRandomSeed(uint32_t state) { Shell().vars.random_state = state; }
uint32_t RandomSeed() { return Shell().vars.random_state; }

int32_t RoundNearest(double value) { return static_cast<int32_t>(std::lround(value)); }
