// The music composer: song-source reader, sample synthesis and the tracker-module layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/modcompose/mod_writer.h"
#include "tools/modcompose/song.h"
#include "tools/modcompose/synth.h"

namespace {

using namespace modcompose;

// Reads a big-endian 16-bit word, the order the module stores lengths and periods in: 0x01, 0xAC
// gives 428.
int Word(const std::vector<uint8_t>& bytes, size_t at) { return bytes[at] << 8 | bytes[at + 1]; }

// Two instruments (one looped, one one-shot), two patterns, played A B A.
const char kSmallSong[] = R"(title small song
channels 4
speed 5
tempo 140
instrument tone
  pitch 261.63
  osc saw 1 1
  env 0.001 0.01 0.5
  loop 0.05
  volume 40
instrument tick
  base A-3
  noise 1 0.01
  length 0.02
track melody inst=tone step=4
  C-2 E-2/037 G-2 B-3
track beat
  tick:2
pattern a = melody beat - -
pattern b = - beat+2 melody>1~20 melody@tick
order a b a
)";

// Parses a fresh copy each time, so no test can change another's song.
Song SmallSong() { return ParseSong(kSmallSong); }

// Note numbers count semitones from C-1 = 0, so C#3 is 24 + 1 = 25, and names map to numbers and
// back. Only C-1 .. B-3 in the form letter, '-' or '#', digit is accepted. Octaves 0 and 4, H,
// lower case, flats and wrong lengths give -1.
TEST(ModComposeNotes, PeriodTableAndNoteNames) {
  struct Case {
    const char* name;
    int note;
    int period;
  };
  const Case cases[] = {{"C-1", 0, 856},  {"A-1", 9, 508},  {"C-2", 12, 428},
                        {"A-2", 21, 254}, {"C#3", 25, 202}, {"B-3", 35, 113}};
  for (const Case& c : cases) {
    EXPECT_EQ(NoteFromName(c.name), c.note) << c.name;
    EXPECT_EQ(kPeriods[c.note], c.period) << c.name;
    EXPECT_EQ(NoteName(c.note), c.name);
  }
  for (int note = 12; note < kNoteCount; ++note) {
    // An octave up halves the period, within the rounding of the written-out table.
    EXPECT_NEAR(kPeriods[note] * 2, kPeriods[note - 12], 2) << NoteName(note);
  }
  for (const char* bad : {"C-0", "C-4", "H-1", "c-1", "Cb2", "C-", "C-10", ""}) {
    EXPECT_EQ(NoteFromName(bad), -1) << bad;
  }
}

