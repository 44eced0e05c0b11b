/*
 * Checks the title-picture part: the run-length unpacker on small handmade streams, the packer
 * tool's exact output, a round trip, the three stored pictures and their palettes, and the whole
 * opening sequence with its fades and Escape handling. Unpacked pixels land in the mode 13h window
 * and are read back with Peek. A sentinel fill shows exactly where each unpack stopped writing.
 * The sequence tests keep chosen frames by retrace number, run the steps, and compare kept pixels
 * with the pictures mapped through their palettes with components shifted down to six bits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "opening/title_pictures/title_pictures.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/music.h"
#include "tests/harness.h"
#include "title_pictures/picture_data.h"
#include "tools/pictures/packer.h"

namespace {

constexpr uint8_t kUntouched = 0xEE;

// Fills the window with a sentinel so that every byte an unpack writes can be seen.
void FillWindow() {
  // Offsets are cast to 16 bits, so the loop covers the whole 64 KiB window once.
  for (uint32_t o = 0; o < 65536; ++o) Poke(static_cast<uint16_t>(o), kUntouched);
}

std::vector<uint8_t> Window(uint32_t from, uint32_t to) {
  std::vector<uint8_t> out;
  for (uint32_t o = from; o < to; ++o) out.push_back(Peek(static_cast<uint16_t>(o)));
  return out;
}

TEST(UnpackPicture, SmallStreams) {
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> pixels;
    size_t consumed;
  };
  const std::vector<uint8_t> sixty_three(63, 0x01);
  std::vector<uint8_t> sixty_four(64, 0x22);
  // Format shown by these cases: a byte below C0h is one literal pixel, and C0h + n repeats the
  // next byte n times, so FFh gives 63 copies. A count of 0 still consumes its value byte. Values
  // of C0h and up can only be written as runs. When a run's value byte lies past the end, nothing
  // is written but consumed still counts it: 3 for a 2-byte stream.
  const Case cases[] = {
      {"literal", {0x05, 0xBF}, {0x05, 0xBF}, 2},
      {"count 0 takes its value byte", {0xC0, 0x07, 0x09}, {0x09}, 3},
      {"run of a high value", {0xC3, 0xC5}, {0xC5, 0xC5, 0xC5}, 2},
      {"single C0h as a run", {0xC1, 0xC0}, {0xC0}, 2},
      {"run of 63", {0xFF, 0x01}, sixty_three, 2},
      {"63 and one more", {0xFF, 0x22, 0x22}, sixty_four, 3},
      {"marker is a pixel", {0x03, 0x0C}, {0x03, 0x0C}, 2},
      {"run value missing", {0x01, 0xC4}, {0x01}, 3},
  };
  for (const Case& c : cases) {
    Harness h;
    SetVideoMode(0x13);
    FillWindow();
    // consumed is the number of stream bytes used; offset is one past the last pixel written.
    const UnpackEnd end = UnpackPicture(c.stream.data(), c.stream.size());
    EXPECT_EQ(end.consumed, c.consumed) << c.what;
    EXPECT_EQ(end.offset, c.pixels.size()) << c.what;
    EXPECT_EQ(Window(0, static_cast<uint32_t>(c.pixels.size())), c.pixels) << c.what;
    // The byte after the output is still the sentinel, so the unpacker writes no more than it
    // reports.
    EXPECT_EQ(Peek(static_cast<uint16_t>(c.pixels.size())), kUntouched) << c.what;
  }
}

TEST(PackPixels, ExactStreams) {
  struct Case {
    const char* what;
    std::vector<uint8_t> pixels;
    int row_width;
    int extra_zeros;
    std::vector<uint8_t> stream;
  };
  // Expected packer output: equal neighbours become runs from a pair up, and values C0h and up are
  // always runs, even alone. Runs are capped at 63 and end at each row of row_width pixels.
  // extra_zeros zero pixels follow as their own run, and a 0Ch marker closes every stream.
  const Case cases[] = {
      {"literals", {1, 2, 3}, 320, 0, {1, 2, 3, 0x0C}},
      {"pair becomes a run", {7, 7, 8}, 320, 0, {0xC2, 7, 8, 0x0C}},
      {"high values always run", {0xC0, 0xFF, 0xFF}, 320, 0, {0xC1, 0xC0, 0xC2, 0xFF, 0x0C}},
      {"64 equal split at 63", std::vector<uint8_t>(64, 9), 320, 0, {0xFF, 9, 9, 0x0C}},
      {"runs stop at row ends", {4, 4, 4, 4, 4, 4}, 3, 0, {0xC3, 4, 0xC3, 4, 0x0C}},
      {"extra zeros before the marker", {0, 0}, 320, 5, {0xC2, 0, 0xC5, 0, 0x0C}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackPixels(c.pixels, c.row_width, c.extra_zeros), c.stream) << c.what;
  }
}

TEST(PackPixels, RoundTripThroughTheUnpacker) {
  // A picture with long runs, high values, lone pixels and runs across row ends.
  std::vector<uint8_t> pixels(64000);
  uint32_t s = 7;
  for (size_t i = 0; i < pixels.size();) {
    // A linear congruential generator seeded with 7, so the picture is the same on every run.
    s = s * 1103515245u + 12345u;
    // Run lengths of 1..90 exceed the 63 cap and cross 320-pixel rows.
    const size_t run = (s >> 8) % 90 + 1;
    const auto value = static_cast<uint8_t>(s >> 20);
    for (size_t k = 0; k < run && i < pixels.size(); ++k) pixels[i++] = value;
  }
  Harness h;
  SetVideoMode(0x13);
  FillWindow();
  const std::vector<uint8_t> stream = PackPixels(pixels, 320, 5);
  const UnpackEnd end = UnpackPicture(stream.data(), stream.size());
  EXPECT_EQ(end.consumed, stream.size());
  // 64,000 pixels, 5 extra zeros and the marker give 64,006.
  EXPECT_EQ(end.offset, 64006u);
  EXPECT_EQ(Window(0, 64000), pixels);
  // The zeros and marker are written as pixels after the picture, and byte 64,006 stays untouched.
  EXPECT_EQ(Window(64000, 64007), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0x0C, kUntouched}));
}

TEST(TitlePictureData, StreamsAndPalettes) {
  struct Case {
    const char* name;
    const uint8_t* stream;
    size_t length;
    uint32_t end_offset;
  };
  const Case cases[] = {
      {"GroupLogoPicture", GroupLogoPicture, kGroupLogoPictureLength, 64001},
      {"PresentsPicture", PresentsPicture, kPresentsPictureLength, 64001},
      {"TitlePicture", TitlePicture, kTitlePictureLength, 64006},
  };
  for (const Case& c : cases) {
    Harness h;
    SetVideoMode(0x13);
    const UnpackEnd end = UnpackPicture(c.stream, c.length);
    EXPECT_EQ(end.consumed, c.length) << c.name;
    EXPECT_EQ(end.offset, c.end_offset) << c.name;
    // The last byte written is the 0Ch marker, which the unpacker stores as a literal pixel.
    EXPECT_EQ(Peek(static_cast<uint16_t>(end.offset - 1)), 0x0C) << c.name;
    std::vector<int> count(256);
    for (uint8_t p : Window(0, 64000)) ++count[p];
    const int values =
        static_cast<int>(std::count_if(count.begin(), count.end(), [](int n) { return n > 0; }));
    if (c.stream == GroupLogoPicture) {
      // The palette fades reveal the logo by index: only the four layer values occur.
      EXPECT_EQ(count[0] + count[1] + count[2] + count[3] + count[4], 64000);
      for (int v = 1; v <= 4; ++v) EXPECT_GT(count[v], 0) << "logo value " << v;
    } else if (c.stream == TitlePicture) {
      EXPECT_GT(count[0], 32000) << "the title stands on black";
      EXPECT_GE(values, 200) << "the title uses most of the palette";
    } else {
      EXPECT_GE(values, 40) << "the banner is shaded";
    }
  }
  // Fade lengths depend on the largest component: 63 gives FadeToBlack its 159 frames.
  EXPECT_EQ(*std::max_element(TitlePalette, TitlePalette + 768) >> 2, 63);
  EXPECT_EQ(TitlePalette[0] | TitlePalette[1] | TitlePalette[2], 0) << "black stays black";
}

// Presses Escape when frame `escape_at` is presented.
class EscapeAt : public Harness {
 public:
  void Present(const hw::Frame& frame) override {
    // The key goes down as frame escape_at is presented, before the base Harness handles that
    // frame.
    if (static_cast<int64_t>(frame.number) == escape_at) hw::KeyEvent(kEscMake);
    Harness::Present(frame);
  }
  int64_t escape_at = -1;
};

// Unpacks a picture and reads it back from the window.
std::vector<uint8_t> Pixels(const uint8_t* stream, size_t length) {
  // The UnpackEnd is ignored; only the 64,000 screen bytes are returned.
  UnpackPicture(stream, length);
  return Window(0, 64000);
}

// Frame colour of a palette entry given as 6-bit components.
uint32_t Grey(int g) { return Rgb6(g, g, g); }

TEST(ShowTitlePictures, WholeSequence) {
  Harness h;
  SetVideoMode(0x13);
  MusicOn = false;
  const std::vector<uint8_t> logo = Pixels(GroupLogoPicture, kGroupLogoPictureLength);
  const std::vector<uint8_t> banner = Pixels(PresentsPicture, kPresentsPictureLength);
  const std::vector<uint8_t> title = Pixels(TitlePicture, kTitlePictureLength);
  const uint64_t r0 = RetraceCount();
  // Logo: letterings lit with a black cut; the large one dissolved; the end black.
  // Banner: held, then five scan lines per row, then six. Title: white, then its palette.
  for (uint64_t n : {64, 100, 256, 300, 383, 590, 616, 621, 640, 900}) h.Keep(r0 + n);
  RunSteps(StepTitlePictures);
  // 1,215 retraces in all: 222 match the FadeFromWhite run below, and 159 is the fade to black.
  EXPECT_EQ(RetraceCount() - r0, 384u + 240u + 222u + 210u + 159u);
  EXPECT_TRUE(IsPaletteBlack());
  Out(kCrtcIndex, kMaxScanLine);
  EXPECT_EQ(In(kCrtcData), 1) << "one pixel row on two scan lines, bits 5 to 7 clear";
  WaitRetrace();

  // Where a value of the logo lies, and what each kept frame shows there.
  auto first_of = [&](uint8_t v) {
    // Offset of the first pixel holding v. Each of values 1..4 occurs, as StreamsAndPalettes
    // checks, so this finds a real pixel.
    return static_cast<int>(std::find(logo.begin(), logo.end(), v) - logo.begin());
  };
  struct LogoCase {
    uint64_t frame;
    uint32_t overlap, front, background, large;  // values 1, 2, 3, 4
  };
  // The large lettering (4) is lit at frames 64 and 100 and black from 256 on, while values 1 and
  // 2 are lit at 256 and 300. By 383 they have faded to Grey(1); the background (3) stays black
  // throughout.
  const LogoCase logo_cases[] = {
      {64, 0, Grey(63), 0, Grey(63)},  {100, 0, Grey(63), 0, Grey(63)},
      {256, Grey(63), Grey(63), 0, 0}, {300, Grey(63), Grey(63), 0, 0},
      {383, Grey(1), Grey(1), 0, 0},
  };
  for (const LogoCase& c : logo_cases) {
    const uint32_t want[] = {c.overlap, c.front, c.background, c.large};
    for (uint8_t v = 1; v <= 4; ++v) {
      const int p = first_of(v);
      EXPECT_EQ(h.Pixel(r0 + c.frame, p % 320, 2 * (p / 320)), want[v - 1])
          << "frame " << c.frame << ", logo value " << int(v);
    }
  }

  // The banner as the DAC shows it, with `lines` scan lines per pixel row.
  auto banner_colour = [&](int x, int row) {
    // PresentsPalette is stored as 8-bit components, hence the >> 2.
    const uint8_t* c = PresentsPalette + 3 * banner[row * 320 + x];
    return Rgb6(c[0] >> 2, c[1] >> 2, c[2] >> 2);
  };
  struct StretchCase {
    uint64_t frame;
    int lines;
  };
  // Rows are two, five and six scan lines high at frames 590, 616 and 621; line / lines gives the
  // frame-buffer row. Every seventh column is sampled.
  for (const StretchCase& c : {StretchCase{590, 2}, {616, 5}, {621, 6}}) {
    for (int line = 0; line < 400; ++line) {
      for (int x = 0; x < 320; x += 7) {
        ASSERT_EQ(h.Pixel(r0 + c.frame, x, line), banner_colour(x, line / c.lines))
            << "frame " << c.frame << " line " << line << " x " << x;
      }
    }
  }

  // Frame 640 falls inside the fade from white.
  EXPECT_EQ(h.Pixel(r0 + 640, 0, 0), Grey(63)) << "the title starts white";
  for (int p = 0; p < 64000; p += 97) {
    const uint8_t* c = TitlePalette + 3 * title[p];
    // Every 97th pixel is checked on the second scan line of its row pair.
    ASSERT_EQ(h.Pixel(r0 + 900, p % 320, 2 * (p / 320) + 1), Rgb6(c[0] >> 2, c[1] >> 2, c[2] >> 2))
        << "title pixel " << p;
  }
}

TEST(FadeFromWhite, LowersToTheTitlePaletteIn222Frames) {
  Harness h;
  SetVideoMode(0x13);
  // The fade starts from an all-white DAC, as after the banner.
  for (int i = 0; i < 256; ++i) SetColor(static_cast<uint8_t>(i), 63, 63, 63);
  const uint64_t start = RetraceCount();
  RunSteps(StepFadeFromWhite);
  EXPECT_EQ(RetraceCount() - start, 222u);
  for (int i = 0; i < 256; ++i) {
    uint8_t rgb[3];
    GetColor(static_cast<uint8_t>(i), rgb[0], rgb[1], rgb[2]);
    // After 222 retraces every entry has reached the title palette's 6-bit value exactly.
    for (int k = 0; k < 3; ++k) ASSERT_EQ(rgb[k], TitlePalette[3 * i + k] >> 2) << i << "/" << k;
  }
}

TEST(ShowTitlePictures, EscapeIsSeenOnlyAtEscapeTests) {
  // The retraces ExitDemo itself spends, added to every case's expected total.
  const uint64_t exit_retraces = ExitRetraces();
  struct Case {
    const char* what;
    int64_t press_at;  // frame after which the key goes down; 0: held from the start
    bool fade_only;    // FadeFromWhite alone, from white
    uint64_t exit_at;  // retraces when ExitDemo is called
  };
  // Escape is seen only at certain frames. Pressed at 63 it is caught at 64, but a press anywhere
  // from 64 to 127 waits until 129. In the fade, held from the start or pressed at 10, it is not
  // seen before 30; pressed at 32 it is seen at 34.
  const Case cases[] = {
      {"held from the start", 0, false, 1},
      {"at the reveal's last test", 63, false, 64},
      {"during the logo's silent hold", 64, false, 129},
      {"at the last frame of the hold", 127, false, 129},
      {"during the banner's stretch", 600, false, 601},
      {"during the title's hold", 1000, false, 1001},
      {"fade held from the start", 0, true, 30},
      {"during the fade's white", 10, true, 30},
      {"inside a fade step", 31, true, 32},
      {"on a fade step's untested frame", 32, true, 34},
  };
  for (const Case& c : cases) {
    EscapeAt h;
    SetVideoMode(0x13);
    MusicOn = false;
    if (c.fade_only) {
      for (int i = 0; i < 256; ++i) SetColor(static_cast<uint8_t>(i), 63, 63, 63);
    }
    const uint64_t start = RetraceCount();
    if (c.press_at == 0) {
      // A press before the first retrace counts as held from the start.
      hw::KeyEvent(kEscMake);
    } else {
      // press_at is counted from start, while escape_at compares absolute frame numbers.
      h.escape_at = static_cast<int64_t>(start) + c.press_at;
    }
    const int code =
        h.RunUntilEnd([&] { RunSteps(c.fade_only ? StepFadeFromWhite : StepTitlePictures); });
    EXPECT_EQ(code, 0) << c.what;
    EXPECT_EQ(RetraceCount() - start, c.exit_at + exit_retraces) << c.what;
  }
}

}  // namespace
