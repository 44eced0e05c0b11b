// Music control: starting the sound device, starting, switching, fading and stopping the
// modules, and keeping the player fed once per frame and, during precalculations, from the
// 100 Hz background poll.
#pragma once

#include <cstdint>

#include "shell/step.h"

extern bool MusicOn;

bool InitSound();
void StartMusic();
void SwitchModule(const char* file_name);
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
