// What a song source describes: instrument recipes, single-channel tracks, patterns that put
// tracks side by side, and the order in which the patterns play.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace modcompose {

// Rows in every pattern of a tracker module.
inline constexpr int kRows = 64;
// Notes C-1 .. B-3, the three octaves of the Amiga period table.
inline constexpr int kNoteCount = 36;
// A cell with no note.
inline constexpr int kNoNote = -1;

// A parse or build error; `line` is the 1-based line of the song source (0 when none applies).
class SongError : public std::runtime_error {
 public:
  SongError(int line, const std::string& message)
      : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + message : message),
        line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

enum class Wave { kSine, kTriangle, kSaw, kSquare, kNoise };
enum class FilterKind { kNone, kLowPass, kHighPass, kBandPass };

struct Oscillator {
  Wave wave = Wave::kSine;
  double ratio = 1.0;  // frequency as a multiple of the instrument's pitch
  double level = 1.0;
  int detune_cycles = 0;  // extra cycles per loop: a slow, seamless beat against the others
  double pulse_width = 0.5;
};

// How to synthesize one sample. Frequencies and times are what is heard when the sample is
// played at `base_note`.
struct Recipe {
  std::string name;
  int line = 0;
  int base_note = 12;     // C-2
  int volume = 64;        // default sample volume 0..64
  double pitch = 261.63;  // Hz of the tone at the base note
  std::vector<Oscillator> oscillators;
  double sweep_from = 0;  // start pitch of an exponential glide (one-shots), 0 = none
  double sweep_time = 0;
  double noise_level = 0;  // white noise from the instrument's own generator
  double noise_decay = 0;  // seconds (time constant), 0 = steady
  double attack = 0.002;
  double decay = 0.2;  // one-shot: time constant; looped: time to reach the sustain level
  double sustain = 0;
  double length = 0.5;  // one-shot length in seconds
  double loop = 0;      // looped: approximate loop length in seconds, 0 = one-shot
  FilterKind filter = FilterKind::kNone;
  double cutoff = 4000;
  double resonance = 0.7;
  double cutoff_from = 0;  // start cutoff of an exponential sweep, 0 = none
  double cutoff_time = 0;
  double drive = 0;   // tanh saturation gain, 0 = clean
  double gain = 1.0;  // level before the 8-bit conversion (peak 1.0 = full scale)
  uint32_t seed = 1;
};

// One row of one channel.
struct Cell {
  int note = kNoNote;  // 0 = C-1 .. 35 = B-3
  int instrument = 0;  // 1..31, 0 = none
  int effect = 0;      // command 0..15
  int param = 0;       // 0..255
  bool has_effect = false;
  bool operator==(const Cell&) const = default;
};

struct Track {
  std::string name;
  int line = 0;
  int volume = -1;         // Cxx given to notes that carry no effect, -1 = none
  int length = 0;          // rows as written, before repeating to fill the pattern
  std::vector<Cell> rows;  // always kRows long once parsed
};

// A track as a pattern uses it: transposed, delayed by rotation, with a volume for bare notes.
struct TrackUse {
  int track = -1;  // index into Song::tracks, -1 = silent channel
  int transpose = 0;
  int delay = 0;
  int volume = -1;     // -1 = the track's own
  int instrument = 0;  // plays every note with this instrument instead, 0 = as written
};

struct Pattern {
  std::string name;
  int line = 0;
  std::vector<TrackUse> channels;
};

struct Song {
  std::string title;
  int channels = 4;
  int speed = 6;
  int tempo = 125;
  std::vector<Recipe> instruments;  // instrument n is instruments[n - 1]
  std::vector<Track> tracks;
  std::vector<Pattern> patterns;
  std::vector<int> order;  // indices into patterns
};

// The 36 Amiga periods for finetune 0, C-1 (856) to B-3 (113).
extern const uint16_t kPeriods[kNoteCount];

// Reads a song source; throws SongError naming the line of the first fault.
Song ParseSong(const std::string& text);

// "C-1" -> 0, "C#2" -> 13, "B-3" -> 35; -1 when the text is no note in range.
int NoteFromName(const std::string& text);
std::string NoteName(int note);

}  // namespace modcompose