// The title's 10 characters are followed by a zero byte. The song length byte 3 is followed by
// 127. The order list reads 0 1 0 and then zeros, because pattern a is stored once although it
// plays twice.
TEST(ModComposeWriter, HeaderOrderAndPatternLayout) {
  Song song = SmallSong();
  std::vector<Sample> samples;
  for (const Recipe& recipe : song.instruments) samples.push_back(Synthesize(recipe));
  std::vector<uint8_t> bytes = WriteModule(song, samples);

  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10), "small song");
  EXPECT_EQ(bytes[10], 0);
  EXPECT_EQ(std::string(bytes.begin() + kSignatureOffset, bytes.begin() + kSignatureOffset + 4),
            "M.K.");
  EXPECT_EQ(bytes[kSongLengthOffset], 3);
  EXPECT_EQ(bytes[kSongLengthOffset + 1], 127);
  EXPECT_EQ(bytes[kOrderOffset + 0], 0);
  EXPECT_EQ(bytes[kOrderOffset + 1], 1);
  EXPECT_EQ(bytes[kOrderOffset + 2], 0);
  EXPECT_EQ(bytes[kOrderOffset + 3], 0);

  // Sample headers: name, length in words, finetune, volume, loop in words.
  const size_t tone = kSampleHeaderOffset, tick = kSampleHeaderOffset + kSampleHeaderSize;
  EXPECT_EQ(std::string(bytes.begin() + tone, bytes.begin() + tone + 4), "tone");
  // Lengths and loop points are stored in 2-byte words, so doubling gives bytes. Finetune is 0 and
  // volume is the recipe's 40.
  EXPECT_EQ(Word(bytes, tone + 22) * 2, static_cast<int>(samples[0].data.size()));
  EXPECT_EQ(bytes[tone + 24], 0);
  EXPECT_EQ(bytes[tone + 25], 40);
  EXPECT_EQ(Word(bytes, tone + 26) * 2, samples[0].loop_start);
  EXPECT_EQ(Word(bytes, tone + 28) * 2, samples[0].loop_length);
  EXPECT_GT(samples[0].loop_length, 0);
  EXPECT_EQ(Word(bytes, tick + 26), 0);  // one-shot: loop start 0, length one word
  EXPECT_EQ(Word(bytes, tick + 28), 1);
  // Slots 3 to 31 are unused and have length 0; there are 31 sample headers in all.
  for (int i = 2; i < 31; ++i) {
    EXPECT_EQ(Word(bytes, kSampleHeaderOffset + i * kSampleHeaderSize + 22), 0) << i;
  }

  // Two patterns stored, then the sample data: the file size adds up.
  size_t pattern_bytes = kRows * 4 * 4;
  // Two patterns of kRows rows, 4 channels and 4 bytes per cell, followed by both samples, make up
  // the whole file.
  EXPECT_EQ(bytes.size(),
            kPatternOffset + 2 * pattern_bytes + samples[0].data.size() + samples[1].data.size());

  // Row 0 of the first pattern: C-2 of instrument 1, tick (instrument 2, A-3) with speed and
  // tempo in the free effect slots of the last channels.
  const uint8_t* row0 = &bytes[kPatternOffset];
  EXPECT_EQ(row0[0], 0x01);  // instrument high nibble 0, period 0x1AC = 428
  EXPECT_EQ(row0[1], 0xAC);
  EXPECT_EQ(row0[2], 0x10);  // instrument low nibble 1, no effect
  // Channel 1 carries period 127, which is A-3, the tick's base note, with instrument 2 in the
  // high nibble of its third byte.
  EXPECT_EQ(Word(bytes, kPatternOffset + 4) & 0xFFF, 127);
  EXPECT_EQ(row0[6] >> 4, 2);
  // Pattern a leaves channels 2 and 3 empty. The speed goes into channel 3 as effect F with 5, and
  // the tempo into channel 2 as effect F with 140.
  EXPECT_EQ(row0[14], 0x0F);
  EXPECT_EQ(row0[15], 5);
  EXPECT_EQ(row0[10], 0x0F);
  EXPECT_EQ(row0[11], 140);
  // Row 4 channel 0: E-2 with arpeggio 037.
  const uint8_t* row4 = &bytes[kPatternOffset + 4 * 16];
  EXPECT_EQ(Word(bytes, kPatternOffset + 4 * 16) & 0xFFF, 339);
  EXPECT_EQ(row4[2], 0x10);
  EXPECT_EQ(row4[3], 0x37);

  // Sample data starts right after the patterns, as signed bytes.
  size_t data = kPatternOffset + 2 * pattern_bytes;
  // Each sample byte is the signed value from the synthesizer, stored as it is.
  for (size_t i = 0; i < samples[0].data.size(); ++i) {
    ASSERT_EQ(static_cast<int8_t>(bytes[data + i]), samples[0].data[i]) << i;
  }
}

// Four channels give M.K.; six and eight give 6CHN and 8CHN. The pattern size grows with the
// channel count, as kRows * channels * 4. The song text fills the channels after the first with
// '-'.
TEST(ModComposeWriter, SignatureFollowsChannelCount) {
  const std::pair<int, const char*> cases[] = {{4, "M.K."}, {6, "6CHN"}, {8, "8CHN"}};
  for (const auto& [channels, signature] : cases) {
    std::string text = "channels " + std::to_string(channels) +
                       "\ninstrument t\n  osc sine 1 1\n  length 0.01\n"
                       "track x inst=t\n  C-2:64\npattern p = x";
    for (int i = 1; i < channels; ++i) text += " -";
    text += "\norder p\n";
    std::vector<uint8_t> bytes = ComposeModule(ParseSong(text));
    EXPECT_EQ(std::string(bytes.begin() + kSignatureOffset, bytes.begin() + kSignatureOffset + 4),
              signature);
    // Instrument 1's length word, in bytes, completes the expected file size.
    size_t sample_bytes = Word(bytes, kSampleHeaderOffset + 22) * 2;
    EXPECT_EQ(bytes.size(), kPatternOffset + kRows * channels * 4 + sample_bytes) << channels;
  }
}

