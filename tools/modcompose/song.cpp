// The song-source reader. The format is line based; ';' starts a comment.
//
//   title Name of the song           channels 4|6|8     speed 1..31     tempo 32..255
//   instrument NAME                  followed by indented "key values" lines (see ReadRecipeLine)
//   track NAME [inst=I] [step=N] [vol=V]
//                                    followed by indented lines of row tokens (inst: the
//                                    instrument of bare notes, step: rows a token lasts,
//                                    vol: Cxx for notes that carry no other effect):
//       C-2  C#2@lead  D-2/037  kick  kick/C20  .  ./A04  ^  C-2:6  E-2/037=16  ./A01*3
//     (a note, optionally with its instrument and one effect of three hex digits; a bare
//      instrument name plays that instrument at its base note; '.' an empty row; '^' cuts the
//      note with C00; ':N' lets a token last N rows instead of the track's step, '=N' the
//      same with its effect repeated on every one of those rows; '*N' repeats the token N
//      times; '&name+N' copies the rows of an earlier track, transposed). A track shorter than 64
//      rows repeats to fill a pattern; a pattern can only use it when its length divides 64.
//   pattern NAME = T1 T2 ...         one track per channel; '-' for silence; each track may
//                                    carry +N/-N (transpose), >N (delay in rows), ~V (volume),
//                                    @I (another instrument for all its notes)
//   section NAME = P1 P2*2 ...       a named run of patterns or sections
//   order S1 P3 ...                  appends to the order list
#include "tools/modcompose/song.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

namespace modcompose {

// Periods for note numbers 0 (C-1) through the end of B-3. WriteModule indexes this table with
// every stored note, which is why each transpose is checked to stay inside it.
const uint16_t kPeriods[kNoteCount] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // C-1 .. B-1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // C-2 .. B-2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // C-3 .. B-3
};

