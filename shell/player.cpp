// The module player on libxmp: a mixer that fills the sound device's ring when polled,
// with a busy guard; the background polls come from the timer service (shell/timer.cpp).
//
// Every module lives in a libxmp context of its own, loaded by the one loader that its
// signature names (our libxmp has no other), so nothing of one module or format reaches
// the next and no unrelated loader ever sees a file's bytes.
#include "shell/player.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>  // xmp.h includes it inside extern "C", which C++ cannot take
#endif
#include <xmp.h>
#include <xmp_formats.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hardware/audio.h"
#include "hardware/console.h"
#include "shell/files.h"
#include "shell/state.h"

struct PlayerModule {
  std::string name;               // the file it was loaded from, its place in the run's table
  int index = -1;                 // that place
  xmp_context context = nullptr;  // holds the loaded module
  ModuleFormat format = ModuleFormat::kMod15;
  int channels = 0;     // as the module declares them
  int duration_ms = 0;  // of one play of the song, as the player works it out
  ~PlayerModule() { Release(); }
  void Release() {
    if (!context) return;
    xmp_release_module(context);
    xmp_free_context(context);
    context = nullptr;
  }
  // Takes over what `other` loaded, and leaves it what this one held.
  void Swap(PlayerModule& other) {
    std::swap(context, other.context);
    std::swap(format, other.format);
    std::swap(channels, other.channels);
    std::swap(duration_ms, other.duration_ms);
  }
};

namespace {

struct AtomicStats {
  std::atomic<uint64_t> polls{0}, busy_returns{0}, frames_mixed{0}, timer_calls{0};
  void Reset() { polls = busy_returns = frames_mixed = timer_calls = 0; }
};

}  // namespace

struct Player {
  std::mutex mutex;  // guards everything below; polls only try it
  PlayerVariables v{false, false, false, 64, -1, 22000, 0};
  // Every module the run has loaded, one a file name, kept until the run ends.
  std::vector<std::unique_ptr<PlayerModule>> modules;
  std::unique_ptr<hw::AudioRing> ring;
  std::vector<int16_t> mix_buffer;
  // Where the music was along the ring's sound, from the moment the ring's reader has
  // reached on: enough to say what is heard at any point of what the ring holds.
  std::vector<MusicMoment> moments;
  uint64_t module_start = 0;  // the ring's write position when the current module started
  AtomicStats stats;

  PlayerModule* Current() const {
    return v.current >= 0 ? modules[static_cast<size_t>(v.current)].get() : nullptr;
  }
};

void PlayerDeleter::operator()(Player* player) const { delete player; }
PlayerPtr NewPlayer() { return PlayerPtr(new Player); }