// RenderPattern returns cells indexed as [row][channel].
TEST(ModComposeTracks, RowsModifiersAndRepeats) {
  Song song = SmallSong();
  std::vector<std::vector<Cell>> a = RenderPattern(song, 0);
  std::vector<std::vector<Cell>> b = RenderPattern(song, 1);
  // step=4 spaces the notes; the 16-row melody repeats four times.
  EXPECT_EQ(a[0][0].note, NoteFromName("C-2"));
  EXPECT_EQ(a[1][0].note, kNoNote);
  EXPECT_EQ(a[8][0].note, NoteFromName("G-2"));
  // Four notes, four rows apart, make a 16-row track, so B-3 at row 12 of the fourth repeat sits
  // at row 60.
  EXPECT_EQ(a[48 + 12][0].note, NoteFromName("B-3"));
  // ':2' gives the bare instrument name every other row, at its base note.
  EXPECT_EQ(a[2][1].note, NoteFromName("A-3"));
  EXPECT_EQ(a[2][1].instrument, 2);
  EXPECT_EQ(a[3][1].note, kNoNote);
  // +2 transposes; >1 delays by rotation; ~20 puts C14 on bare notes but keeps the
  // arpeggio; @tick swaps the instrument.
  EXPECT_EQ(b[0][1].note, NoteFromName("A-3") + 2);
  // The one-row delay turns rotation into a worked case. Melody row 63 is empty, so row 0 is
  // empty. C-2 moves to row 1 with C 20, E-2 moves to row 5 and keeps its arpeggio, and B-3 moves
  // to row 13.
  EXPECT_EQ(b[1][2].note, NoteFromName("C-2"));
  EXPECT_EQ(b[1][2].effect, 0xC);
  EXPECT_EQ(b[1][2].param, 20);
  EXPECT_EQ(b[5][2].effect, 0x0);
  EXPECT_EQ(b[5][2].param, 0x37);
  EXPECT_EQ(b[13][2].note, NoteFromName("B-3"));
  EXPECT_EQ(b[0][2].note, kNoNote);
  EXPECT_EQ(b[0][3].instrument, 2);
  // Speed and tempo only on the pattern that starts the song.
  EXPECT_FALSE(b[0][0].has_effect);

  // In part, /443=3 keeps effect 4 with 0x43 over three rows. ./A02*2 gives two rows with no note
  // and A 02. ^ gives a row with C 0. D-2:4 fills four rows. That is 3 + 2 + 1 + 4 = 10 rows.
  // whole plays part 12 up, then part, then C-1 held for 12 rows: 10 + 10 + 12 = 32.
  Song holds = ParseSong(
      "instrument t\n  osc sine 1 1\n"
      "track part inst=t\n  C-2/443=3 ./A02*2 ^ D-2:4\n"
      "track whole\n  &part+12 &part C-1@t:12\n"
      "pattern p = whole - - -\norder p\n");
  const Track& whole = holds.tracks[1];
  ASSERT_EQ(holds.tracks[0].length, 10);
  EXPECT_EQ(whole.length, 32);
  const struct {
    int row, note, effect, param;
  } cells[] = {{0, 24, 4, 0x43},        {1, kNoNote, 4, 0x43},   {2, kNoNote, 4, 0x43},
               {3, kNoNote, 0xA, 0x02}, {4, kNoNote, 0xA, 0x02}, {5, kNoNote, 0xC, 0},
               {6, 26, 0, 0},           {10, 12, 4, 0x43},       {16, 14, 0, 0},
               {20, 0, 0, 0},           {32, 24, 4, 0x43}};
  for (const auto& c : cells) {
    EXPECT_EQ(whole.rows[c.row].note, c.note) << "row " << c.row;
    EXPECT_EQ(whole.rows[c.row].effect, c.effect) << "row " << c.row;
    EXPECT_EQ(whole.rows[c.row].param, c.param) << "row " << c.row;
  }
}