namespace {

// Semitone prefixes 0..11, in the order shared by NoteFromName and NoteName.
const char* const kNoteLetters[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                      "F#", "G-", "G#", "A-", "A#", "B-"};

// Everything from the first ';' on is dropped, including inside a title.
std::string StripComment(const std::string& line) {
  size_t at = line.find(';');
  return at == std::string::npos ? line : line.substr(0, at);
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// A name must start with a lowercase letter and contain only lowercase letters, digits and '_', so
// tokens like "C-2", "." or "^" are never names.
bool IsName(const std::string& text) {
  if (text.empty() || !std::islower(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text) {
    if (!std::islower(static_cast<unsigned char>(c)) &&
        !std::isdigit(static_cast<unsigned char>(c)) && c != '_') {
      return false;
    }
  }
  return true;
}

double Number(int line, const std::string& text, double low, double high) {
  size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) throw SongError(line, "not a number: '" + text + "'");
  if (value < low || value > high) {
    std::ostringstream message;
    message << "value " << text << " out of range " << low << ".." << high;
    throw SongError(line, message.str());
  }
  return value;
}

// The range is checked on the parsed double first, and then fractional values such as "2.5" are
// refused.
int Integer(int line, const std::string& text, int low, int high) {
  double value = Number(line, text, low, high);
  if (value != static_cast<int>(value)) throw SongError(line, "not a whole number: '" + text + "'");
  return static_cast<int>(value);
}

// Holds the parse state of one song. The name maps resolve later references: instrument numbers
// are 1-based as in cells, while track and pattern indices are 0-based into song's vectors. The
// open block decides where indented lines go.
struct Reader {
  Song song;
  std::map<std::string, int> instruments;  // name -> 1..31
  std::map<std::string, int> tracks;
  std::map<std::string, int> patterns;
  std::map<std::string, std::vector<int>> sections;
  // A single namespace covers instruments, tracks, patterns and sections, so a track cannot reuse
  // an instrument's name.
  std::map<std::string, int> defined;  // every name -> line, to refuse duplicates
  // Set by the first pattern, because each pattern's channel count is checked against
  // song.channels when it is read.
  bool channels_fixed = false;

  // The open block: an instrument or a track collecting indented lines.
  enum class Block { kNone, kInstrument, kTrack } block = Block::kNone;
  // Instrument number for bare notes in the open track, where 0 means none; StartTrack resets it.
  int track_instrument = 0;
  int track_step = 1;
  // Rows of the open track as written, at most 64, before CloseBlock repeats them.
  std::vector<Cell> pending_rows;

  void Define(int line, const std::string& name) {
    if (!IsName(name)) throw SongError(line, "bad name '" + name + "' (use a-z, 0-9, _)");
    auto found = defined.find(name);
    if (found != defined.end()) {
      throw SongError(line,
                      "'" + name + "' already defined on line " + std::to_string(found->second));
    }
    defined[name] = line;
  }

  int InstrumentNumber(int line, const std::string& name) {
    auto found = instruments.find(name);
    if (found == instruments.end()) throw SongError(line, "unknown instrument '" + name + "'");
    return found->second;
  }

  // Called before every unindented directive and once at the end of input. A track keeps its
  // written length as track.length and its rows repeat cyclically up to 64, e.g. 16 rows become
  // four copies. An instrument must have an oscillator or a positive noise level.
  void CloseBlock() {
    if (block == Block::kTrack) {
      Track& track = song.tracks.back();
      int count = static_cast<int>(pending_rows.size());
      if (count == 0) throw SongError(track.line, "track '" + track.name + "' has no rows");
      track.length = count;
      for (int row = 0; row < kRows; ++row) track.rows.push_back(pending_rows[row % count]);
      pending_rows.clear();
    }
    if (block == Block::kInstrument) {
      const Recipe& recipe = song.instruments.back();
      if (recipe.oscillators.empty() && recipe.noise_level <= 0) {
        throw SongError(recipe.line, "instrument '" + recipe.name + "' makes no sound");
      }
    }
    block = Block::kNone;
  }

  // Instrument settings (Hz and seconds as heard at the base note):
  //   base NOTE            the note at which the sample plays at its own rate (default C-2)
  //   pitch HZ             the tone's frequency at the base note
  //   osc WAVE RATIO LEVEL [DETUNE] [WIDTH]   sine, triangle, saw, square or noise (held for a
  //                        cycle); DETUNE adds whole cycles per loop for a slow beat
  //   noise LEVEL [DECAY]  white noise;  sweep FROM TIME  exponential pitch glide to `pitch`
  //   env ATTACK DECAY SUSTAIN;  length SECONDS (one-shot);  loop SECONDS (looped sustain)
  //   filter lp|hp|bp CUTOFF [RESONANCE];  fsweep FROM TIME  cutoff glide
  //   drive GAIN;  gain PEAK (0..1);  volume 0..64;  seed N
  void ReadRecipeLine(int line, const std::vector<std::string>& w) {
    // Settings apply to the last instrument defined, and a repeated key overwrites the earlier
    // value, except osc, which adds another oscillator.
    Recipe& r = song.instruments.back();
    const std::string& key = w[0];
    // need counts the values after the key, so need(3, 5) accepts "osc saw 1 0.5" up to "osc saw 1
    // 0.5 2 0.3".
    auto need = [&](size_t low, size_t high) {
      if (w.size() - 1 < low || w.size() - 1 > high) {
        throw SongError(line, "'" + key + "' takes " + std::to_string(low) +
                                  (high > low ? ".." + std::to_string(high) : "") + " values");
      }
    };
    if (key == "base") {
      need(1, 1);
      r.base_note = NoteFromName(w[1]);
      if (r.base_note < 0) throw SongError(line, "bad note '" + w[1] + "'");
    } else if (key == "volume") {
      need(1, 1);
      r.volume = Integer(line, w[1], 0, 64);
    } else if (key == "pitch") {
      need(1, 1);
      r.pitch = Number(line, w[1], 10, 8000);
    } else if (key == "osc") {
      need(3, 5);
      Oscillator osc;
      static const std::map<std::string, Wave> kWaves = {{"sine", Wave::kSine},
                                                         {"triangle", Wave::kTriangle},
                                                         {"saw", Wave::kSaw},
                                                         {"square", Wave::kSquare},
                                                         {"noise", Wave::kNoise}};
      auto wave = kWaves.find(w[1]);
      if (wave == kWaves.end()) throw SongError(line, "unknown wave '" + w[1] + "'");
      osc.wave = wave->second;
      osc.ratio = Number(line, w[2], 0.125, 16);
      osc.level = Number(line, w[3], 0, 4);
      // Detune and pulse width are positional, so giving a width requires a detune before it.
      if (w.size() > 4) osc.detune_cycles = Integer(line, w[4], -64, 64);
      if (w.size() > 5) osc.pulse_width = Number(line, w[5], 0.05, 0.95);
      r.oscillators.push_back(osc);
    } else if (key == "sweep") {
      need(2, 2);
      r.sweep_from = Number(line, w[1], 10, 8000);
      r.sweep_time = Number(line, w[2], 0.0001, 10);
    } else if (key == "noise") {
      need(1, 2);
      r.noise_level = Number(line, w[1], 0, 4);
      if (w.size() > 2) r.noise_decay = Number(line, w[2], 0, 10);
    } else if (key == "env") {
      need(3, 3);
      r.attack = Number(line, w[1], 0, 5);
      r.decay = Number(line, w[2], 0.001, 10);
      r.sustain = Number(line, w[3], 0, 1);
    } else if (key == "length") {
      need(1, 1);
      r.length = Number(line, w[1], 0.001, 8);
    } else if (key == "loop") {
      need(1, 1);
      r.loop = Number(line, w[1], 0.001, 4);
    } else if (key == "filter") {
      need(2, 3);
      if (w[1] == "lp") {
        r.filter = FilterKind::kLowPass;
      } else if (w[1] == "hp") {
        r.filter = FilterKind::kHighPass;
      } else if (w[1] == "bp") {
        r.filter = FilterKind::kBandPass;
      } else {
        throw SongError(line, "unknown filter '" + w[1] + "' (lp, hp, bp)");
      }
      r.cutoff = Number(line, w[2], 10, 20000);
      if (w.size() > 3) r.resonance = Number(line, w[3], 0.5, 20);
    } else if (key == "fsweep") {
      need(2, 2);
      r.cutoff_from = Number(line, w[1], 10, 20000);
      r.cutoff_time = Number(line, w[2], 0.0001, 10);
    } else if (key == "drive") {
      need(1, 1);
      r.drive = Number(line, w[1], 0, 50);
    } else if (key == "gain") {
      need(1, 1);
      r.gain = Number(line, w[1], 0, 1);
    } else if (key == "seed") {
      need(1, 1);
      // Replaces the default seed assigned on the instrument line.
      r.seed = static_cast<uint32_t>(Integer(line, w[1], 1, 1 << 30));
    } else {
      throw SongError(line, "unknown instrument setting '" + key + "'");
    }
  }

  // "&name+N": the rows of an earlier track, transposed.
  void IncludeTrack(int line, const std::string& token) {
    // The sign search starts after '&', so "&bass+12" yields name "bass" with +12, and "&bass" has
    // no transpose; names cannot contain '+' or '-'.
    size_t sign = token.find_first_of("+-", 1);
    std::string name = token.substr(1, sign == std::string::npos ? std::string::npos : sign - 1);
    auto found = tracks.find(name);
    // The open track is the last one in song.tracks, and its rows are still pending, so including
    // it is refused.
    if (found == tracks.end() || found->second == static_cast<int>(song.tracks.size()) - 1) {
      throw SongError(line, "unknown track '" + name + "'");
    }
    int transpose = 0;
    if (sign != std::string::npos) {
      // Only the magnitude is parsed, capped at kNoteCount-1; the per-note check below rejects any
      // result outside the table.
      transpose = Integer(line, token.substr(sign + 1), 0, kNoteCount - 1);
      if (token[sign] == '-') transpose = -transpose;
    }
    const Track& source = song.tracks[found->second];
    // Copies only the source's written length, not its 64-row repetition.
    for (int row = 0; row < source.length; ++row) {
      Cell cell = source.rows[row];
      if (cell.note != kNoNote) {
        cell.note += transpose;
        if (cell.note < 0 || cell.note >= kNoteCount) {
          throw SongError(line, "'" + token + "' moves a note out of C-1 .. B-3");
        }
      }
      pending_rows.push_back(cell);
    }
    if (pending_rows.size() > kRows) throw SongError(line, "track longer than 64 rows");
  }

  // One row token; see the comment at the top of the file.
  void ReadToken(int line, std::string token) {
    // Suffixes are peeled from the end: '*N', then ':N' or '=N', then '/EEE', then '@inst'.
    // "E-2/037=16" becomes E-2 with effect 0 and param 0x37, lasting 16 rows with 037 also on rows
    // 2..16.
    if (token[0] == '&') return IncludeTrack(line, token);
    int times = 1;
    size_t star = token.rfind('*');
    if (star != std::string::npos) {
      // N must lie in 1..64.
      times = Integer(line, token.substr(star + 1), 1, kRows);
      token = token.substr(0, star);
    }
    int rows = track_step;
    bool hold_effect = false;
    // Without ':' or '=' the token lasts the track's step.
    size_t colon = token.find_last_of(":=");
    if (colon != std::string::npos) {
      hold_effect = token[colon] == '=';
      rows = Integer(line, token.substr(colon + 1), 1, kRows);
      token = token.substr(0, colon);
    }
    Cell cell;
    size_t slash = token.find('/');
    if (slash != std::string::npos) {
      std::string effect = token.substr(slash + 1);
      token = token.substr(0, slash);
      if (effect.size() != 3 || !std::all_of(effect.begin(), effect.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
          })) {
        throw SongError(line, "effect '" + effect + "' needs three hex digits");
      }
      // Three hex digits split into the effect nibble and the parameter byte, e.g. "A04" gives
      // effect 0xA and param 0x04.
      int value = std::stoi(effect, nullptr, 16);
      cell.effect = value >> 8;
      cell.param = value & 0xFF;
      cell.has_effect = true;
    }
    std::string instrument;
    size_t at = token.find('@');
    if (at != std::string::npos) {
      instrument = token.substr(at + 1);
      token = token.substr(0, at);
    }
    if (token == "^") {
      // '^' already is C00, so it cannot take another effect.
      if (cell.has_effect) throw SongError(line, "'^' already is the effect C00");
      cell.effect = 0xC;
      cell.param = 0;
      cell.has_effect = true;
    } else if (token == "." || token.empty()) {
      if (token.empty() && !cell.has_effect) throw SongError(line, "empty token");
    } else if (int note = NoteFromName(token); note >= 0) {
      cell.note = note;
      // An explicit @instrument overrides the track's inst=, and with neither the note is refused.
      cell.instrument = instrument.empty() ? track_instrument : InstrumentNumber(line, instrument);
      if (cell.instrument == 0) throw SongError(line, "note " + token + " has no instrument");
    } else if (IsName(token) && instruments.count(token)) {
      if (!instrument.empty())
        throw SongError(line, "'" + token + "' already names the instrument");
      cell.instrument = instruments[token];
      cell.note = song.instruments[cell.instrument - 1].base_note;
    } else if (token.size() == 3 && (token[1] == '-' || token[1] == '#')) {
      throw SongError(line, "bad note '" + token + "' (C-1 .. B-3)");
    } else {
      throw SongError(line, "unknown instrument '" + token + "'");
    }
    // "@inst" on '.' or '^' is refused because there is no note to carry it.
    if (!instrument.empty() && cell.note == kNoNote) {
      throw SongError(line, "instrument without a note in '" + token + "'");
    }
    // Each repetition adds the token's row and then rows-1 fillers, which are empty or carry the
    // same effect under '='. "C-2:4*2" adds C-2, three empty rows, C-2, three empty rows; with
    // step=2 a plain "C-2" adds two rows.
    for (int time = 0; time < times; ++time) {
      pending_rows.push_back(cell);
      Cell rest;
      if (hold_effect) {
        if (!cell.has_effect) throw SongError(line, "'=' needs an effect to hold");
        rest.effect = cell.effect;
        rest.param = cell.param;
        rest.has_effect = true;
      }
      for (int i = 1; i < rows; ++i) pending_rows.push_back(rest);
    }
    // Checked after the whole token has been expanded, so the error names the line whose token
    // crosses 64 rows.
    if (pending_rows.size() > kRows) throw SongError(line, "track longer than 64 rows");
  }

  // Settings are key=value words after the name, and inst and step last only until the next track.
  void StartTrack(int line, const std::vector<std::string>& w) {
    if (w.size() < 2) throw SongError(line, "track needs a name");
    Define(line, w[1]);
    Track track;
    track.name = w[1];
    track.line = line;
    track_instrument = 0;
    track_step = 1;
    for (size_t i = 2; i < w.size(); ++i) {
      size_t eq = w[i].find('=');
      if (eq == std::string::npos) throw SongError(line, "expected key=value, got '" + w[i] + "'");
      std::string key = w[i].substr(0, eq);
      std::string value = w[i].substr(eq + 1);
      if (key == "inst") {
        track_instrument = InstrumentNumber(line, value);
      } else if (key == "step") {
        track_step = Integer(line, value, 1, kRows);
      } else if (key == "vol") {
        track.volume = Integer(line, value, 0, 64);
      } else {
        throw SongError(line, "unknown track setting '" + key + "'");
      }
    }
    song.tracks.push_back(track);
    // Recorded after push_back, so the index is the new track's position; IncludeTrack relies on
    // this to detect self-reference.
    tracks[track.name] = static_cast<int>(song.tracks.size()) - 1;
    block = Block::kTrack;
  }

  // Reads a track name followed by suffixes in any order: +N/-N transpose, >N delay, ~V volume and
  // @inst. "bass+12>2~40" gives transpose 12, a 2-row delay and volume 40; "-" returns a default
  // TrackUse.
  TrackUse ReadTrackUse(int line, const std::string& spec) {
    TrackUse use;
    if (spec == "-") return use;
    size_t end = 0;
    while (end < spec.size() && std::string("+->~@").find(spec[end]) == std::string::npos) ++end;
    std::string name = spec.substr(0, end);
    auto found = tracks.find(name);
    if (found == tracks.end()) throw SongError(line, "unknown track '" + name + "'");
    use.track = found->second;
    const Track& track = song.tracks[use.track];
    // A track repeated up to 64 rows lines up only when its length divides 64: 16 or 32 work, but
    // 24 would restart mid-track at row 48.
    if (kRows % track.length != 0) {
      throw SongError(line, "track '" + name + "' has " + std::to_string(track.length) +
                                " rows; a pattern needs 64 or a divisor of 64");
    }
    while (end < spec.size()) {
      char kind = spec[end];
      size_t next = end + 1;
      if (kind == '@') {
        // The instrument name runs up to the next suffix character.
        while (next < spec.size() && std::string("+->~").find(spec[next]) == std::string::npos) {
          ++next;
        }
        use.instrument = InstrumentNumber(line, spec.substr(end + 1, next - end - 1));
        end = next;
        continue;
      }
      while (next < spec.size() && std::isdigit(static_cast<unsigned char>(spec[next]))) ++next;
      std::string digits = spec.substr(end + 1, next - end - 1);
      if (digits.empty())
        throw SongError(line,
                        "missing number after '" + std::string(1, kind) + "' in '" + spec + "'");
      int value = std::stoi(digits);
      if (kind == '+' || kind == '-') {
        use.transpose = kind == '+' ? value : -value;
        // A repeated suffix overwrites the earlier one, so "+3+5" ends with transpose 5.
        if (value > 35) throw SongError(line, "transpose out of range in '" + spec + "'");
      } else if (kind == '>') {
        use.delay = Integer(line, digits, 0, kRows - 1);
      } else {
        use.volume = Integer(line, digits, 0, 64);
      }
      end = next;
    }
    // Every transposed note must stay inside the period table.
    for (const Cell& cell : song.tracks[use.track].rows) {
      if (cell.note == kNoNote) continue;
      int note = cell.note + use.transpose;
      if (note < 0 || note >= kNoteCount) {
        throw SongError(line, "'" + spec + "' moves " + NoteName(cell.note) + " out of C-1 .. B-3");
      }
    }
    return use;
  }

  // Pattern or section names, each optionally "*N".
  std::vector<int> ReadRun(int line, const std::vector<std::string>& items) {
    std::vector<int> run;
    for (const std::string& item : items) {
      std::string name = item;
      int times = 1;
      size_t star = item.find('*');
      if (star != std::string::npos) {
        name = item.substr(0, star);
        times = Integer(line, item.substr(star + 1), 1, 128);
      }
      std::vector<int> one;
      if (auto p = patterns.find(name); p != patterns.end()) {
        one.push_back(p->second);
      } else if (auto s = sections.find(name); s != sections.end()) {
        one = s->second;
      } else {
        throw SongError(line, "unknown pattern or section '" + name + "'");
      }
      for (int i = 0; i < times; ++i) run.insert(run.end(), one.begin(), one.end());
    }
    return run;
  }

  // A line whose text starts with whitespace continues the open block, and any other non-empty
  // line closes it first. Blank and comment-only lines return early, so they do not end a track.
  void ReadLine(int line, const std::string& raw) {
    std::string text = StripComment(raw);
    std::vector<std::string> w = Words(text);
    if (w.empty()) return;
    bool indented = std::isspace(static_cast<unsigned char>(text[0]));
    if (indented) {
      if (block == Block::kInstrument) {
        ReadRecipeLine(line, w);
      } else if (block == Block::kTrack) {
        for (const std::string& token : w) {
          // '|' only separates rows visually and adds none.
          if (token != "|") ReadToken(line, token);
        }
      } else {
        throw SongError(line, "indented line outside an instrument or track");
      }
      return;
    }
    CloseBlock();
    const std::string& key = w[0];
    if (key == "title") {
      // Takes the raw text after "title" rather than the split words, so inner spaces survive;
      // surrounding blanks, quotes and a trailing CR are trimmed.
      std::string title = text.substr(text.find("title") + 5);
      size_t first = title.find_first_not_of(" \t\"");
      size_t last = title.find_last_not_of(" \t\"\r");
      song.title = first == std::string::npos ? "" : title.substr(first, last - first + 1);
      if (song.title.size() > 20) throw SongError(line, "title longer than 20 characters");
    } else if (key == "channels" || key == "speed" || key == "tempo") {
      if (w.size() != 2) throw SongError(line, "'" + key + "' takes one value");
      if (key == "channels") {
        if (channels_fixed) throw SongError(line, "channels must come before the patterns");
        song.channels = Integer(line, w[1], 4, 8);
        // The range 4..8 plus evenness leaves exactly 4, 6 and 8.
        if (song.channels % 2 != 0) throw SongError(line, "channels must be 4, 6 or 8");
      } else if (key == "speed") {
        song.speed = Integer(line, w[1], 1, 31);
      } else {
        song.tempo = Integer(line, w[1], 32, 255);
      }
    } else if (key == "instrument") {
      if (w.size() != 2) throw SongError(line, "instrument needs one name");
      Define(line, w[1]);
      if (song.instruments.size() == 31) throw SongError(line, "more than 31 instruments");
      Recipe recipe;
      recipe.name = w[1];
      recipe.line = line;
      // The default seed differs for each instrument, being derived from its zero-based position.
      recipe.seed = static_cast<uint32_t>(song.instruments.size()) * 7919u + 1u;
      song.instruments.push_back(recipe);
      // The stored number is the 1-based position, matching cell instrument numbers and the sample
      // order in ComposeModule.
      instruments[w[1]] = static_cast<int>(song.instruments.size());
      block = Block::kInstrument;
    } else if (key == "track") {
      StartTrack(line, w);
    } else if (key == "pattern") {
      if (w.size() < 3 || w[2] != "=") throw SongError(line, "expected: pattern NAME = TRACKS");
      Define(line, w[1]);
      channels_fixed = true;
      Pattern pattern;
      pattern.name = w[1];
      pattern.line = line;
      for (size_t i = 3; i < w.size(); ++i) pattern.channels.push_back(ReadTrackUse(line, w[i]));
      if (static_cast<int>(pattern.channels.size()) != song.channels) {
        throw SongError(line, "pattern '" + w[1] + "' has " +
                                  std::to_string(pattern.channels.size()) + " channels, not " +
                                  std::to_string(song.channels));
      }
      song.patterns.push_back(pattern);
      patterns[w[1]] = static_cast<int>(song.patterns.size()) - 1;
    } else if (key == "section") {
      if (w.size() < 4 || w[2] != "=") throw SongError(line, "expected: section NAME = PATTERNS");
      Define(line, w[1]);
      // Sections are expanded when defined, so they hold plain pattern indices.
      sections[w[1]] = ReadRun(line, std::vector<std::string>(w.begin() + 3, w.end()));
    } else if (key == "order") {
      std::vector<int> run = ReadRun(line, std::vector<std::string>(w.begin() + 1, w.end()));
      song.order.insert(song.order.end(), run.begin(), run.end());
      // Order lines accumulate, and the same limit of 128 is checked again by WriteModule.
      if (song.order.size() > 128) throw SongError(line, "order list longer than 128");
    } else {
      throw SongError(line, "unknown directive '" + key + "'");
    }
  }
};

}  // namespace

