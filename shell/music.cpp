// Music control: the program's side of the module player.
#include "shell/music.h"

#include "shell/frame.h"
#include "shell/player.h"
#include "shell/program.h"

bool MusicOn = false;

namespace {
SoundDevice sound_device;
ModuleHandle current_module = nullptr;
int16_t poll_handle = 0;
const ProgramVariables zero_music([] {
  MusicOn = false;
  sound_device = {};
  // A run ended from outside (a capture's last frame) never reached ExitDemo's release.
  PlayerFreeModule(current_module);
  poll_handle = 0;
});

void StartOutput() {
  if (sound_device.device_class == kCardMixes) {
    PlayerStartCardOutput();
  } else {
    PlayerStartMixerOutput();
  }
}

void StartCurrentModule() {
  PlayerOpenChannels(0, ModuleChannels(current_module), 0);
  PlayerPlay(current_module, 1);
}
}  // namespace

bool InitSound() { return PlayerInit(22000, 4096, 0, &sound_device) == 0; }

void StartMusic() {
  StartOutput();
  current_module = PlayerLoadModule("kvmusic1.dat", 0);
  StartCurrentModule();
}

void SwitchModule(const char* file_name) {
  PlayerStop();
  PlayerFreeModule(current_module);
  current_module = PlayerLoadModule(file_name, 0);
  StartOutput();  // after the load here, before it in StartMusic
  StartCurrentModule();
}

// Three retraces a level, then a poll and the level: 64 levels from `first` by `delta`.
static Await StepMusicFade(MusicFade& fade, int first, int delta) {
  if (fade.waits < 3) {
    ++fade.waits;
    return Await::kRetrace;
  }
  PollMusic();
  PlayerSetVolume(first + delta * fade.level);
  if (fade.level == 63) {
    fade = {};
    return Await::kDone;
  }
  ++fade.level;
  fade.waits = 1;
  return Await::kRetrace;
}

Await StepMusicFadeOut(MusicFade& fade) { return StepMusicFade(fade, 63, -1); }
Await StepMusicFadeIn(MusicFade& fade) { return StepMusicFade(fade, 0, 1); }

void MusicFadeOut() {
  MusicFade fade;
  for (Await w = StepMusicFadeOut(fade); w != Await::kDone; w = StepMusicFadeOut(fade)) MakeWait(w);
}

void MusicFadeIn() {
  MusicFade fade;
  for (Await w = StepMusicFadeIn(fade); w != Await::kDone; w = StepMusicFadeIn(fade)) MakeWait(w);
}

void BeginBackgroundPoll() {
  // 1,193,182 / 11,931: about 100 times a second.
  poll_handle = TimerAddRoutine(PlayerTimerPoll, 11931);
}

void EndBackgroundPoll() { TimerRemoveRoutine(poll_handle); }

void PollMusic() { PlayerPoll(); }

void StopMusic() {
  PlayerStop();
  PlayerFreeModule(current_module);
}