namespace {

// Modules larger than this are refused rather than read into memory.
constexpr size_t kMaxModuleBytes = 16 * 1024 * 1024;
constexpr int kOwnPollDivisor = 47727;  // 1,193,182 / 47,727: 25 times a second

// One load at a time in the whole process: libxmp's choice of loader is the library's, not
// a run's.
std::mutex load_mutex;

Player& ThePlayer() { return *Shell().player; }

// Sample frames mixed between two looks at where the music is.
constexpr size_t kMomentFrames = 256;

// The player's place now, as the moment that starts at ring position `end`.
MusicMoment MomentLocked(const Player& p, uint64_t end) {
  MusicMoment moment;
  moment.end = end;
  moment.module_start = p.module_start;
  const PlayerModule* current = p.Current();
  if (!p.v.playing || !current) return moment;
  xmp_frame_info info;
  xmp_get_frame_info(current->context, &info);
  moment.module = static_cast<int16_t>(current->index);
  moment.order = static_cast<int16_t>(info.pos);
  moment.pattern = static_cast<int16_t>(info.pattern);
  moment.row = static_cast<int16_t>(info.row);
  moment.rows = static_cast<int16_t>(info.num_rows);
  moment.speed = static_cast<int16_t>(info.speed);
  moment.bpm = static_cast<int16_t>(info.bpm);
  moment.time_ms = info.time;
  const int channels = std::min(current->channels, kMusicChannelsKept);
  for (int i = 0; i < channels; ++i) {
    const xmp_channel_info& c = info.channel_info[i];
    MusicChannelNow& now = moment.channel[static_cast<size_t>(i)];
    // Before a channel's first note libxmp holds no instrument (0xFF) and note 0xFF.
    now.note = c.note < 128 ? static_cast<int8_t>(c.note) : int8_t{-1};
    now.instrument = c.instrument < 0xFF ? int16_t{c.instrument} : int16_t{-1};
    now.volume = std::min<uint8_t>(c.volume, 64);
    now.struck = c.event.note > 0 && c.event.note <= 128;
  }
  return moment;
}

// Notes the player's place at ring position `end`, and forgets the moments the ring's reader
// has left behind (all but the last one it reached).
void AddMomentLocked(Player& p, uint64_t end) {
  p.moments.push_back(MomentLocked(p, end));
  const uint64_t read = p.ring ? p.ring->ReadPosition() : 0;
  size_t heard = 0;
  while (heard + 1 < p.moments.size() && p.moments[heard + 1].end <= read) ++heard;
  if (heard > 0) p.moments.erase(p.moments.begin(), p.moments.begin() + static_cast<long>(heard));
}

// Mixes in steps of kMomentFrames, noting the player's place after each: the same sound as
// one call for the whole room (libxmp's buffer keeps the rest of a tick between calls).
void MixLocked(Player& p) {
  PlayerModule* current = p.Current();
  if (!p.v.playing || !p.ring || !current) return;
  const size_t room = p.ring->Free();
  if (room == 0) return;
  p.mix_buffer.resize(room * 2);
  const uint64_t start = p.ring->WritePosition();
  for (size_t done = 0; done < room;) {
    const size_t n = std::min(kMomentFrames, room - done);
    if (xmp_play_buffer(current->context, p.mix_buffer.data() + done * 2, static_cast<int>(n * 4),
                        0) != 0) {
      if (done == 0) {
        p.v.playing = false;
        p.ring->SetActive(false);
        AddMomentLocked(p, start);
        return;
      }
      // The module ended within the room: the rest is silence, as libxmp fills a buffer it
      // could not finish; the next poll finds the end.
      std::fill(p.mix_buffer.begin() + static_cast<long>(done * 2), p.mix_buffer.end(), 0);
      break;
    }
    done += n;
    AddMomentLocked(p, start + done);
  }
  p.ring->Write(p.mix_buffer.data(), room);
  p.stats.frames_mixed += room;
  // From its first sound on, a module that runs short starves the device; before it, the
  // silence is the show's own (a module starts at the first poll after it is played).
  p.ring->SetActive(true);
}

// The player's current module stops playing (the module itself stays loaded).
void EndCurrentLocked(Player& p) {
  if (PlayerModule* current = p.Current()) xmp_end_player(current->context);
  p.v.current = -1;
  p.v.playing = false;
  if (p.ring) {
    p.ring->SetActive(false);
    AddMomentLocked(p, p.ring->WritePosition());
  }
}

// The ring started on the current sound device: 0, or 1 without a device, 2 when it does
// not start.
int StartDeviceLocked(Player& p, uint32_t rate, uint32_t frames) {
  hw::AudioSink* sink = hw::CurrentAudioSink();
  if (!sink) return 1;
  p.ring = std::make_unique<hw::AudioRing>(frames, hw::UnderrunTally());
  p.moments.clear();  // positions of another ring
  if (!sink->Start(p.ring.get(), static_cast<int>(rate))) {
    p.ring.reset();
    return 2;
  }
  p.v.initialised = true;
  p.v.rate = rate;
  p.v.ring_frames = frames;
  return 0;
}

// libxmp's state of a playing module, for a saved state; empty when it does not play.
std::vector<uint8_t> SavePlayerMusic(const PlayerModule& module) {
  std::vector<uint8_t> music(xmp_state_size(module.context));
  if (music.empty() || xmp_save_state(module.context, music.data(), music.size()) != 0) return {};
  return music;
}

// Puts a saved state of libxmp back into `module`, started first unless it plays already.
// False, with the module not playing, when there is no state or libxmp refuses it.
bool LoadPlayerMusic(PlayerModule& module, bool plays, uint32_t rate,
                     const std::vector<uint8_t>& music) {
  if (music.empty()) {
    if (plays) xmp_end_player(module.context);
    return false;
  }
  if (!plays && xmp_start_player(module.context, static_cast<int>(rate), 0) != 0) return false;
  if (xmp_load_state(module.context, music.data(), music.size()) == 0) return true;
  xmp_end_player(module.context);
  return false;
}

// libxmp's loader for a row of the signature table; the "FLT" signatures have their own.
const char* LoaderFor(ModuleFormat format, const uint8_t* d, size_t n) {
  const bool flt = n >= 1084 && std::memcmp(d + 1080, "FLT", 3) == 0;
  switch (format) {
    case ModuleFormat::k669:
      return "669";
    case ModuleFormat::kMultiTracker:
      return "mtm";
    case ModuleFormat::kAmf:
      return "amf";
    case ModuleFormat::kS3m:
      return "s3m";
    case ModuleFormat::kStm:
      return "stm";
    case ModuleFormat::kMod31:
    case ModuleFormat::kMod6:
    case ModuleFormat::kMod8:
      return flt ? "flt" : "mod";
    case ModuleFormat::kMod15:
      return "st";
  }
  return nullptr;
}

}  // namespace

