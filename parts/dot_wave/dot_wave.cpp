#include "parts/dot_wave/dot_wave.h"

#include <span>

#include "hardware/pc.h"
#include "parts/dot_landscape/landscape_data.h"
#include "shell/dos.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "shell/wave.h"

int16_t* WaveHeight = nullptr;
uint16_t WaveFrame = 0;
uint16_t* WaveDotOffsets = nullptr;
static bool WaveRunning;  // the run has begun: its frames come after each wait

static const ProgramVariables wave_vars{Variables(WaveHeight), Variables(WaveFrame),
                                        Variables(WaveDotOffsets), Variables(WaveRunning)};

namespace {

constexpr int kTableSize = 512;
constexpr int kDistance = 105;  // projection distance
constexpr int kColumns = kWaveLastColumn - kWaveFirstColumn + 1;
constexpr int kRows = kWaveFarRow - kWaveNearRow + 1;

void ReleaseStorage() {
  HeapRelease(WaveHeight);
  HeapRelease(WaveDotOffsets);
  WaveHeight = nullptr;
  WaveDotOffsets = nullptr;
}

// Erases dot (j, i) where it was last frame and draws it anew. Dots are handled one after
// another, so an erase can clear a dot drawn earlier in the same frame.
inline void MoveDot(int i, int j, uint16_t f, uint16_t& previous) {
  const uint16_t k = static_cast<uint16_t>((8 * (i + f) + i * j) / 4) & (kTableSize - 1);
  const uint16_t h = static_cast<uint16_t>(WaveHeight[k] + 100);
  const uint16_t sx = static_cast<uint16_t>(4 * kDistance * i / (kDistance + j));
  const uint16_t sy = static_cast<uint16_t>(kDistance * h / (kDistance + j) - j);
  Poke(previous, 0);
  previous = static_cast<uint16_t>(320 * sy + sx);
  Poke(previous, static_cast<uint8_t>(h));
}

}  // namespace

void SetupDotWave() {
  // The rainbow palette stored with the landscape's height map.
  Out(kDacWriteIndex, 0);
  for (int n = 0; n < 768; ++n) Out(kDacData, LandscapePalette[n]);

  WaveHeight = static_cast<int16_t*>(HeapTake(kTableSize * sizeof(int16_t)));
  FillWave(std::span(WaveHeight, kTableSize), Wave::kCosine, PerHalfTurn(256), 60, 71);
  WaveFrame = 0;
}

// The dots' offsets are taken, then after each wait every dot moves, the counter steps and
// Escape is tested, until frame 850 is done.
Await StepDotWave() {
  if (!WaveRunning) {
    // Zero-filled: the first erase rewrites the top-left pixel, where no dot ever lands.
    WaveDotOffsets = static_cast<uint16_t*>(HeapTake(kColumns * kRows * sizeof(uint16_t)));
    WaveRunning = true;
    return Await::kFrame;
  }
  for (int i = kWaveFirstColumn; i <= kWaveLastColumn; ++i) {
    uint16_t* column = WaveDotOffsets + (i - kWaveFirstColumn) * kRows;
    for (int j = kWaveFarRow; j >= kWaveNearRow; --j) {  // far to near
      MoveDot(i, j, WaveFrame, column[j - kWaveNearRow]);
    }
  }
  ++WaveFrame;
  if (EscPressed()) {
    ReleaseStorage();
    ExitDemo();
    return Await::kDone;
  }
  if (WaveFrame != kWaveFrames) return Await::kFrame;
  ReleaseStorage();
  WaveRunning = false;
  return Await::kDone;
}
