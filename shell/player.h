// The module player: loads tracker modules, mixes them into the sound device's ring, and
// keeps a timer service for routines that must run while the program is busy. Built on
// libxmp; the only code that includes it.
#pragma once

#include <cstddef>
#include <cstdint>

// What the player's initialisation reports about the device. Class 10 is a card that
// mixes by itself; every other class is mixed in software.
struct SoundDevice {
  uint8_t device_class = 0;
  uint32_t rate = 0;
};
inline constexpr uint8_t kCardMixes = 10;
inline constexpr uint8_t kSoftwareMixer = 1;

struct PlayerModule;  // a loaded module
using ModuleHandle = PlayerModule*;

// Formats recognised by signature, in the order they are tried.
enum class ModuleFormat { k669, kMultiTracker, kAmf, kS3m, kStm, kMod31, kMod6, kMod8, kMod15 };
ModuleFormat DetectModuleFormat(const uint8_t* data, size_t size);
const char* ModuleFormatName(ModuleFormat format);

int PlayerInit(int rate, int buffer_bytes, int options, SoundDevice* device);
void PlayerStartCardOutput();
void PlayerStartMixerOutput();
// Null when the file is missing or the player cannot load it (one line on the console naming
// the file). The format comes from the signature table alone, and only that format's loader
// reads the file.
ModuleHandle PlayerLoadModule(const char* file_name, int options);
// The channel count the module declares (1 to 64), and how long one play of its song lasts.
int ModuleChannels(ModuleHandle module);
int ModuleDurationMs(ModuleHandle module);
// The row of the signature table the module was loaded by.
ModuleFormat ModuleFormatOf(ModuleHandle module);
int PlayerOpenChannels(int device, int channels, int options);
int PlayerPlay(ModuleHandle module, int repeat);
void PlayerStop();
void PlayerFreeModule(ModuleHandle& module);
// Mixes into the output ring as far as it has room; returns at once when another poll runs.
int PlayerPoll();
void PlayerTimerPoll();
void PlayerSetVolume(int volume);
int PlayerVolume();
// The end-of-program shutdown: stops the timer and releases the device.
void PlayerShutdown();

// Timer service: `routine` runs 1,193,182 / divisor times a second until removed.
int16_t TimerAddRoutine(void (*routine)(), int divisor);
void TimerRemoveRoutine(int32_t handle);

// Figures for tests and measurements.
struct PlayerStats {
  uint64_t polls = 0;
  uint64_t busy_returns = 0;  // polls that found another poll running
  uint64_t frames_mixed = 0;
  uint64_t timer_calls = 0;
};
PlayerStats GetPlayerStats();
// Whether the timer service runs its routines on a thread (window) or not at all, as in
// a capture, where time is virtual and only the frame polls feed the player.
void SetTimerThreadEnabled(bool enabled);
// Whether PlayerInit also installs a timer routine of the player's own that polls about 100
// times a second (the window program: the sound device keeps playing through stalls of
// the frame loop). Off by default, and without effect when the timer thread is off.
void SetPlayerOwnPoll(bool enabled);