// Exactly three characters are needed: a kNoteLetters prefix and an octave 1..3. The result is
// (octave-1)*12 + semitone, so "D#2" gives 12 + 3 = 15; lowercase letters or other octaves give
// -1.
int NoteFromName(const std::string& text) {
  if (text.size() != 3 || text[2] < '1' || text[2] > '3') return -1;
  for (int i = 0; i < 12; ++i) {
    if (text.compare(0, 2, kNoteLetters[i]) == 0) return (text[2] - '1') * 12 + i;
  }
  return -1;
}

// Inverse of NoteFromName within the table, e.g. 15 gives "D#2".
std::string NoteName(int note) {
  if (note < 0 || note >= kNoteCount) return "???";
  return std::string(kNoteLetters[note % 12]) + static_cast<char>('1' + note / 12);
}

// Lines are numbered from 1 for error messages. The final CloseBlock finishes a block still open
// at the end, and the emptiness checks report the last line number.
Song ParseSong(const std::string& text) {
  Reader reader;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) reader.ReadLine(++number, line);
  reader.CloseBlock();
  if (reader.song.order.empty()) throw SongError(number, "the song has no order list");
  if (reader.song.instruments.empty()) throw SongError(number, "the song has no instruments");
  return reader.song;
}

}  // namespace modcompose
