// libxmp's saved states (xmp_state_size, xmp_save_state, xmp_load_state): a state loaded
// again, into the context that saved it or into another one that loaded the same module,
// mixes exactly the bytes that the context mixed after the save. This is libxmp's own test,
// so it calls libxmp directly.
#include <gtest/gtest.h>
#include <xmp.h>
#include <xmp_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int kRate = 22000;
constexpr size_t kSecond = kRate * 4;  // bytes of 16-bit stereo

// Chunk sizes of xmp_play_buffer: uneven, some odd, none a frame. A replay uses other sizes
// than the run it repeats.
constexpr size_t kRecordChunks[] = {148, 1001, 3108, 2, 8195, 17, 1760};
constexpr size_t kReplayChunks[] = {2000, 3, 445, 7777, 64};

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct ContextFree {
  void operator()(char* c) const { xmp_free_context(c); }  // ends the player, frees the module
};
using Context = std::unique_ptr<char, ContextFree>;

// A context with the module loaded by the one loader named, and its player started.
Context Start(const Bytes& module, const char* loader, int rate = kRate, int cflags = 0) {
  Context c(xmp_create_context());
  if (xmp_formats_choose(loader) != 0) return nullptr;
  const int loaded =
      xmp_load_module_from_memory(c.get(), module.data(), static_cast<long>(module.size()));
  xmp_formats_choose(nullptr);
  if (loaded != 0 || xmp_start_player(c.get(), rate, 0) != 0) return nullptr;
  if (cflags != 0) xmp_set_player(c.get(), XMP_PLAYER_CFLAGS, cflags);
  return c;
}

Bytes Save(xmp_context c) {
  Bytes state(xmp_state_size(c));
  EXPECT_FALSE(state.empty());
  EXPECT_EQ(xmp_save_state(c, state.data(), state.size()), 0);
  return state;
}

// Mixes n bytes onto out in chunks of the pattern, from its chunk *next on.
void Mix(xmp_context c, size_t n, std::span<const size_t> chunks, size_t* next, Bytes* out) {
  while (n > 0) {
    const size_t chunk = std::min(n, chunks[(*next)++ % chunks.size()]);
    const size_t at = out->size();
    out->resize(at + chunk);
    ASSERT_EQ(xmp_play_buffer(c, out->data() + at, static_cast<int>(chunk), 0), 0);
    n -= chunk;
  }
}

int LoopCount(xmp_context c) {
  xmp_frame_info fi;
  xmp_get_frame_info(c, &fi);
  return fi.loop_count;
}

// Where two byte streams first differ, for a readable failure.
std::string FirstDifference(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size())
    return std::to_string(a.size()) + " bytes against " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i])
      return "they differ from byte " + std::to_string(i) + " of " + std::to_string(a.size());
  }
  return {};
}

// A run of the player as a timeline: what it mixed, and what was done at which byte.
struct Action {
  enum Kind { kSave, kVolume, kMute, kPosition, kTempo, kFlags, kMode } kind;
  size_t at;  // bytes mixed before it
  int a = 0;  // the state's index, the volume, the channel, the position, the tempo in
              // percent, the module's player flags or the player's mode
  int b = 0;  // the mute switch
};

struct Recording {
  Bytes out;
  std::vector<Action> actions;
  std::vector<Bytes> states;
  std::vector<size_t> state_action;  // each state's action
};

class Recorder {
 public:
  explicit Recorder(xmp_context c) : c_(c) {}

