// Music control: starting the sound device, starting, switching, fading and stopping the
// modules, and keeping the player fed once per frame and, during precalculations, from the
// 100 Hz background poll. What it keeps is the current run's (shell/state.h).
#pragma once

#include <cstdint>

#include "shell/step.h"

// MusicOn: whether the show plays music, read and set as a bool.
struct MusicOnFlag {
  operator bool() const;  // NOLINT: reads as the bool it stands for
  const MusicOnFlag& operator=(bool on) const;
};
inline constexpr MusicOnFlag MusicOn{};

bool InitSound();
void StartMusic();
void SwitchModule(const char* file_name);

// The fades: 64 steps, each three retraces, a poll and the next volume (63 down to 0 for
// the fade out, 0 up to 63 for the fade in).
void MusicFadeOut();
void MusicFadeIn();
// The fades in steps: three retraces a level, then a poll and the new volume.
struct MusicFade {
  uint8_t waits = 0;  // retraces of the level waited for
  uint8_t level = 0;  // levels done
};
Await StepMusicFadeOut(MusicFade& fade);
Await StepMusicFadeIn(MusicFade& fade);

void BeginBackgroundPoll();
void EndBackgroundPoll();
void PollMusic();
// Stop and release, as ExitDemo does them.
void StopMusic();
