#include "opening/noise_intro/noise_intro.h"

#include "hardware/pc.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/program.h"

Star StarField[kStarLayers][kStarsPerLayer];

namespace {

// The intro's sections, in order; the run's step is in one of them between two frames.
enum NoiseIntroSection : uint8_t {
  kIntroBegins,   // nothing drawn yet: the first frame's wait comes first
  kNoiseAlone,    // 200 frames of noise
  kStarsOnNoise,  // 200 frames of stars streaming over noise
  kNoiseSinks,    // 64 levels of nine frames: the noise's brightest grey drops
  kStarsOnBlack,  // 200 frames of stars over black
  kStarsFade,     // 61 frames: the stars fade from grey 60 to black
};

NoiseIntroSection NoiseIntroPhase;
uint16_t NoiseIntroFrame;  // frames done in the section (in the level, while the noise sinks)
uint8_t NoiseIntroLevel;   // the noise's level while it sinks, the stars' grey while they fade

const ProgramVariables noise_intro_vars{Variables(StarField), Variables(NoiseIntroPhase),
                                        Variables(NoiseIntroFrame), Variables(NoiseIntroLevel)};

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kNoiseEntries = 63;  // palette entries 1..63 are the noise

uint16_t PixelOffset(uint16_t x, uint8_t y) { return static_cast<uint16_t>(y * kScreenWidth + x); }

// A fresh noise index 1..63.
uint8_t NoiseIndex() { return static_cast<uint8_t>(Random(kNoiseEntries) + 1); }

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

// One frame of the intro after each wait: the section's drawing, then (except while the
// stars fade) the Escape test; the star colour is set when the noise alone is over.
Await StepNoiseIntro() {
  switch (NoiseIntroPhase) {
    case kIntroBegins:
      NoiseIntroPhase = kNoiseAlone;
      return Await::kFrame;
    case kNoiseAlone:
      NoisePalette(63);
      if (ExitDemoOnEscape()) return Await::kDone;
      if (++NoiseIntroFrame < 200) return Await::kFrame;
      // The stars light up and start to stream; the palette changes before they move.
      SetColor(kStarColor, 60, 60, 60);
      NoiseIntroFrame = 0;
      NoiseIntroPhase = kStarsOnNoise;
      return Await::kFrame;
    case kStarsOnNoise:
      NoisePalette(63);
      MoveStars();
      if (ExitDemoOnEscape()) return Await::kDone;
      if (++NoiseIntroFrame < 200) return Await::kFrame;
      NoiseIntroFrame = 0;
      NoiseIntroLevel = 63;
      NoiseIntroPhase = kNoiseSinks;
      return Await::kFrame;
    case kNoiseSinks:
      // The noise sinks into black: its brightest grey drops by one every nine frames.
      MoveStars();
      NoisePalette(NoiseIntroLevel);
      if (ExitDemoOnEscape()) return Await::kDone;
      if (++NoiseIntroFrame < 9) return Await::kFrame;
      NoiseIntroFrame = 0;
      if (NoiseIntroLevel > 0) {
        --NoiseIntroLevel;
      } else {
        NoiseIntroPhase = kStarsOnBlack;
      }
      return Await::kFrame;
    case kStarsOnBlack:
      MoveStars();
      if (ExitDemoOnEscape()) return Await::kDone;
      if (++NoiseIntroFrame < 200) return Await::kFrame;
      NoiseIntroFrame = 0;
      NoiseIntroLevel = 60;
      NoiseIntroPhase = kStarsFade;
      return Await::kFrame;
    case kStarsFade:
      // No Escape test here: the next part's first test sees it.
      SetColor(kStarColor, NoiseIntroLevel, NoiseIntroLevel, NoiseIntroLevel);
      MoveStars();
      if (NoiseIntroLevel > 0) {
        --NoiseIntroLevel;
        return Await::kFrame;
      }
      NoiseIntroPhase = kIntroBegins;
      return Await::kDone;
  }
  return Await::kDone;
}