  void SaveHere() { Keep(Save(c_), rec_.out.size()); }
  void Mix(size_t n) { ::Mix(c_, n, kRecordChunks, &next_, &rec_.out); }
  void Volume(int v) {
    ASSERT_EQ(xmp_set_player(c_, XMP_PLAYER_VOLUME, v), 0);
    rec_.actions.push_back({Action::kVolume, rec_.out.size(), v});
  }
  void Mute(int channel, int on) {
    xmp_channel_mute(c_, channel, on);
    rec_.actions.push_back({Action::kMute, rec_.out.size(), channel, on});
  }
  void Tempo(int percent) {
    ASSERT_EQ(xmp_set_tempo_factor(c_, percent / 100.0), 0);
    rec_.actions.push_back({Action::kTempo, rec_.out.size(), percent});
  }
  void Flags(int flags) {
    ASSERT_EQ(xmp_set_player(c_, XMP_PLAYER_CFLAGS, flags), 0);
    rec_.actions.push_back({Action::kFlags, rec_.out.size(), flags});
  }
  void Mode(int mode) {
    ASSERT_EQ(xmp_set_player(c_, XMP_PLAYER_MODE, mode), 0);
    rec_.actions.push_back({Action::kMode, rec_.out.size(), mode});
  }
  void Position(int pos) {
    const int now = xmp_set_position(c_, pos);
    ASSERT_TRUE(now == pos || (pos == 0 && now == -1)) << now;  // -1: the song starts again
    rec_.actions.push_back({Action::kPosition, rec_.out.size(), pos});
  }
  // Mixes until the song has ended and started again (at most `most` bytes), and keeps the
  // states from just before and just after the chunk in which it did.
  void MixThroughTheEnd(size_t most) {
    const int loops = LoopCount(c_);
    const size_t start = rec_.out.size();
    while (rec_.out.size() - start < most) {
      Bytes before = Save(c_);
      const size_t at = rec_.out.size();
      Mix(kRecordChunks[next_ % std::size(kRecordChunks)]);
      if (LoopCount(c_) > loops) {
        Keep(std::move(before), at);
        SaveHere();
        return;
      }
    }
    FAIL() << "the song did not end within " << most / kSecond << " s";
  }

  Recording& recording() { return rec_; }

 private:
  void Keep(Bytes state, size_t at) {
    rec_.state_action.push_back(rec_.actions.size());
    rec_.actions.push_back({Action::kSave, at, static_cast<int>(rec_.states.size())});
    rec_.states.push_back(std::move(state));
  }

  xmp_context c_;
  Recording rec_;
  size_t next_ = 0;
};

// Loads the recording's state k into c and plays the rest of the recording's timeline in
// other chunks: the same bytes, and at each later save point the same state.
void Replay(xmp_context c, const Recording& rec, size_t k) {
  SCOPED_TRACE("from saved state " + std::to_string(k));
  const Bytes& state = rec.states[k];
  ASSERT_EQ(xmp_load_state(c, state.data(), state.size()), 0);
  EXPECT_EQ(Save(c), state) << "saved again at once, it is the state loaded";
  const size_t from = rec.actions[rec.state_action[k]].at;
  Bytes out;
  size_t next = k;
  for (size_t i = rec.state_action[k] + 1; i < rec.actions.size(); ++i) {
    const Action& act = rec.actions[i];
    Mix(c, act.at - from - out.size(), kReplayChunks, &next, &out);
    switch (act.kind) {
      case Action::kSave:
        EXPECT_EQ(Save(c), rec.states[act.a]) << "the state at save point " << act.a;
        break;
      case Action::kVolume:
        xmp_set_player(c, XMP_PLAYER_VOLUME, act.a);
        break;
      case Action::kMute:
        xmp_channel_mute(c, act.a, act.b);
        break;
      case Action::kPosition:
        xmp_set_position(c, act.a);
        break;
      case Action::kTempo:
        xmp_set_tempo_factor(c, act.a / 100.0);
        break;
      case Action::kFlags:
        xmp_set_player(c, XMP_PLAYER_CFLAGS, act.a);
        break;
      case Action::kMode:
        xmp_set_player(c, XMP_PLAYER_MODE, act.a);
        break;
    }
  }
  Mix(c, rec.out.size() - from - out.size(), kReplayChunks, &next, &out);
  EXPECT_EQ(FirstDifference(out, std::span(rec.out).subspan(from)), "")
      << "the bytes mixed after the load are not those mixed after the save";
}

