// Music control: starting the sound device, starting, switching, fading and stopping the
// modules, and keeping the player fed once per frame and, during precalculations, from the
// 100 Hz background poll.
#pragma once

extern bool MusicOn;

bool InitSound();
void StartMusic();
void SwitchModule(const char* file_name);
void MusicFadeOut();
void MusicFadeIn();
void BeginBackgroundPoll();
void EndBackgroundPoll();
void PollMusic();
// Stop and release, as ExitDemo does them.
void StopMusic();