ModuleFormat DetectModuleFormat(const uint8_t* d, size_t n) {
  auto at = [&](size_t offset, const char* sig, size_t len) {
    return n >= offset + len && std::memcmp(d + offset, sig, len) == 0;
  };
  if (at(0, "if", 2)) return ModuleFormat::k669;
  if (at(0, "MTM", 3)) return ModuleFormat::kMultiTracker;
  if (at(0, "AMF", 3)) return ModuleFormat::kAmf;
  if (at(44, "SCRM", 4)) return ModuleFormat::kS3m;
  if (at(28, "\x1A\x02", 2)) return ModuleFormat::kStm;
  if (at(1080, "M.K.", 4) || at(1080, "M!K!", 4) || at(1080, "FLT4", 4))
    return ModuleFormat::kMod31;
  if (at(1080, "6CHN", 4)) return ModuleFormat::kMod6;
  if (at(1080, "8CHN", 4) || at(1080, "FLT8", 4)) return ModuleFormat::kMod8;
  return ModuleFormat::kMod15;
}

const char* ModuleFormatName(ModuleFormat f) {
  switch (f) {
    case ModuleFormat::k669:
      return "669";
    case ModuleFormat::kMultiTracker:
      return "MultiTracker";
    case ModuleFormat::kAmf:
      return "AMF";
    case ModuleFormat::kS3m:
      return "Scream Tracker 3";
    case ModuleFormat::kStm:
      return "Scream Tracker 2";
    case ModuleFormat::kMod31:
      return "31-instrument MOD";
    case ModuleFormat::kMod6:
      return "6-channel MOD";
    case ModuleFormat::kMod8:
      return "8-channel MOD";
    case ModuleFormat::kMod15:
      return "15-instrument MOD";
  }
  return "?";
}

int PlayerInit(int rate, int buffer_bytes, int /*options*/, SoundDevice* device) {
  Player& p = ThePlayer();
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.v.initialised) return 0;
    // The ring holds `buffer_bytes` sample frames of 16-bit stereo: enough for the frame
    // polls of a busy desktop.
    const int failed =
        StartDeviceLocked(p, static_cast<uint32_t>(rate), static_cast<uint32_t>(buffer_bytes));
    if (failed) return failed;
    device->device_class = kSoftwareMixer;
    device->rate = static_cast<uint32_t>(rate);
    p.v.volume = 64;
    p.stats.Reset();
  }
  StartTimerService();
  // Polls of its own, so that a stalled frame loop does not starve the device; the
  // program's polls come on top, and the busy guard keeps them apart. 25 a second keep
  // the ring (186 ms at 22 kHz) well fed: each waking of a sleeping thread costs time of
  // its own, 40 to 55 microseconds on a virtual machine.
  const ShellSettings& settings = Shell().settings;
  if (settings.timer_thread && settings.player_own_poll) {
    TimerAddRoutine(PlayerTimerPoll, kOwnPollDivisor);
  }
  return 0;
}

void PlayerStartCardOutput() {}

void PlayerStartMixerOutput() {
  Player& p = ThePlayer();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.v.output_started = p.v.initialised;
}

