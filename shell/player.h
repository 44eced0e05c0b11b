// The module player: loads tracker modules, mixes them into the sound device's ring, and
// keeps itself fed through the timer service (shell/timer.h). Built on libxmp; the only code
// that includes it. There is one player a run: the current ShellState's (shell/state.h).
//
// A run keeps every module it has loaded until the run ends, one a file name: a load reads
// its file afresh and the module takes that name's place, and freeing a module only stops it
// if it plays. A saved state names the current module, so it plays again after a restore
// without its file being read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hardware/audio.h"
#include "shell/timer.h"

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
// Stops the module if it plays and empties the handle; the run keeps the module.
void PlayerFreeModule(ModuleHandle& module);
// Mixes into the output ring as far as it has room; returns at once when another poll runs.
int PlayerPoll();
// The poll as a timer routine.
void PlayerTimerPoll();
void PlayerSetVolume(int volume);
int PlayerVolume();
// The end-of-program shutdown: stops the timer service and releases the device.
void PlayerShutdown();

// What the music is at, as a tracker shows it: the module, its order, pattern and row, and
// each channel's note, instrument and volume. Taken at the sound drained from the ring so
// far, so that at a retrace it is what is heard then (to within 256 sample frames, about
// 12 ms), not what the mixer, which runs up to the ring's length ahead, has reached.
inline constexpr int kMusicChannelsKept = 32;
struct MusicChannelNow {
  int8_t note = -1;         // the channel's note, 12 an octave from C-0 = 0; -1 none yet
  int16_t instrument = -1;  // 0-based; -1 none yet
  uint8_t volume = 0;       // as mixed, 0 to 64
  bool struck = false;      // the row has a note for the channel
};
struct MusicNow {
  bool playing = false;  // a module plays; the rest is left empty when not
  std::string file;      // the data file it was loaded from: "kvmusic1.dat"
  std::string title;     // the module's own name
  const char* format = "";
  int order = 0, orders = 0;  // the place in the order list, and the list's length
  int pattern = 0, row = 0, rows = 0;
  int speed = 0, bpm = 0;
  int time_ms = 0;            // into the song
  uint64_t heard_frames = 0;  // sample frames of the module drained from the ring so far
  int channels = 0;           // the module's (the first kMusicChannelsKept are kept)
  std::array<MusicChannelNow, kMusicChannelsKept> channel{};
};
MusicNow PlayerMusicNow();

// Figures for tests and measurements, since the player last started.
struct PlayerStats {
  uint64_t polls = 0;
  uint64_t busy_returns = 0;  // polls that found another poll running
  uint64_t frames_mixed = 0;
  uint64_t timer_calls = 0;  // polls made as a timer routine
};
PlayerStats GetPlayerStats();

// The player of a run, as the run's ShellState holds it.
struct Player;
struct PlayerDeleter {
  void operator()(Player* player) const;
};
using PlayerPtr = std::unique_ptr<Player, PlayerDeleter>;
PlayerPtr NewPlayer();

// What a saved state holds of the player: its plain variables, libxmp's state of the current
// module, and the ring.
struct PlayerVariables {
  bool initialised;
  bool output_started;
  bool playing;
  int32_t volume;
  int32_t current;  // the current module's place in the run's table, or -1
  uint32_t rate;
  uint32_t ring_frames;
};
// The player's state at a point of the ring: from `end` (sample frames written to the ring)
// on, until the next moment, the music was at this place.
struct MusicMoment {
  uint64_t end = 0;
  uint64_t module_start = 0;  // the ring position at which the module started
  int16_t module = -1;        // the module's place in the run's table; -1 none playing
  int16_t order = 0, pattern = 0, row = 0, rows = 0, speed = 0, bpm = 0;
  int32_t time_ms = 0;
  std::array<MusicChannelNow, kMusicChannelsKept> channel{};
};
struct SavedPlayer {
  PlayerVariables variables{};
  std::vector<uint8_t> music;  // libxmp's state of the current module (empty: none)
  hw::AudioRingState ring;
  std::vector<MusicMoment> moments;  // what the ring's sound not heard yet was mixed at
};
SavedPlayer SavePlayer();
// The player as it was: started on the current sound device or shut down, the module current
// again with its state, the ring's contents put back. A state libxmp refuses leaves nothing
// playing.
void RestorePlayer(const SavedPlayer& saved);
// Bytes of a saved player beyond its own size.
size_t SavedPlayerExtraBytes(const SavedPlayer& saved);
