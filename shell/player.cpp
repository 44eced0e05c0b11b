// The module player on libxmp: a mixer that fills the sound device's ring when polled,
// with a busy guard, and a timer thread for background polls.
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
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/audio.h"
#include "hardware/console.h"
#include "shell/files.h"

struct PlayerModule {
  xmp_context context = nullptr;  // holds the loaded module
  ModuleFormat format = ModuleFormat::kMod15;
  int channels = 0;     // as the module declares them
  int duration_ms = 0;  // of one play of the song, as the player works it out
  ~PlayerModule() {
    if (!context) return;
    xmp_release_module(context);
    xmp_free_context(context);
  }
};

namespace {

// Modules larger than this are refused rather than read into memory.
constexpr size_t kMaxModuleBytes = 16 * 1024 * 1024;

std::mutex player_mutex;          // guards everything below; polls only try it
std::mutex load_mutex;            // one load at a time: libxmp's choice of loader is library-wide
PlayerModule* current = nullptr;  // the module started by PlayerPlay, if any
std::unique_ptr<hw::AudioRing> ring;
SoundDevice* device_record = nullptr;
bool initialised = false;
bool output_started = false;
bool playing = false;
int volume = 64;
std::vector<int16_t> mix_buffer;
struct AtomicStats {
  std::atomic<uint64_t> polls{0}, busy_returns{0}, frames_mixed{0}, timer_calls{0};
  void Reset() { polls = busy_returns = frames_mixed = timer_calls = 0; }
} stats;

// The timer service.
struct TimerRoutine {
  void (*routine)();
  int divisor;
};
std::mutex timer_mutex;
// Held while the timer thread runs routines, so that a routine removed is never called
// again once TimerRemoveRoutine has returned.
std::mutex timer_call_mutex;
std::map<int16_t, TimerRoutine> timer_routines;
int16_t next_timer_handle = 1;
std::thread timer_thread;
std::atomic<bool> timer_running{false};
std::condition_variable timer_wakeup;  // a routine added, or the service stopping
bool timer_thread_enabled = true;
bool own_poll = false;                  // the player keeps itself fed from its own timer routine
constexpr int kOwnPollDivisor = 47727;  // 1,193,182 / 47,727: 25 times a second

void TimerLoop() {
  using Clock = std::chrono::steady_clock;
  std::map<int16_t, Clock::time_point> due;
  while (timer_running.load()) {
    {
      // With no routine installed (all through the frame loops) the thread sleeps until
      // one is added, instead of waking a thousand times a second for nothing.
      std::unique_lock<std::mutex> lock(timer_mutex);
      timer_wakeup.wait(lock, [] { return !timer_routines.empty() || !timer_running.load(); });
    }
    const auto now = Clock::now();
    {
      std::vector<void (*)()> to_call;
      std::lock_guard<std::mutex> calling(timer_call_mutex);
      std::unique_lock<std::mutex> lock(timer_mutex);
      for (auto& [handle, r] : timer_routines) {
        const auto period =
            std::chrono::nanoseconds(static_cast<int64_t>(1e9 * r.divisor / 1193182.0));
        auto it = due.find(handle);
        if (it == due.end()) it = due.emplace(handle, now + period).first;
        if (now >= it->second) {
          to_call.push_back(r.routine);
          it->second += period;
          if (it->second < now) it->second = now + period;
        }
      }
      for (auto it = due.begin(); it != due.end();) {
        it = timer_routines.count(it->first) ? std::next(it) : due.erase(it);
      }
      lock.unlock();
      for (auto routine : to_call) {
        routine();
        ++stats.timer_calls;
      }
    }
    // Sleep until the next routine is due; adding a routine or stopping wakes us early.
    auto next = Clock::now() + std::chrono::seconds(1);
    for (const auto& [handle, when] : due) next = std::min(next, when);
    std::unique_lock<std::mutex> lock(timer_mutex);
    if (timer_running.load()) timer_wakeup.wait_until(lock, next);
  }
}

void MixLocked() {
  if (!playing || !ring || !current) return;
  const size_t room = ring->Free();
  if (room == 0) return;
  mix_buffer.resize(room * 2);
  if (xmp_play_buffer(current->context, mix_buffer.data(), static_cast<int>(room * 4), 0) != 0) {
    playing = false;
    ring->SetActive(false);
    return;
  }
  ring->Write(mix_buffer.data(), room);
  stats.frames_mixed += room;
  // From its first sound on, a module that runs short starves the device; before it, the
  // silence is the show's own (a module starts at the first poll after it is played).
  ring->SetActive(true);
}

// The player's current module stops playing (the module itself stays loaded).
void EndCurrentLocked() {
  if (current) xmp_end_player(current->context);
  current = nullptr;
  playing = false;
  if (ring) ring->SetActive(false);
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
  std::lock_guard<std::mutex> lock(player_mutex);
  if (initialised) return 0;
  hw::AudioSink* sink = hw::CurrentAudioSink();
  if (!sink) return 1;
  // The ring holds `buffer_bytes` sample frames of 16-bit stereo: enough for the frame
  // polls of a busy desktop.
  ring = std::make_unique<hw::AudioRing>(static_cast<size_t>(buffer_bytes), hw::UnderrunTally());
  if (!sink->Start(ring.get(), rate)) {
    ring.reset();
    return 2;
  }
  device_record = device;
  device->device_class = kSoftwareMixer;
  device->rate = static_cast<uint32_t>(rate);
  volume = 64;
  initialised = true;
  stats.Reset();
  timer_running = timer_thread_enabled;
  if (timer_thread_enabled) {
    timer_thread = std::thread(TimerLoop);
    // Polls of its own, so that a stalled frame loop does not starve the device; the
    // program's polls come on top, and the busy guard keeps them apart. 25 a second keep
    // the ring (186 ms at 22 kHz) well fed: each waking of a sleeping thread costs time of
    // its own, 40 to 55 microseconds on a virtual machine.
    if (own_poll) TimerAddRoutine(PlayerTimerPoll, kOwnPollDivisor);
  }
  return 0;
}

void PlayerStartCardOutput() {}

void PlayerStartMixerOutput() {
  std::lock_guard<std::mutex> lock(player_mutex);
  output_started = initialised;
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
  return module.release();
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
  std::lock_guard<std::mutex> lock(player_mutex);
  if (!initialised || !module) return 1;
  EndCurrentLocked();
  // libxmp plays a song again from its first order when it ends, unless told to stop.
  if (xmp_start_player(module->context,
                       static_cast<int>(device_record ? device_record->rate : 22000), 0) != 0) {
    return 1;
  }
  current = module;
  xmp_set_player(current->context, XMP_PLAYER_VOLUME, volume * 100 / 64);
  playing = true;
  ring->SetActive(false);  // until its first sound
  return 0;
}

void PlayerStop() {
  std::lock_guard<std::mutex> lock(player_mutex);
  playing = false;
  if (ring) ring->SetActive(false);
}

void PlayerFreeModule(ModuleHandle& module) {
  {
    std::lock_guard<std::mutex> lock(player_mutex);
    if (module && module == current) EndCurrentLocked();
  }
  delete module;
  module = nullptr;
}

int PlayerPoll() {
  std::unique_lock<std::mutex> lock(player_mutex, std::try_to_lock);
  ++stats.polls;
  if (!lock.owns_lock()) {
    ++stats.busy_returns;
    return 1;
  }
  MixLocked();
  return 0;
}

void PlayerTimerPoll() { PlayerPoll(); }

void PlayerSetVolume(int v) {
  std::lock_guard<std::mutex> lock(player_mutex);
  volume = v < 0 ? 0 : (v > 64 ? 64 : v);
  if (current) xmp_set_player(current->context, XMP_PLAYER_VOLUME, volume * 100 / 64);
}

int PlayerVolume() { return volume; }

void PlayerShutdown() {
  if (timer_running.exchange(false) && timer_thread.joinable()) {
    { std::lock_guard<std::mutex> lock(timer_mutex); }  // the thread waits, or sees the flag
    timer_wakeup.notify_all();
    timer_thread.join();
  }
  {
    std::lock_guard<std::mutex> lock(timer_mutex);
    timer_routines.clear();
  }
  std::lock_guard<std::mutex> lock(player_mutex);
  if (!initialised) return;
  if (hw::AudioSink* sink = hw::CurrentAudioSink()) sink->Stop();
  // The modules themselves belong to whoever loaded them and are freed by them.
  EndCurrentLocked();
  ring.reset();
  initialised = output_started = playing = false;
  device_record = nullptr;
}

int16_t TimerAddRoutine(void (*routine)(), int divisor) {
  if (!initialised) return -1;
  std::lock_guard<std::mutex> lock(timer_mutex);
  const int16_t handle = next_timer_handle++;
  if (next_timer_handle <= 0) next_timer_handle = 1;
  timer_routines[handle] = TimerRoutine{routine, divisor > 0 ? divisor : 65536};
  timer_wakeup.notify_all();
  return handle;
}

void TimerRemoveRoutine(int32_t handle) {
  std::unique_lock<std::mutex> calling(timer_call_mutex, std::defer_lock);
  if (std::this_thread::get_id() != timer_thread.get_id()) calling.lock();
  std::lock_guard<std::mutex> lock(timer_mutex);
  timer_routines.erase(static_cast<int16_t>(handle));
}

PlayerStats GetPlayerStats() {
  return PlayerStats{stats.polls.load(), stats.busy_returns.load(), stats.frames_mixed.load(),
                     stats.timer_calls.load()};
}

void SetTimerThreadEnabled(bool enabled) { timer_thread_enabled = enabled; }

void SetPlayerOwnPoll(bool enabled) { own_poll = enabled; }
