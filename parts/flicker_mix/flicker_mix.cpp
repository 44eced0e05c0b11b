#include "parts/flicker_mix/flicker_mix.h"

#include "hardware/pc.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "shell/wave.h"

int16_t MixSine[kMixTableSize];
int16_t MixCosine[kMixTableSize];
static uint16_t MixTime;
// Where the run stands: the next thing it does after its wait.
static uint8_t MixPhase;
static FadeState MixFade;  // the fade to black at the end

static const ProgramVariables mix_vars{Variables(MixSine), Variables(MixCosine), Variables(MixTime),
                                       Variables(MixPhase), Variables(MixFade)};

// Red, green, blue and grey ramps of 64 steps each.
void SetMixPalette() {
  for (int i = 0; i < 256; ++i) {
    const uint8_t level = static_cast<uint8_t>(i & 63);
    switch (i >> 6) {
      case 0:
        SetColor(static_cast<uint8_t>(i), level, 0, 0);
        break;
      case 1:
        SetColor(static_cast<uint8_t>(i), 0, level, 0);
        break;
      case 2:
        SetColor(static_cast<uint8_t>(i), 0, 0, level);
        break;
      default:
        SetColor(static_cast<uint8_t>(i), level, level, level);
        break;
    }
  }
}

// One 2x2 cell at cell column x, cell row y: red and green on pixel row 2y, black and blue
// on the row above it. The offsets are 16-bit, as the real-mode addressing wraps them.
void PlotCell(int16_t x, int16_t y, uint8_t red, uint8_t green, uint8_t blue, uint8_t grey) {
  const uint16_t o = static_cast<uint16_t>(640 * y + 2 * x);
  Poke(o, red);
  Poke(static_cast<uint16_t>(o + 1), static_cast<uint8_t>(green + 64));
  Poke(static_cast<uint16_t>(o + 1 - 320), static_cast<uint8_t>(blue + 128));
  Poke(static_cast<uint16_t>(o - 320), static_cast<uint8_t>(grey + 192));
}

void SetupFlickerMix() {
  SetMixPalette();
  FillWave(MixSine, Wave::kSine, PerRadian(64), 50);
  FillWave(MixCosine, Wave::kCosine, PerRadian(64), 50);
  for (int16_t x = 1; x <= 159; ++x) {
    for (int16_t y = 1; y <= 99; ++y) {
      const uint8_t s = static_cast<uint8_t>(MixSine[x]);
      const uint8_t g = static_cast<uint8_t>(MixCosine[y]);
      PlotCell(x, y, s, g, s, 0);
    }
  }
}

// Preset row scan above the maximum scan line lowers the whole picture by 32 - P scan lines;
// pel panning 2 in the 256-colour mode moves it one pixel left. WaitFrame has just read
// Input Status 1, so the attribute controller's flip-flop is in the address state and the
// index (with bit 5 set to keep the display on) and the data go out back to back.
static void SetMixState(uint8_t preset, uint8_t panning) {
  Out(kCrtcIndex, kPresetRowScan);
  Out(kCrtcData, preset);
  Out(kAttrIndex, kAttrPelPanning | 0x20);
  Out(kAttrIndex, panning);
}

// Two retraces a turn: state A after the first wait, state B after the second, then the
// Escape test; after the last turn the palette fades to black.
Await StepFlickerMix() {
  switch (MixPhase) {
    case 0:         // the run begins
      MixTime = 1;  // the first turn
      MixPhase = 1;
      return Await::kFrame;
    case 1:
      SetMixState(kMixPresetA, kMixPanningA);
      MixPhase = 2;
      return Await::kFrame;
    case 2:
      SetMixState(kMixPresetB, kMixPanningB);
      if (ExitDemoOnEscape()) return Await::kDone;
      if (MixTime != kMixPairs) {
        ++MixTime;
        MixPhase = 1;
        return Await::kFrame;
      }
      MixPhase = 3;
      [[fallthrough]];
    default: {
      const Await wait = StepFadeToBlack(MixFade);
      if (wait == Await::kDone) MixPhase = 0;
      return wait;
    }
  }
}