// A four-channel module of one pattern, taken for a ProTracker one (no empty instrument),
// that changes what it plays as it goes: channel 1 inverts its sample's loop a byte a tick
// (EFF, the only effect that writes into the module), channel 2 has a random vibrato
// waveform (E43, then 488 on every row).
Bytes ChangingModule() {
  constexpr int kSampleBytes = 2000;
  constexpr int kShortBytes = 2;  // each of the 30 other samples
  Bytes mod(20 + 31 * 30 + 2 + 128 + 4 + 1024 + kSampleBytes + 30 * kShortBytes, 0);
  std::memcpy(mod.data(), "changing", 8);
  for (int i = 0; i < 31; ++i) {
    uint8_t* sample = mod.data() + 20 + i * 30;
    const int words = (i == 0 ? kSampleBytes : kShortBytes) / 2;
    sample[22] = static_cast<uint8_t>(words >> 8);  // length in words, big-endian
    sample[23] = static_cast<uint8_t>(words & 0xFF);
    sample[25] = 64;                                             // volume
    sample[28] = static_cast<uint8_t>(i == 0 ? words >> 8 : 0);  // loop: all of the first
    sample[29] = static_cast<uint8_t>(i == 0 ? words & 0xFF : 1);
  }
  uint8_t* song = mod.data() + 20 + 31 * 30;
  song[0] = 1;  // one order, pattern 0
  std::memcpy(song + 2 + 128, "M.K.", 4);
  uint8_t* pattern = song + 2 + 128 + 4;
  auto cell = [&](int row, int channel, int period, int effect, int param) {
    uint8_t* c = pattern + (row * 4 + channel) * 4;
    c[0] = static_cast<uint8_t>(period >> 8);
    c[1] = static_cast<uint8_t>(period & 0xFF);
    c[2] = static_cast<uint8_t>((period > 0 ? 0x10 : 0) | effect);  // sample 1 with a note
    c[3] = static_cast<uint8_t>(param);
  };
  cell(0, 0, 428, 0xE, 0xFF);
  cell(0, 1, 320, 0xE, 0x43);
  for (int row = 1; row < 64; ++row) cell(row, 1, 0, 0x4, 0x88);
  cell(32, 2, 214, 0x0, 0);
  for (int i = 0; i < kSampleBytes; ++i) {
    pattern[1024 + i] = static_cast<uint8_t>(((i * 7) % 200) - 100);
  }
  return mod;
}

struct ModuleCase {
  const char* name;
  const char* where;  // "show", "corpus" or "" (made here)
  const char* file;
  const char* loader;
  int cflags = 0;
  int mode = 0;  // the player's mode at the end of the run, if any (another one's quirks)
};

const ModuleCase kModules[] = {
    {"show1", "show", "kvmusic1.dat", "mod", 0, XMP_MODE_NOISETRACKER},
    {"show2", "show", "kvmusic2.dat", "mod"},
    {"show3", "show", "kvmusic3.dat", "mod"},
    {"changing", "", "", "mod", 0, XMP_MODE_NOISETRACKER},
    {"changing_a500", "", "", "mod", XMP_FLAGS_A500,
     XMP_MODE_NOISETRACKER},  // mixed through Paula simulators
    {"c669", "corpus", "sonic_boom.669", "669"},
    {"mtm", "corpus", "fall1.mtm", "mtm"},
    {"amf", "corpus", "reborning.amf", "amf"},
    {"s3m", "corpus", "mm2flash.s3m", "s3m"},
    {"stm", "corpus", "jimmy.stm", "stm"},
    {"mod31", "corpus", "ponylips.mod", "mod"},
    {"mod31_a500", "corpus", "ponylips.mod", "mod", XMP_FLAGS_A500},
    {"mod6chn", "corpus", "bonus.ft", "mod"},
    {"flt8", "corpus", "Gidion_Graveland.mod", "flt"},
    {"mod15", "corpus", "oxygene2.mod", "st"},
};

// The module's bytes, or empty when its folder is not there (the corpus lives beside the
// project, and may be required with VORTALO_REQUIRE_CORPUS=1).
Bytes ModuleBytes(const ModuleCase& m, std::string* missing) {
  if (std::string(m.where).empty()) return ChangingModule();
  const fs::path path =
      fs::path(std::string(m.where) == "show" ? VORTALO_SHOW_DIR : VORTALO_CORPUS_DIR) / m.file;
  if (!fs::exists(path)) {
    *missing = path.string();
    return {};
  }
  return ReadFile(path);
}

#define NEED_MODULE(bytes, m)                                                           \
  std::string missing_;                                                                 \
  const Bytes bytes = ModuleBytes(m, &missing_);                                        \
  if (bytes.empty()) {                                                                  \
    const char* require_ = std::getenv("VORTALO_REQUIRE_CORPUS");                       \
    if (std::string(m.where) == "corpus" && require_ && std::string(require_) == "1") { \
      FAIL() << "no module corpus: " << missing_;                                       \
    }                                                                                   \
    GTEST_SKIP() << missing_ << " is missing";                                          \
  }