ModuleHandle PlayerLoadModule(const char* file_name, int /*options*/) {
  std::vector<uint8_t> data;
  std::string error;
  if (!ReadWholeDataFile(file_name, kMaxModuleBytes, data, &error)) {
    hw::ConsoleWriteLine("Music: " + error + "; going on without it");
    return nullptr;
  }
  auto module = std::make_unique<PlayerModule>();
  module->format = DetectModuleFormat(data.data(), data.size());
  module->context = xmp_create_context();
  int loaded = -1;
  if (module->context && !data.empty()) {
    std::lock_guard<std::mutex> lock(load_mutex);
    if (xmp_formats_choose(LoaderFor(module->format, data.data(), data.size())) == 0) {
      loaded =
          xmp_load_module_from_memory(module->context, data.data(), static_cast<long>(data.size()));
    }
    xmp_formats_choose(nullptr);
  }
  // A module with no channels, or more than the mixer has, loads but cannot be played.
  if (loaded == 0) {
    xmp_module_info info;
    xmp_get_module_info(module->context, &info);
    module->channels = info.mod ? info.mod->chn : 0;
    module->duration_ms = info.num_sequences > 0 && info.seq_data ? info.seq_data[0].duration : 0;
    if (module->channels < 1 || module->channels > XMP_MAX_CHANNELS) loaded = -1;
  }
  if (loaded != 0) {
    hw::ConsoleWriteLine(std::string("Music: ") + file_name +
                         " is not a module the player can load (read as " +
                         ModuleFormatName(module->format) + "); going on without it");
    if (module->context) {
      xmp_free_context(module->context);
      module->context = nullptr;
    }
    return nullptr;
  }
  // The module takes its name's place in the run's table; the one it replaces (stopped
  // first, if it plays) goes with `module`.
  Player& p = ThePlayer();
  std::lock_guard<std::mutex> lock(p.mutex);
  for (const auto& entry : p.modules) {
    if (entry->name != file_name) continue;
    if (p.Current() == entry.get()) EndCurrentLocked(p);
    entry->Swap(*module);
    return entry.get();
  }
  module->name = file_name;
  module->index = static_cast<int>(p.modules.size());
  p.modules.push_back(std::move(module));
  return p.modules.back().get();
}

int ModuleChannels(ModuleHandle module) { return module ? module->channels : 0; }

int ModuleDurationMs(ModuleHandle module) { return module ? module->duration_ms : 0; }

ModuleFormat ModuleFormatOf(ModuleHandle module) {
  return module ? module->format : ModuleFormat::kMod15;
}

int PlayerOpenChannels(int /*device*/, int channels, int /*options*/) {
  return channels > 0 && channels <= XMP_MAX_CHANNELS ? 0 : 1;
}

int PlayerPlay(ModuleHandle module, int /*repeat*/) {
  Player& p = ThePlayer();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!p.v.initialised || !module) return 1;
  EndCurrentLocked(p);
  // libxmp plays a song again from its first order when it ends, unless told to stop.
  if (xmp_start_player(module->context, static_cast<int>(p.v.rate), 0) != 0) return 1;
  p.v.current = module->index;
  xmp_set_player(module->context, XMP_PLAYER_VOLUME, p.v.volume * 100 / 64);
  p.v.playing = true;
  p.ring->SetActive(false);  // until its first sound
  p.module_start = p.ring->WritePosition();
  AddMomentLocked(p, p.module_start);
  return 0;
}

void PlayerStop() {
  Player& p = ThePlayer();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.v.playing = false;
  if (p.ring) {
    p.ring->SetActive(false);
    AddMomentLocked(p, p.ring->WritePosition());
  }
}

void PlayerFreeModule(ModuleHandle& module) {
  Player& p = ThePlayer();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (module && module == p.Current()) EndCurrentLocked(p);
  module = nullptr;
}

int PlayerPoll() {
  Player& p = ThePlayer();
  std::unique_lock<std::mutex> lock(p.mutex, std::try_to_lock);
  ++p.stats.polls;
  if (!lock.owns_lock()) {
    ++p.stats.busy_returns;
    return 1;
  }
  MixLocked(p);
  return 0;
}

void PlayerTimerPoll() {
  ++ThePlayer().stats.timer_calls;
  PlayerPoll();
}

void PlayerSetVolume(int v) {
  Player& p = ThePlayer();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.v.volume = v < 0 ? 0 : (v > 64 ? 64 : v);
  if (PlayerModule* current = p.Current()) {
    xmp_set_player(current->context, XMP_PLAYER_VOLUME, p.v.volume * 100 / 64);
  }
}