TEST(ModComposeTracks, ErrorsNameTheLine) {
  const std::string head = "instrument t\n  osc sine 1 1\n";  // lines 1-2
  struct Case {
    std::string text;
    int line;
    const char* words;
  };
  const Case cases[] = {
      {"channels 5\n", 1, "4, 6 or 8"},
      {"tempo 20\n", 1, "out of range"},
      {"bogus 1\n", 1, "unknown directive"},
      {"  C-2\n", 1, "indented line"},
      {head + "  wobble 3\n", 3, "unknown instrument setting"},
      {head + "  osc buzz 1 1\n", 3, "unknown wave"},
      {head + "  env 0.1 0.2\n", 3, "takes 3 values"},
      {head + "  pitch fast\n", 3, "not a number"},
      {"instrument quiet\n  volume 10\ntrack x\n", 1, "makes no sound"},
      {head + "track x inst=t\n  C-2 H-2\n", 4, "bad note 'H-2'"},
      {head + "track x\n  C-2\n", 4, "has no instrument"},
      {head + "track x inst=t\n  C-2/4G3\n", 4, "three hex digits"},
      {head + "track x inst=t\n  C-2:40 D-2:40\n", 4, "longer than 64"},
      {head + "track x inst=t\n  C-2:24\npattern p = x - - -\n", 5, "divisor of 64"},
      {head + "track x inst=t\n  C-2\ntrack y\n  &nope\n", 6, "unknown track 'nope'"},
      {head + "track x inst=t\n  B-3\npattern p = x+1 - - -\n", 5, "out of C-1 .. B-3"},
      {head + "track x inst=t\n  C-2\npattern p = x - -\n", 5, "3 channels, not 4"},
      {head + "track x inst=t\n  C-2\npattern p = x@drum - - -\n", 5, "unknown instrument"},
      {head + "track t\n", 3, "already defined on line 1"},
      {head + "track x inst=t\n  C-2\npattern p = x - - -\norder p q\n", 6, "'q'"},
      {head + "track x inst=t\n  C-2\npattern p = x - - -\n", 5, "no order list"},
  };
  for (const Case& c : cases) {
    try {
      ParseSong(c.text);
      // Reaching this line means the text was accepted without an error, which fails the case.
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const SongError& error) {
      EXPECT_EQ(error.line(), c.line) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
    }
  }
}

// The arpeggios fill the effect slots of channels 0 to 2 on row 0, leaving one free slot where
// speed and tempo need two, so rendering the starting pattern throws.
TEST(ModComposeTracks, FirstPatternNeedsTwoFreeEffects) {
  Song song = ParseSong(
      "instrument t\n  osc sine 1 1\n"
      "track x inst=t\n  C-2/037\n"
      "pattern p = x x x -\norder p\n");
  EXPECT_THROW(RenderPattern(song, 0), SongError);
}

