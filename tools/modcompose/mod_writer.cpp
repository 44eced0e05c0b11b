/*
 * Turns a parsed Song into the bytes of a module file. ComposeModule synthesizes one sample per
 * instrument and hands the samples to WriteModule. WriteModule validates the counts, fills the
 * fixed header (title, sample headers, order table and signature), then appends each played
 * pattern once and finally the raw sample data. RenderPattern expands each channel's track use
 * into cells and puts speed and tempo into the pattern that opens the order list. PlayingSeconds
 * replays those rendered cells to time one pass.
 */
#include "tools/modcompose/mod_writer.h"

#include <algorithm>
#include <map>

namespace modcompose {

namespace {

// Stores the low 16 bits of value high byte first, e.g. 0x1234 becomes 0x12, 0x34; out must
// already reach at+1, which holds inside the preallocated header.
void PutWord(std::vector<uint8_t>& out, size_t at, int value) {
  out[at] = static_cast<uint8_t>(value >> 8);  // big-endian, as the Amiga stores it
  out[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

// Any count other than 4 or 6 gets the 8-channel tag, so WriteModule checks the channel count
// before calling this.
const char* Signature(int channels) {
  switch (channels) {
    case 4:
      return "M.K.";
    case 6:
      return "6CHN";
    default:
      return "8CHN";
  }
}

}  // namespace

// Row r of a channel reads track row (r - delay + 64) % 64, so with delay 2 row 0 shows track row
// 62 and row 2 shows track row 0. Notes get the transpose and the instrument override. A note with
// no effect of its own gets Cxx with the use's volume, or else the track's, when one of them is
// set.
std::vector<std::vector<Cell>> RenderPattern(const Song& song, int pattern) {
  const Pattern& p = song.patterns.at(pattern);
  std::vector<std::vector<Cell>> rows(kRows, std::vector<Cell>(song.channels));
  for (int channel = 0; channel < song.channels; ++channel) {
    const TrackUse& use = p.channels[channel];
    if (use.track < 0) continue;
    const Track& track = song.tracks[use.track];
    int volume = use.volume >= 0 ? use.volume : track.volume;
    for (int row = 0; row < kRows; ++row) {
      Cell cell = track.rows[(row - use.delay + kRows) % kRows];
      if (cell.note != kNoNote) {
        cell.note += use.transpose;
        if (use.instrument > 0) cell.instrument = use.instrument;
        if (!cell.has_effect && volume >= 0) {
          cell.effect = 0xC;
          cell.param = volume;
          cell.has_effect = true;
        }
      }
      rows[row][channel] = cell;
    }
  }
  // The stored pattern is shared, so every later play of this same pattern in the order list
  // carries these commands as well.
  if (!song.order.empty() && song.order[0] == pattern) {
    // Speed and tempo go into free effect slots of the first row, so the song (re)starts at its
    // own pace whatever a previous loop left behind.
    const int wanted[2][2] = {{0xF, song.speed}, {0xF, song.tempo}};
    int next = 0;
    // Free slots are taken from the last channel backwards, speed first: with 4 channels and
    // channel 3 busy, channel 2 gets F with the speed and channel 1 gets F with the tempo.
    for (int channel = song.channels - 1; channel >= 0 && next < 2; --channel) {
      Cell& cell = rows[0][channel];
      if (cell.has_effect) continue;
      cell.effect = wanted[next][0];
      cell.param = wanted[next][1];
      cell.has_effect = true;
      ++next;
    }
    if (next < 2) {
      throw SongError(p.line, "pattern '" + p.name +
                                  "' starts the song but has no two free effects on row 0 "
                                  "for speed and tempo");
    }
  }
  return rows;
}

// Starts from speed 6 and tempo 125 and applies Fxx as the format does: 0 is ignored, values below
// 0x20 set the speed and higher ones set the tempo. Each row adds speed * 2.5 / tempo seconds,
// e.g. 6 * 2.5 / 125 = 0.12 s, so a 64-row pattern lasts 7.68 s. Every pattern counts its full 64
// rows.
double PlayingSeconds(const Song& song) {
  int speed = 6, tempo = 125;
  double seconds = 0;
  for (int pattern : song.order) {
    for (const std::vector<Cell>& row : RenderPattern(song, pattern)) {
      for (const Cell& cell : row) {
        if (!cell.has_effect || cell.effect != 0xF || cell.param == 0) continue;
        if (cell.param < 0x20) {
          speed = cell.param;
        } else {
          tempo = cell.param;
        }
      }
      seconds += speed * 2.5 / tempo;
    }
  }
  return seconds;
}

std::vector<uint8_t> WriteModule(const Song& song, const std::vector<Sample>& samples) {
  if (samples.size() > 31) throw SongError(0, "more than 31 samples");
  if (song.order.empty() || song.order.size() > 128) throw SongError(0, "order list needs 1..128");
  if (song.channels != 4 && song.channels != 6 && song.channels != 8) {
    throw SongError(0, "channels must be 4, 6 or 8");
  }

  // Patterns are stored in the order they are first played; unused ones are left out.
  std::map<int, int> stored;
  // sequence lists the distinct patterns in first-play order, and stored maps a song pattern index
  // to its slot in sequence. Order 3 1 3 2 gives sequence 3 1 2 and order bytes 0 1 0 2.
  std::vector<int> sequence;
  for (int pattern : song.order) {
    if (stored.emplace(pattern, static_cast<int>(sequence.size())).second) {
      sequence.push_back(pattern);
    }
  }
  if (sequence.size() > kMaxPatterns) throw SongError(0, "more than 64 different patterns played");

  // The header is zero-filled up to the first pattern, so name padding, unused sample slots and
  // unused order entries stay zero.
  std::vector<uint8_t> out(kPatternOffset, 0);
  std::string title = song.title.substr(0, 20);
  std::copy(title.begin(), title.end(), out.begin());
  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    // Lengths are stored in 16-bit words, so odd sizes and sizes above kMaxSampleBytes cannot be
    // represented.
    if (s.data.size() % 2 != 0 || s.data.size() > kMaxSampleBytes) {
      throw SongError(0, "sample '" + s.name + "' has a length the format cannot hold");
    }
    size_t at = kSampleHeaderOffset + i * kSampleHeaderSize;
    std::string name = s.name.substr(0, 22);
    std::copy(name.begin(), name.end(), out.begin() + at);
    PutWord(out, at + 22, static_cast<int>(s.data.size() / 2));
    out[at + 24] = 0;  // finetune
    out[at + 25] = static_cast<uint8_t>(std::clamp(s.volume, 0, 64));
    // Loop start and loop length are byte counts halved to words.
    if (s.loop_length > 0) {
      PutWord(out, at + 26, s.loop_start / 2);
      PutWord(out, at + 28, s.loop_length / 2);
    } else {
      PutWord(out, at + 28, 1);  // a one-word loop means "no loop"
    }
  }
  out[kSongLengthOffset] = static_cast<uint8_t>(song.order.size());
  out[kSongLengthOffset + 1] = 127;
  for (size_t i = 0; i < song.order.size(); ++i) {
    // Order bytes hold slots in sequence, not the song's own pattern indices.
    out[kOrderOffset + i] = static_cast<uint8_t>(stored[song.order[i]]);
  }
  std::copy_n(Signature(song.channels), 4, out.begin() + kSignatureOffset);

  for (int pattern : sequence) {
    for (const std::vector<Cell>& row : RenderPattern(song, pattern)) {
      for (const Cell& cell : row) {
        // Each cell packs into four bytes: instrument high nibble with period top bits, period low
        // byte, instrument low nibble with effect, then param. Instrument 0x12, period 428
        // (0x1AC), effect C, param 0x20 gives 0x11 0xAC 0x2C 0x20.
        int period = cell.note == kNoNote ? 0 : kPeriods[cell.note];
        int instrument = cell.note == kNoNote ? 0 : cell.instrument;
        out.push_back(static_cast<uint8_t>((instrument & 0xF0) | (period >> 8)));
        out.push_back(static_cast<uint8_t>(period & 0xFF));
        out.push_back(static_cast<uint8_t>(((instrument & 0x0F) << 4) | (cell.effect & 0xF)));
        out.push_back(static_cast<uint8_t>(cell.param));
      }
    }
  }
  // Sample data follows the patterns in instrument order, and each signed byte is written as its
  // two's-complement bit pattern.
  for (const Sample& s : samples) {
    for (int8_t value : s.data) out.push_back(static_cast<uint8_t>(value));
  }
  return out;
}

// Samples are built in the order of song.instruments, so instrument number n in a cell selects
// sample n.
std::vector<uint8_t> ComposeModule(const Song& song) {
  std::vector<Sample> samples;
  for (const Recipe& recipe : song.instruments) samples.push_back(Synthesize(recipe));
  return WriteModule(song, samples);
}

}  // namespace modcompose