int PlayerVolume() {
  Player& p = ThePlayer();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.v.volume;
}

void PlayerShutdown() {
  StopTimerService();
  Player& p = ThePlayer();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!p.v.initialised) return;
  if (hw::AudioSink* sink = hw::CurrentAudioSink()) sink->Stop();
  // The modules stay the run's; the current one stops.
  EndCurrentLocked(p);
  p.ring.reset();
  p.v.initialised = p.v.output_started = p.v.playing = false;
}

PlayerStats GetPlayerStats() {
  const AtomicStats& s = ThePlayer().stats;
  return PlayerStats{s.polls.load(), s.busy_returns.load(), s.frames_mixed.load(),
                     s.timer_calls.load()};
}

SavedPlayer SavePlayer() {
  Player& p = ThePlayer();
  std::lock_guard<std::mutex> lock(p.mutex);
  SavedPlayer saved;
  saved.variables = p.v;
  if (const PlayerModule* current = p.Current()) saved.music = SavePlayerMusic(*current);
  if (p.ring) saved.ring = p.ring->Save();
  saved.moments = p.moments;
  return saved;
}

void RestorePlayer(const SavedPlayer& saved) {
  const PlayerVariables& s = saved.variables;
  Player& p = ThePlayer();
  bool on;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    on = p.v.initialised;
  }
  if (on && !s.initialised) PlayerShutdown();
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    // A device that no longer starts leaves the player shut down, and the run silent.
    if (s.initialised && !p.v.initialised)
      started = StartDeviceLocked(p, s.rate, s.ring_frames) == 0;
    PlayerModule* module = nullptr;
    if (p.v.initialised && s.current >= 0 && static_cast<size_t>(s.current) < p.modules.size()) {
      module = p.modules[static_cast<size_t>(s.current)].get();
    }
    const bool plays = module && module == p.Current();
    if (!plays) EndCurrentLocked(p);
    p.v.current = module && LoadPlayerMusic(*module, plays, p.v.rate, saved.music) ? s.current : -1;
    p.v.playing = s.playing && p.Current();
    p.v.output_started = s.output_started && p.v.initialised;
    p.v.volume = s.volume;
    if (PlayerModule* current = p.Current()) {
      xmp_set_player(current->context, XMP_PLAYER_VOLUME, p.v.volume * 100 / 64);
    }
    if (p.ring) p.ring->Restore(saved.ring);
    p.moments = saved.moments;
    p.module_start = p.moments.empty() ? 0 : p.moments.back().module_start;
  }
  if (started) StartTimerService();
}

size_t SavedPlayerExtraBytes(const SavedPlayer& saved) {
  return saved.music.capacity() + saved.ring.samples.capacity() * sizeof(int16_t) +
         saved.moments.capacity() * sizeof(MusicMoment);
}

MusicNow PlayerMusicNow() {
  Player& p = ThePlayer();
  std::lock_guard<std::mutex> lock(p.mutex);
  MusicNow now;
  if (!p.ring || p.moments.empty()) return now;
  // The last moment the reader has reached; before the first, the first is the best known.
  const uint64_t read = p.ring->ReadPosition();
  const MusicMoment* at = &p.moments.front();
  for (const MusicMoment& m : p.moments) {
    if (m.end <= read) at = &m;
  }
  if (at->module < 0 || static_cast<size_t>(at->module) >= p.modules.size()) return now;
  const PlayerModule& module = *p.modules[static_cast<size_t>(at->module)];
  now.playing = true;
  now.file = module.name;
  now.format = ModuleFormatName(module.format);
  if (module.context) {
    xmp_module_info info;
    xmp_get_module_info(module.context, &info);
    if (info.mod) {
      now.title = info.mod->name;
      now.orders = info.mod->len;
    }
  }
  now.order = at->order;
  now.pattern = at->pattern;
  now.row = at->row;
  now.rows = at->rows;
  now.speed = at->speed;
  now.bpm = at->bpm;
  now.time_ms = at->time_ms;
  now.heard_frames = read > at->module_start ? read - at->module_start : 0;
  now.channels = module.channels;
  now.channel = at->channel;
  return now;
}