// The last order that plays a pattern: a jump there soon reaches the song's end.
int LastOrder(xmp_context c) {
  xmp_module_info info;
  xmp_get_module_info(c, &info);
  for (int i = info.mod->len - 1; i > 0; --i) {
    if (info.mod->xxo[i] < info.mod->pat) return i;
  }
  return 0;
}

void PrintTo(const ModuleCase& m, std::ostream* os) { *os << m.name; }

class XmpStateTest : public testing::TestWithParam<ModuleCase> {};

// For each module: a run of the player saved at points that matter (at once, in the middle
// of a frame and of a sample, after a volume change, with a jump not yet taken, just before
// and just after the song ends and starts again, and later), with volume changes, a muted
// channel, a jump, and at the end timing by vertical blanks (the song scanned again), a
// slower tempo and for some another player mode, which the run keeps; each state loaded
// into the same context and into a second one mixes the rest of the run exactly.
TEST_P(XmpStateTest, ALoadedStateMixesExactlyWhatFollowedItsSave) {
  const ModuleCase& m = GetParam();
  NEED_MODULE(bytes, m);
  Context a = Start(bytes, m.loader, kRate, m.cflags);
  ASSERT_NE(a, nullptr);

  Recorder r(a.get());
  r.SaveHere();  // right after the start
  r.Mix(1001);
  r.SaveHere();  // in a frame, between the two bytes of a sample
  r.Mix(3 * kSecond);
  r.Volume(37);
  r.SaveHere();
  r.Mix(kSecond);
  r.Mute(1, 1);
  r.Position(LastOrder(a.get()));
  r.SaveHere();  // the jump is taken at the next frame
  r.Mix(kSecond / 2);
  r.Volume(100);
  r.Mute(1, 0);
  r.MixThroughTheEnd(180 * kSecond);
  if (HasFatalFailure()) return;
  r.Mix(kSecond);
  r.Flags(m.cflags | XMP_FLAGS_VBLANK);
  r.Mix(kSecond);
  r.Tempo(125);
  if (m.mode != 0) r.Mode(m.mode);
  r.Mix(kSecond);
  r.SaveHere();
  r.Mix(kSecond);
  ASSERT_FALSE(HasFailure()) << "the run to replay";
  const Recording& rec = r.recording();
  ASSERT_EQ(rec.states.size(), 7u);

  // A second context with the same module, played elsewhere first.
  Context b = Start(bytes, m.loader, kRate, m.cflags);
  ASSERT_NE(b, nullptr);
  Bytes elsewhere;
  size_t next = 0;
  Mix(b.get(), 12345, kReplayChunks, &next, &elsewhere);
  xmp_set_position(b.get(), LastOrder(b.get()));
  xmp_set_player(b.get(), XMP_PLAYER_VOLUME, 80);
  Mix(b.get(), 5 * kSecond, kReplayChunks, &next, &elsewhere);

  for (size_t k = 0; k < rec.states.size(); ++k) {
    {
      SCOPED_TRACE("into the same context");
      Replay(a.get(), rec, k);
    }
    {
      SCOPED_TRACE("into a second context");
      Replay(b.get(), rec, k);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, XmpStateTest, testing::ValuesIn(kModules),
                         [](const testing::TestParamInfo<ModuleCase>& info) {
                           return std::string(info.param.name);
                         });

// A state that is not for the context is refused, and the context plays on as if nothing
// had been asked of it.
TEST(XmpState, AStateForAnotherModuleOrSetUpIsRefusedAndChangesNothing) {
  const Bytes changing = ChangingModule();
  Bytes other = changing;
  other[20 + 31 * 30 + 2 + 128 + 4 + 32 * 16 + 8] = 0x01;  // one more note: another file
  Context c = Start(changing, "mod");
  Context twin = Start(changing, "mod");
  Context stranger = Start(other, "mod");
  Context fast = Start(changing, "mod", 44100);
  ASSERT_TRUE(c && twin && stranger && fast);
  Bytes out, twin_out, scratch;
  size_t next = 0, twin_next = 0, scratch_next = 0;
  Mix(c.get(), kSecond, kRecordChunks, &next, &out);
  Mix(twin.get(), kSecond, kRecordChunks, &twin_next, &twin_out);
  Mix(stranger.get(), 3 * kSecond, kReplayChunks, &scratch_next, &scratch);
  Mix(fast.get(), 3 * kSecond, kReplayChunks, &scratch_next, &scratch);

  const Bytes state = Save(c.get());
  Bytes truncated(state.begin(), state.end() - 1);
  Bytes damaged = state;
  damaged[8] ^= 1;  // the layout of the structures
  Bytes padded = state;
  padded.resize(state.size() + 16);
  const Bytes from_stranger = Save(stranger.get());
  const Bytes from_fast = Save(fast.get());

  EXPECT_EQ(xmp_load_state(c.get(), from_stranger.data(), from_stranger.size()), -XMP_ERROR_INVALID)
      << "another module";
  EXPECT_EQ(xmp_load_state(c.get(), from_fast.data(), from_fast.size()), -XMP_ERROR_INVALID)
      << "another rate";
  EXPECT_EQ(xmp_load_state(c.get(), truncated.data(), truncated.size()), -XMP_ERROR_INVALID);
  EXPECT_EQ(xmp_load_state(c.get(), damaged.data(), damaged.size()), -XMP_ERROR_INVALID);
  EXPECT_EQ(xmp_load_state(c.get(), nullptr, state.size()), -XMP_ERROR_INVALID);
  Bytes small(state.size() - 1);
  EXPECT_EQ(xmp_save_state(c.get(), small.data(), small.size()), -XMP_ERROR_INVALID);
  Mix(c.get(), 2 * kSecond, kRecordChunks, &next, &out);
  Mix(twin.get(), 2 * kSecond, kRecordChunks, &twin_next, &twin_out);
  EXPECT_EQ(FirstDifference(out, twin_out), "") << "a refused state changed the context";

  // A larger buffer holds the state as well.
  EXPECT_EQ(xmp_load_state(twin.get(), padded.data(), padded.size()), 0);

  // Without a playing player there is no state.
  xmp_end_player(c.get());
  EXPECT_EQ(xmp_state_size(c.get()), 0u);
  EXPECT_EQ(xmp_save_state(c.get(), small.data(), small.size()), -XMP_ERROR_STATE);
  EXPECT_EQ(xmp_load_state(c.get(), state.data(), state.size()), -XMP_ERROR_STATE);
}

// What a state of each of the show's modules costs: its size, checked against a bound
// that keeps states cheap to keep many of, and the time to save and load it, printed
// beside the time to mix a second (what a seek pays to run forward from a state).
TEST(XmpState, TheShowModulesStatesAreSmallAndQuick) {
  for (const char* file : {"kvmusic1.dat", "kvmusic2.dat", "kvmusic3.dat"}) {
    SCOPED_TRACE(file);
    const fs::path path = fs::path(VORTALO_SHOW_DIR) / file;
    if (!fs::exists(path)) GTEST_SKIP() << path << " is missing";
    Context c = Start(ReadFile(path), "mod");
    ASSERT_NE(c, nullptr);
    // The best of a few tries: the machine may be busy with other work.
    using Clock = std::chrono::steady_clock;
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    Bytes out;
    size_t next = 0;
    double mix_ms = 1e9;
    for (int second = 0; second < 10; ++second) {
      const auto t0 = Clock::now();
      Mix(c.get(), kSecond, kRecordChunks, &next, &out);
      mix_ms = std::min(mix_ms, ms(Clock::now() - t0));
    }
    Mix(c.get(), 1001, kRecordChunks, &next, &out);
    Bytes state = Save(c.get());
    EXPECT_LT(state.size(), 32u * 1024);

    constexpr int kBatches = 5, kTimes = 1000;
    double save_us = 1e9, load_us = 1e9;
    for (int batch = 0; batch < kBatches; ++batch) {
      const auto t0 = Clock::now();
      for (int i = 0; i < kTimes; ++i) xmp_save_state(c.get(), state.data(), state.size());
      const auto t1 = Clock::now();
      for (int i = 0; i < kTimes; ++i) xmp_load_state(c.get(), state.data(), state.size());
      const auto t2 = Clock::now();
      auto us = [](auto d) {
        return std::chrono::duration<double, std::micro>(d).count() / kTimes;
      };
      save_us = std::min(save_us, us(t1 - t0));
      load_us = std::min(load_us, us(t2 - t1));
    }
    std::printf(
        "[ xmp state ] %s: %zu bytes, save %.2f us, load %.2f us; a second mixed in %.2f ms\n",
        file, state.size(), save_us, load_us, mix_ms);
  }
}

}  // namespace
