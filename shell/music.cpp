// Music control: the program's side of the module player.
#include "shell/music.h"

#include "shell/frame.h"
#include "shell/player.h"
#include "shell/state.h"

namespace {

void StartOutput() {
  // InitSound's PlayerInit sets the class to kSoftwareMixer, so with this player the mixer output
  // is the one started.
  if (Shell().vars.sound_device.device_class == kCardMixes) {
    PlayerStartCardOutput();
  } else {
    PlayerStartMixerOutput();
  }
}

void StartCurrentModule() {
  const ModuleHandle module = Shell().vars.current_module;
  // A null handle from a failed load gives 0 channels, and PlayerPlay returns 1 for it, so the
  // show goes on without music.
  PlayerOpenChannels(0, ModuleChannels(module), 0);
  PlayerPlay(module, 1);
}

}  // namespace

MusicOnFlag::operator bool() const { return Shell().vars.music_on; }

const MusicOnFlag& MusicOnFlag::operator=(bool on) const {
  Shell().vars.music_on = on;
  return *this;
}

// 22,000 Hz and a ring of 4,096 sample frames; any non-zero result from the player counts as a
// failure.
bool InitSound() { return PlayerInit(22000, 4096, 0, &Shell().vars.sound_device) == 0; }

void StartMusic() {
  StartOutput();
  Shell().vars.current_module = PlayerLoadModule("kvmusic1.dat", 0);
  StartCurrentModule();
}

void SwitchModule(const char* file_name) {
  PlayerStop();
  PlayerFreeModule(Shell().vars.current_module);
  Shell().vars.current_module = PlayerLoadModule(file_name, 0);
  StartOutput();  // after the load here, before it in StartMusic
  StartCurrentModule();
}

// Three retraces a level, then a poll and the level: 64 levels from `first` by `delta`.
static Await StepMusicFade(MusicFade& fade, int first, int delta) {
  // Three retraces come before each level: waits 0 to 3 for the first, then 1 to 3 after the
  // kRetrace returned with each new level. The volume goes from 63 down to 0, or from 0 up to 63,
  // ending at level 63.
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
  RunSteps([&] { return StepMusicFadeOut(fade); });
}

void MusicFadeIn() {
  MusicFade fade;
  RunSteps([&] { return StepMusicFadeIn(fade); });
}

void BeginBackgroundPoll() {
  // 1,193,182 / 11,931: about 100 times a second.
  Shell().vars.poll_handle = TimerAddRoutine(PlayerTimerPoll, 11931);
}

void EndBackgroundPoll() { TimerRemoveRoutine(Shell().vars.poll_handle); }

void PollMusic() { PlayerPoll(); }

void StopMusic() {
  PlayerStop();
  PlayerFreeModule(Shell().vars.current_module);
}
