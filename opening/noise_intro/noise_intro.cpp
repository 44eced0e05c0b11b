#include "opening/noise_intro/noise_intro.h"

#include "hardware/pc.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/program.h"

Star StarField[kStarLayers][kStarsPerLayer];
static const ProgramVariables zero_star_field([] {
  for (auto& layer : StarField) {
    for (auto& star : layer) star = {};
  }
});

namespace {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kNoiseEntries = 63;  // palette entries 1..63 are the noise

uint16_t PixelOffset(uint16_t x, uint8_t y) { return static_cast<uint16_t>(y * kScreenWidth + x); }

// A fresh noise index 1..63.
uint8_t NoiseIndex() { return static_cast<uint8_t>(Random(kNoiseEntries) + 1); }

void EscapeTest() {
  if (EscPressed()) ExitDemo();
}

}  // namespace

void NoisePalette(uint8_t level) {
  for (int entry = 1; entry <= kNoiseEntries; ++entry) {
    const auto grey = static_cast<uint8_t>(Random(level));
    SetColor(static_cast<uint8_t>(entry), grey, grey, grey);
  }
}

void NoiseFill() {
  for (uint32_t offset = 0; offset < kScreenWidth * kScreenHeight; ++offset) {
    Poke(static_cast<uint16_t>(offset), NoiseIndex());
  }
}

void InitStars() {
  for (auto& layer : StarField) {
    for (auto& star : layer) {
      star.x = static_cast<uint16_t>(Random(kScreenWidth));
      star.y = static_cast<uint8_t>(Random(kScreenHeight));
    }
  }
}

void MoveStars() {
  for (int layer = 0; layer < kStarLayers; ++layer) {
    const int speed = layer + 1;
    for (auto& star : StarField[layer]) {
      Poke(PixelOffset(star.x, star.y), NoiseIndex());
      star.x = static_cast<uint16_t>(star.x + speed);
      if (star.x >= kScreenWidth) star.x = 0;
      Poke(PixelOffset(star.x, star.y), kStarColor);
    }
  }
}

void SetupNoiseIntro() {
  NoisePalette(63);
  NoiseFill();
  InitStars();
}

void RunNoiseIntro() {
  // Noise alone.
  for (int frame = 0; frame < 200; ++frame) {
    WaitFrame();
    NoisePalette(63);
    EscapeTest();
  }
  // The stars light up and start to stream; the palette changes before they move.
  SetColor(kStarColor, 60, 60, 60);
  for (int frame = 0; frame < 200; ++frame) {
    WaitFrame();
    NoisePalette(63);
    MoveStars();
    EscapeTest();
  }
  // The noise sinks into black: its brightest grey drops by one every nine frames.
  for (int level = 63; level >= 0; --level) {
    for (int frame = 0; frame < 9; ++frame) {
      WaitFrame();
      MoveStars();
      NoisePalette(static_cast<uint8_t>(level));
      EscapeTest();
    }
  }
  // Stars over black.
  for (int frame = 0; frame < 200; ++frame) {
    WaitFrame();
    MoveStars();
    EscapeTest();
  }
  // The stars fade out; no Escape test here, the next part's first test sees it.
  for (int grey = 60; grey >= 0; --grey) {
    WaitFrame();
    SetColor(kStarColor, static_cast<uint8_t>(grey), static_cast<uint8_t>(grey),
             static_cast<uint8_t>(grey));
    MoveStars();
  }
}