// Three looped recipes (detuned, filtered and driven, two sines) and one one-shot with pitch sweep
// and noise. Each sample must have data, an even byte count and even loop values, because the
// module stores them in words. Its peak must be 127 times the gain, within 1, and a loop must run
// to the last byte.
TEST(ModComposeSynth, SampleShapeAndSeamlessLoops) {
  const char* recipes[] = {
      "  pitch 261.63\n  osc saw 1 1\n  osc square 1 0.5 1 0.3\n  env 0.01 0.1 0.6\n  loop 0.2\n",
      "  pitch 130.81\n  osc saw 1 1\n  osc square 0.5 0.6\n  filter lp 700 2\n"
      "  fsweep 3500 0.05\n  env 0.002 0.25 0.5\n  loop 0.06\n  drive 1.5\n",
      "  pitch 100\n  osc sine 1 1\n  osc sine 1.5 0.5 -1\n  env 0.3 0.5 0.8\n  loop 0.7\n",
      "  base C-3\n  pitch 48\n  osc sine 1 1\n  sweep 260 0.02\n  noise 0.5 0.003\n"
      "  env 0.0005 0.14 0\n  length 0.32\n  gain 0.5\n",
  };
  for (const char* body : recipes) {
    Song song = ParseSong("instrument s\n" + std::string(body) +
                          "track x inst=s\n  C-2\npattern p = x - - -\norder p\n");
    const Recipe& recipe = song.instruments[0];
    Sample sample = Synthesize(recipe);
    SCOPED_TRACE(body);
    ASSERT_FALSE(sample.data.empty());
    EXPECT_EQ(sample.data.size() % 2, 0u);
    EXPECT_EQ(sample.loop_start % 2, 0);
    EXPECT_EQ(sample.loop_length % 2, 0);
    int peak = 0;
    for (int8_t v : sample.data) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_NEAR(peak, 127 * recipe.gain, 1);
    if (recipe.loop > 0) {
      ASSERT_GT(sample.loop_length, 0);
      EXPECT_EQ(sample.loop_start + sample.loop_length, static_cast<int>(sample.data.size()));
      // Playback jumps from the loop end back to its start: the loop must continue the
      // sound the way it arrived there, one loop length earlier.
      int seam = 0;
      // Compares the last 8 bytes before the loop end with the 8 bytes before the loop start; they
      // may differ by at most 3.
      for (int k = 1; k <= 8; ++k) {
        int end = sample.loop_start + sample.loop_length - k;
        seam = std::max(seam, std::abs(sample.data[end] - sample.data[sample.loop_start - k]));
      }
      EXPECT_LE(seam, 3);
      // The loop holds the pitch: its length is a whole number of cycles.
      double cycles = sample.loop_length * recipe.pitch / RecipeRate(recipe);
      EXPECT_NEAR(cycles, std::round(cycles), 0.05);
    } else {
      EXPECT_EQ(sample.loop_length, 0);
      // A one-shot fades to silence instead of ending on a click.
      EXPECT_LE(std::abs(sample.data.back()), 2);
      // A one-shot lasts its length in seconds times the rate, within 2 bytes.
      EXPECT_NEAR(sample.data.size(), recipe.length * RecipeRate(recipe), 2);
    }
    // Synthesis is repeatable, noise included: a second call gives the same bytes.
    EXPECT_EQ(Synthesize(recipe).data, sample.data);
  }

  // Five seconds at base B-3 goes past the sample size limit, so Synthesize throws SongError
  // rather than writing it.
  Song too_long = ParseSong(
      "instrument s\n  base B-3\n  osc sine 1 1\n  length 5\n"
      "track x inst=s\n  C-2\npattern p = x - - -\norder p\n");
  EXPECT_THROW(Synthesize(too_long.instruments[0]), SongError);
}

// The show's three songs, as the build composes them.
TEST(ModComposeShowSongs, CompleteLongEnoughAndReproducible) {
  // Each song's playing time must fall within its range in seconds.
  const struct {
    const char* file;
    double min_seconds;
    double max_seconds;
  } songs[] = {{"kvmusic1.song", 75, 100}, {"kvmusic2.song", 145, 180}, {"kvmusic3.song", 45, 70}};
  bool more_channels = false;
  for (const auto& s : songs) {
    SCOPED_TRACE(s.file);
    // The song files are read from the source tree, whose path the build passes in as
    // VORTALO_SOURCE_DIR.
    std::ifstream in(std::string(VORTALO_SOURCE_DIR) + "/assets/music/" + s.file);
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    Song song = ParseSong(text.str());
    double seconds = PlayingSeconds(song);
    EXPECT_GE(seconds, s.min_seconds);
    EXPECT_LE(seconds, s.max_seconds);
    std::vector<uint8_t> module = ComposeModule(song);
    // Parsing and composing the same text again must give a byte-identical module.
    EXPECT_EQ(ComposeModule(ParseSong(text.str())), module);
    // The module has 31 sample slots, and each sample must stay within kMaxSampleBytes.
    EXPECT_LE(song.instruments.size(), 31u);
    for (const Recipe& recipe : song.instruments) {
      EXPECT_LE(Synthesize(recipe).data.size(), static_cast<size_t>(kMaxSampleBytes));
    }
    // At least one song must use more than four channels, while kvmusic1 stays a four-channel M.K.
    // module.
    more_channels |= song.channels > 4;
    if (std::string(s.file) == "kvmusic1.song") {
      EXPECT_EQ(
          std::string(module.begin() + kSignatureOffset, module.begin() + kSignatureOffset + 4),
          "M.K.");
    }
  }
  EXPECT_TRUE(more_channels);
}

}  // namespace
