/*
 * Checks the text-pages part in two ways: its tables on their own, and on the modelled VGA in mode
 * 13h. The page text, glyph font, logo picture and logo palette are checked directly. Setup,
 * character drawing, the row stretch and shrink steps and the whole page sequence are then run on
 * a Harness. The results are read back from the window with Peek or from frames kept by retrace
 * number. Each machine test builds its Harness (or EscapeAt) before touching ports. The timing
 * checks count retraces from RetraceCount taken just before RunSteps.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "parts/text_pages/text_pages.h"
#include "parts/text_pages/text_pages_data.h"
#include "shell/dos.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

// Each entry is length-prefixed, with byte 0 holding the count and the characters following it, so
// {3,'a','b','c'} gives "abc". Pages and lines are 1-based, hence the -1 on both indices.
std::string Line(int page, int line) {
  const uint8_t* l = PageText[page - 1][line - 1];
  return std::string(reinterpret_cast<const char*>(l + 1), l[0]);
}

// The CRTC index port must be written before the data port is read, or the read returns whichever
// register was selected last.
uint8_t MaxScanLine() {
  Out(kCrtcIndex, kMaxScanLine);
  return In(kCrtcData);
}

TEST(TextPages, PageTextLayout) {
  std::map<size_t, int> lengths;
  for (int p = 1; p <= kPageCount; ++p) {
    for (int l = 1; l <= kPageLines; ++l) {
      const std::string line = Line(p, l);
      // ASSERT rather than EXPECT: an over-long line stops the test instead of flooding the glyph
      // checks below.
      ASSERT_LE(line.size(), 20u) << "page " << p << " line " << l;
      ++lengths[line.size()];
      for (char c : line) {
        // Spaces are exempt because PageGlyph(' ') is -1, as GlyphsAreDotMatrices confirms; every
        // other character must index the font.
        EXPECT_TRUE(c == ' ' || PageGlyph(static_cast<uint8_t>(c)) >= 0)
            << "page " << p << " line " << l << ": '" << c << "' has no glyph";
      }
    }
  }
  // Every visited entry is counted once, so the 17 + 1 + 1 + 72 = 91 entries must be all of them.
  // Most lines are padded to exactly 20 characters.
  EXPECT_EQ(lengths, (std::map<size_t, int>{{0, 17}, {6, 1}, {19, 1}, {20, 72}}));

  struct Quote {
    int page, line;
    const char* text;
  };
  // These lines are compared whole, padding included; {1, 4, ""} pins an empty line.
  const Quote quotes[] = {
      {1, 3, "  production 1994   "}, {1, 4, ""},
      {1, 5, " this is our first  "}, {1, 6, " demo, and we hope  "},
      {1, 7, "   you like it...   "}, {2, 1, "  for information   "},
      {2, 2, "       about        "}, {2, 4, "     check out      "},
      {3, 2, "      greets:       "}, {4, 3, " personal greetings "},
      {4, 4, "   to following     "}, {4, 5, "      persons       "},
  };
  for (const Quote& q : quotes) EXPECT_EQ(Line(q.page, q.line), q.text) << q.page << "/" << q.line;
  // Lines carrying names are checked only by substring, so their padding may shift.
  EXPECT_NE(Line(1, 1).find("vortalodemo:"), std::string::npos);
  EXPECT_NE(Line(1, 2).find("quillmoss"), std::string::npos);
  EXPECT_NE(Line(2, 3).find("vortalo"), std::string::npos);
  EXPECT_NE(Line(3, 1).find("quillmoss"), std::string::npos);
  for (int p = 5; p <= 13; ++p) {  // each member's list begins with a handle and a colon
    const std::string first = Line(p, 1);
    // Only first lines that contain a colon are checked, and the colon must be the last non-space
    // character. For example, in "  abc:   " both finds give 5.
    if (first.find(':') != std::string::npos) {
      EXPECT_EQ(first.find_last_not_of(' '), first.find(':')) << "page " << p;
    }
  }
}

TEST(TextPages, GlyphsAreDotMatrices) {
  // Index order: 'a'..'z' take 0..25, three extended codes take 26..28, and the digits start at
  // '1' = 29, so '0' comes after '9' at 38. '?' ends the font at 47.
  EXPECT_EQ(PageGlyph('a'), 0);
  EXPECT_EQ(PageGlyph('z'), 25);
  EXPECT_EQ(PageGlyph(0x86), 26);
  EXPECT_EQ(PageGlyph(0x84), 27);
  EXPECT_EQ(PageGlyph(0x94), 28);
  EXPECT_EQ(PageGlyph('1'), 29);
  EXPECT_EQ(PageGlyph('0'), 38);
  EXPECT_EQ(PageGlyph('?'), 47);
  for (int code : {0x20, 0x41, 0x5A, 0x23, 0x22, 0x8E, 0xFF}) {  // space, A, Z, #, ", Ä, ÿ
    EXPECT_EQ(PageGlyph(static_cast<uint8_t>(code)), -1) << "code " << code;
  }
  // Dots sit on odd rows and columns (1-based); only v adds two in row 6.
  for (int g = 0; g < kPageGlyphs; ++g) {
    // Glyphs are 9x9 bitmaps stored row-major at (r-1)*9 + (s-1); for example, row 6, column 3 is
    // index 47.
    int dots = 0, extra = 0;
    for (int r = 1; r <= 9; ++r) {
      for (int s = 1; s <= 9; ++s) {
        if (!PageFont[g][(r - 1) * 9 + s - 1]) continue;
        ++dots;
        if (r % 2 == 0 || s % 2 == 0) ++extra;
        if (r % 2 == 0) {
          EXPECT_EQ(r, 6) << "glyph " << g;
        }
      }
    }
    EXPECT_GT(dots, 0) << "glyph " << g;
    // A dot on an even row or an even column counts as extra. The check above already confines
    // even rows to row 6.
    EXPECT_EQ(extra, g == PageGlyph('v') ? 2 : 0) << "glyph " << g;
  }
}

TEST(TextPages, LogoUsesItsRamps) {
  std::set<int> used;
  for (uint8_t p : LogoPicture) {
    // 33..114 is the span of the logo's palette ramps; anything outside would show a colour the
    // ramps don't define.
    ASSERT_GE(p, 33);
    ASSERT_LE(p, 114);
    used.insert(p);
  }
  EXPECT_EQ(LogoPicture[0], 33);                                          // black background
  EXPECT_TRUE(used.count(107) && used.count(35 + 10));                    // bright and dark copper
  EXPECT_TRUE(used.count(108) + used.count(109) + used.count(112) >= 2);  // grey
  // Three bytes per entry, so entry 50 is LogoPalette[150..152].
  auto rgb = [](int n) {
    return std::vector<int>{LogoPalette[3 * n], LogoPalette[3 * n + 1], LogoPalette[3 * n + 2]};
  };
  EXPECT_EQ(rgb(0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(rgb(33), (std::vector<int>{0, 0, 0}));
  // Entries 35..107 form an orange ramp (R >= G >= B) and 108..114 a grey one (R within 6 of B).
  // Brightness may not fall inside a ramp. Entries 35 and 108 start a ramp, so they are not
  // compared with the entry before them.
  for (int n = 35; n <= 114; ++n) {
    const auto c = rgb(n);
    for (int v : c) EXPECT_LE(v, 63);
    if (n == 35 || n == 108) continue;
    const auto before = rgb(n - 1);
    EXPECT_GE(c[0] + c[1] + c[2], before[0] + before[1] + before[2]) << "ramp dips at " << n;
    if (n <= 107) {
      EXPECT_TRUE(c[0] >= c[1] && c[1] >= c[2]) << "not orange at " << n;
    } else {
      EXPECT_LE(std::abs(c[0] - c[2]), 6) << "not grey at " << n;
    }
  }
}

TEST(TextPages, SetupDrawsLogoClearsTextAreaAndSetsGradient) {
  Harness h;
  SetVideoMode(0x13);
  // Sentinel fill: any byte setup doesn't write keeps 0xAA.
  for (uint32_t o = 0; o < 65536; ++o) Poke(static_cast<uint16_t>(o), 0xAA);
  SetupTextPages();
  EXPECT_EQ(Peek(0), LogoPicture[0]);
  // The first 24,000 bytes, i.e. 75 rows of 320, are a straight copy of the logo.
  EXPECT_EQ(Peek(23'999), LogoPicture[23'999]);
  // The clear: offsets 24,000..64,000 inclusive, 40,001 bytes.
  int cleared = 0;
  for (uint32_t o = 24'000; o < 65536; ++o) cleared += Peek(static_cast<uint16_t>(o)) == 0;
  EXPECT_EQ(cleared, 40'001);
  EXPECT_EQ(Peek(64'000), 0);
  // The clear reaches one byte past the 64,000-byte screen and stops there.
  EXPECT_EQ(Peek(64'001), 0xAA);

  // Expected entry k is (63 - fall[k], 63 - fall[k], 63). Entry 1 is (57, 57, 63), the colour
  // WholeRun looks for, and entry 5 is 63 - 32 = 31.
  const int fall[11] = {0, 6, 13, 19, 25, 32, 38, 44, 50, 57, 63};  // R(k), R(5) = 32
  for (int k = 1; k <= 10; ++k) {
    uint8_t r, g, b;
    GetColor(static_cast<uint8_t>(k), r, g, b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{63 - fall[k], 63 - fall[k], 63}))
        << "entry " << k;
  }
  uint8_t r, g, b;
  GetColor(5, r, g, b);
  EXPECT_EQ(r, 31);
  // Entries past the gradient come from LogoPalette, here entry 50 at bytes 150..152.
  GetColor(50, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}),
            (std::vector<int>{LogoPalette[150], LogoPalette[151], LogoPalette[152]}));
}

TEST(TextPages, CharCellPainting) {
  Harness h;
  SetVideoMode(0x13);
  for (uint32_t o = 0; o < 65536; ++o) Poke(static_cast<uint16_t>(o), 0xEE);
  // First character of line 1: columns 16..24, rows 91..99, set pixels in their row's colour.
  const int g = PageGlyph('m');
  // The cell starts one pixel right of and below the given origin: (15, 90) paints x 16..24 and y
  // 91..99. Each dot takes its row number as colour and each gap is written 0. For example, a dot
  // at row 3 column 5 sets (20, 93) to 3.
  DrawChar('m', 15, 90);
  for (int y = 90; y <= 100; ++y) {
    for (int x = 15; x <= 25; ++x) {
      const bool inside = x >= 16 && x <= 24 && y >= 91 && y <= 99;
      const int r = y - 90, s = x - 15;
      const int want = !inside ? 0xEE : PageFont[g][(r - 1) * 9 + s - 1] ? r : 0;
      EXPECT_EQ(Peek(static_cast<uint16_t>(320 * y + x)), want) << x << "," << y;
    }
  }
  // No glyph, nothing painted.
  for (uint8_t code : {' ', 'M', '#'}) {
    // A code without a glyph writes nothing at all, not even zeros over the cell.
    DrawChar(code, 100, 120);
    for (int y = 121; y <= 129; ++y) {
      for (int x = 101; x <= 109; ++x) {
        ASSERT_EQ(Peek(static_cast<uint16_t>(320 * y + x)), 0xEE) << "code " << int(code);
      }
    }
  }
}

TEST(TextPages, StretchAndShrinkStepRegisterNine) {
  Harness h;
  SetVideoMode(0x13);
  uint64_t start = RetraceCount();
  // Each step takes 16 retraces and leaves the maximum scan line at 4 after stretching (five scan
  // lines per row) or 1 after shrinking (two per row).
  RunSteps(StepStretchRows);
  EXPECT_EQ(RetraceCount() - start, 16u);
  EXPECT_EQ(MaxScanLine(), 4);
  start = RetraceCount();
  RunSteps(StepShrinkRows);
  EXPECT_EQ(RetraceCount() - start, 16u);
  EXPECT_EQ(MaxScanLine(), 1);
}

// Colour of frame-buffer row `row` at column x in a kept frame, rows `height` scan lines high.
uint32_t At(const Harness& h, uint64_t frame, int x, int row, int height) {
  // row * height is the first scan line that shows frame-buffer row `row`.
  return h.Pixel(frame, x, row * height);
}

TEST(TextPages, WholeRun) {
  Harness h;
  SetVideoMode(0x13);
  // With the screen off during setup, the kept frames show only the finished logo and cleared
  // area.
  ScreenOff();
  SetupTextPages();
  ScreenOn();
  const uint64_t start = RetraceCount();
  // Page 1 stands from frame 33; page 2 is being drawn behind the stretch at frame 698.
  for (uint64_t n : {33, 682, 698, 8882}) h.Keep(start + n);
  RunSteps(StepTextPages);
  // The sequence ends stretched, as StepStretchRows leaves it.
  EXPECT_EQ(RetraceCount() - start, 8882u);
  EXPECT_EQ(MaxScanLine(), 4);
  // One more retrace completes the frame begun at start + 8882 before Pixel reads it.
  WaitRetrace();

  // Page 1, line 1 "    vortalodemo:": the v's top-left dot at (76, 91) in colour 1.
  const uint32_t white_blue = Rgb6(57, 57, 63);
  EXPECT_EQ(At(h, start + 33, 76, 91, 2), white_blue);
  EXPECT_EQ(At(h, start + 33, 75, 91, 2), 0u);
  EXPECT_EQ(At(h, start + 682, 76, 91, 2), white_blue);
  // Stretched (rows five scan lines high): only the logo and black rows 75..79 are seen.
  const uint32_t logo = Rgb6(LogoPalette[3 * LogoPicture[320 * 40 + 160]],
                             LogoPalette[3 * LogoPicture[320 * 40 + 160] + 1],
                             LogoPalette[3 * LogoPicture[320 * 40 + 160] + 2]);
  for (uint64_t n : {698, 8882}) {
    EXPECT_EQ(At(h, start + n, 160, 40, 5), logo) << "frame " << n;
    for (int x = 0; x < 320; ++x) ASSERT_EQ(h.Pixel(start + n, x, 399), 0u) << "frame " << n;
  }
}

TEST(TextPages, EscapeIsNoticedOnlyWhilePagesStand) {
  struct Case {
    uint64_t press;     // frame after which Escape goes down
    uint64_t earliest;  // the run's frames at the end lie in this range
    uint64_t latest;
  };
  const Case cases[] = {
      {5, 33, 36},      // during the first stretch: noticed at the first standing frame
      {100, 101, 104},  // while page 1 stands
  };
  for (const Case& c : cases) {
    EscapeAt h(c.press);
    SetVideoMode(0x13);
    SetupTextPages();
    // RunUntilEnd returns the run's exit code; Escape must end it with 0.
    EXPECT_EQ(h.RunUntilEnd([] { RunSteps(StepTextPages); }), 0) << "press at " << c.press;
    EXPECT_GE(RetraceCount(), c.earliest) << "press at " << c.press;
    EXPECT_LE(RetraceCount(), c.latest) << "press at " << c.press;
  }
}

}  // namespace
