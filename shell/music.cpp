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

void MusicFadeOut() {
  for (int v = 63; v >= 0; --v) {
    WaitRetrace();
    WaitRetrace();
    WaitRetrace();
    PollMusic();
    PlayerSetVolume(v);
  }
}

void MusicFadeIn() {
  for (int v = 0; v <= 63; ++v) {
    WaitRetrace();
    WaitRetrace();
    WaitRetrace();
    PollMusic();
    PlayerSetVolume(v);
  }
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
