// The VGA model: registers, scan-out, timing, the BIOS and the keyboard, each checked on what
// the screen shows or the memory holds. The shell's frame services have tests of their own
// (test_frame_services.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hardware/console.h"
#include "hardware/pc.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

// Mode 13h with every row y of the frame buffer in colour y + 1 and a grey ramp palette, so
// a scan line tells which frame-buffer row it shows.
void RowsNumbered() {
  SetVideoMode(0x13);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      Poke(static_cast<uint16_t>(320 * y + x), static_cast<uint8_t>(y + 1));
  }
  for (int i = 0; i < 256; ++i)
    SetColor(static_cast<uint8_t>(i), static_cast<uint8_t>(i / 4), 0, static_cast<uint8_t>(i % 64));
}

uint32_t RowColour(int row) { return Rgb6((row + 1) / 4, 0, (row + 1) % 64); }

// The frame-buffer row shown on `line` of a kept frame, or -1 when it is no row's colour.
int RowOnLine(const Harness& h, uint64_t frame, int line) {
  const uint32_t c = h.Pixel(frame, 0, line);
  for (int row = 0; row < 200; ++row) {
    if (RowColour(row) == c) return row;
  }
  return -1;
}

void SetCrtc(uint8_t index, uint8_t value) {
  Out(kCrtcIndex, index);
  Out(kCrtcData, value);
}

}  // namespace

TEST(Dac, LoadsInOrderKeepsSixBitsAndReadsBack) {
  Harness h;
  Out(kDacWriteIndex, 0);
  for (int i = 0; i < 768; ++i) Out(kDacData, static_cast<uint8_t>(i * 7));
  Out(kDacReadIndex, 0);
  for (int i = 0; i < 768; ++i) {
    ASSERT_EQ(In(kDacData), (i * 7) & 0xFF & 0x3F) << "component " << i;
  }
  SetColor(9, 70, 64, 63);
  uint8_t r, g, b;
  GetColor(9, r, g, b);
  EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(6, 0, 63));
}

TEST(Window, OffsetsWrapAndPlanesFollowTheMapMask) {
  Harness h;
  SetVideoMode(0x13);
  PokeWord(0xFFFF, 0x1234);
  EXPECT_EQ(Peek(0xFFFF), 0x34);
  EXPECT_EQ(Peek(0x0000), 0x12);

  UnchainScreen();
  Out(kSeqIndex, kSeqMapMask);
  Out(kSeqData, 0x05);  // planes 0 and 2
  Poke(10, 0xAB);
  Out(kGcIndex, kGcReadMapSelect);
  const uint8_t expected[4] = {0xAB, 0, 0xAB, 0};
  for (uint8_t plane = 0; plane < 4; ++plane) {
    Out(kGcData, plane);
    EXPECT_EQ(Peek(10), expected[plane]) << "plane " << int(plane);
  }
}

TEST(ScanOut, ChainedRowsShowOnTwoScanLines) {
  Harness h;
  h.Keep(1);
  RowsNumbered();
  Poke(320 * 7 + 5, 250);
  WaitRetrace();
  WaitRetrace();
  for (int line = 0; line < 400; ++line) ASSERT_EQ(RowOnLine(h, 1, line), line / 2) << line;
  EXPECT_EQ(h.Pixel(1, 5, 14), h.Pixel(1, 5, 15));
  EXPECT_EQ(h.Pixel(1, 5, 14), Rgb6(250 / 4, 0, 250 % 64));
}

TEST(ScanOut, UnchainedByteModeGivesFourPixelsPerByte) {
  Harness h;
  h.Keep(1);
  UnchainScreen();
  SetCrtc(kMaxScanLine, 0);  // 400 rows
  Out(kSeqIndex, kSeqMapMask);
  for (uint8_t plane = 0; plane < 4; ++plane) {
    Out(kSeqData, static_cast<uint8_t>(1 << plane));
    Poke(80 * 3 + 2, static_cast<uint8_t>(10 + plane));  // row 3, byte 2
  }
  for (int i = 0; i < 256; ++i)
    SetColor(static_cast<uint8_t>(i), static_cast<uint8_t>(i & 63), 0, 0);
  WaitRetrace();
  WaitRetrace();
  for (int p = 0; p < 4; ++p) EXPECT_EQ(h.Pixel(1, 8 + p, 3), Rgb6(10 + p, 0, 0));
  EXPECT_EQ(h.Pixel(1, 8, 2), Rgb6(0, 0, 0));
  EXPECT_EQ(h.Pixel(1, 8, 4), Rgb6(0, 0, 0));
}

TEST(ScanOut, MaximumScanLineSetsRowHeight) {
  struct Case {
    uint8_t value;
    int lines_per_row;
  };
  for (Case c : {Case{0x01, 2}, Case{0x04, 5}, Case{0x06, 7}}) {
    Harness h;
    h.Keep(1);
    RowsNumbered();
    SetCrtc(kMaxScanLine, c.value);
    WaitRetrace();
    WaitRetrace();
    for (int line = 0; line < 400; ++line) {
      ASSERT_EQ(RowOnLine(h, 1, line), line / c.lines_per_row) << int(c.value) << " line " << line;
    }
  }
}

TEST(ScanOut, OffsetZeroShowsTheTopRowOnEveryLine) {
  Harness h;
  h.Keep(1);
  RowsNumbered();
  SetCrtc(kCrtcOffset, 0);
  WaitRetrace();
  WaitRetrace();
  for (int line = 0; line < 400; ++line) ASSERT_EQ(RowOnLine(h, 1, line), 0) << line;
}

TEST(ScanOut, PresetRowScanLowersThePictureAndStretchesTheFirstRow) {
  // 14h: rows start 12 scan lines (6 rows) lower; 16h: 10 lines (5 rows).
  for (auto [preset, shift] : {std::pair<uint8_t, int>{0x14, 12}, {0x16, 10}}) {
    Harness h;
    h.Keep(1);
    RowsNumbered();
    SetCrtc(kPresetRowScan, preset);
    WaitRetrace();
    WaitRetrace();
    for (int line = 0; line < 2 + shift; ++line) ASSERT_EQ(RowOnLine(h, 1, line), 0) << line;
    for (int line = 2 + shift; line < 400; ++line) {
      ASSERT_EQ(RowOnLine(h, 1, line), (line - shift) / 2) << int(preset) << " line " << line;
    }
  }
}

TEST(ScanOut, PelPanningTwoShiftsOnePixelFromTheNextFrame) {
  Harness h;
  h.Keep(1);
  h.Keep(2);
  RowsNumbered();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      Poke(static_cast<uint16_t>(320 * y + x), static_cast<uint8_t>(x & 0xFF));
  }
  WaitRetrace();
  WaitRetrace();
  // Written at the start of the retrace: the controller latches it as the retrace ends, so
  // the frame that follows is already shifted.
  In(kInputStatus1);  // the flip-flop to its index state
  Out(kAttrIndex, 0x20 | kAttrPelPanning);
  Out(kAttrIndex, 0x02);
  WaitRetrace();
  EXPECT_EQ(h.Pixel(1, 10, 20), RowColour(9));   // pixel 10 before
  EXPECT_EQ(h.Pixel(2, 10, 20), RowColour(10));  // pixel 11 after
}

TEST(ScanOut, AttributeFlipFlopIsResetByAStatusRead) {
  Harness h;
  h.Keep(1);
  RowsNumbered();
  for (int x = 0; x < 320; ++x) Poke(static_cast<uint16_t>(x), static_cast<uint8_t>(x & 0xFF));
  Out(kAttrIndex, 0x33);  // flip-flop now expects data
  In(kInputStatus1);      // back to the index state: the next two bytes are index, data
  Out(kAttrIndex, 0x33);
  Out(kAttrIndex, 0x02);
  WaitRetrace();
  WaitRetrace();
  EXPECT_EQ(h.Pixel(1, 10, 0), RowColour(10));
}

TEST(ScanOut, StartAddressWrittenAfterTheRetraceShowsFromTheFrameAfter) {
  Harness h;
  for (int f = 1; f <= 3; ++f) h.Keep(f);
  RowsNumbered();
  WaitRetrace();  // retrace 1: frame 1 begins
  // Four rows down: 320 doubleword units of four pixels. Low byte first.
  SetCrtc(kStartAddressLow, 0x40);
  SetCrtc(kStartAddressHigh, 0x01);
  WaitRetrace();
  WaitRetrace();
  WaitRetrace();
  EXPECT_EQ(RowOnLine(h, 1, 0), 0);
  EXPECT_EQ(RowOnLine(h, 2, 0), 4);
  EXPECT_EQ(RowOnLine(h, 3, 0), 4);
}

TEST(ScanOut, ScreenOffIsBlackButMemoryStaysWritable) {
  Harness h;
  h.Keep(1);
  h.Keep(2);
  RowsNumbered();
  ScreenOff();
  Poke(0, 200);
  WaitRetrace();
  WaitRetrace();
  ScreenOn();
  WaitRetrace();
  for (int line : {0, 199, 399}) EXPECT_EQ(h.Pixel(1, 0, line), 0u);
  EXPECT_EQ(h.Pixel(2, 0, 0), RowColour(199));
}

TEST(Timing, WaitRetraceReturnsAtTheNextRetraceEveryTime) {
  Harness h;
  const uint64_t start = RetraceCount();
  WaitRetrace();
  EXPECT_EQ(RetraceCount(), start + 1);
  EXPECT_TRUE(In(kInputStatus1) & kStatusRetrace);  // inside the retrace now
  WaitRetrace();
  EXPECT_EQ(RetraceCount(), start + 2);
  EXPECT_EQ(h.FramesSeen(), 2u);
}

TEST(Timing, StatusBitsFollowTheBeam) {
  Harness h;
  WaitRetrace();
  // 3 lines of retrace, then the blanking to line 448, then 400 displayed lines of 80
  // displayed and 20 blank character clocks.
  int retrace_reads = 0, display_reads = 0, reads = 0;
  do {
    const uint8_t s = In(kInputStatus1);
    ++reads;
    retrace_reads += (s & kStatusRetrace) ? 1 : 0;
    display_reads += (s & kStatusDisplayOff) ? 0 : 1;
  } while (RetraceCount() == 1);
  EXPECT_EQ(reads, 449 * 100);
  EXPECT_EQ(retrace_reads, 3 * 100 - 1 + 1);
  EXPECT_EQ(display_reads, 400 * 80);
}

TEST(Bios, ModeSetsAndDisplayTest) {
  Harness h;
  SetVideoMode(0x13);
  Out(kCrtcIndex, kMaxScanLine);
  EXPECT_EQ(In(kCrtcData), 0x41);
  Out(kCrtcIndex, kPresetRowScan);
  EXPECT_EQ(In(kCrtcData), 0x00);
  uint8_t r, g, b;
  GetColor(15, r, g, b);
  EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(63, 63, 63));
  GetColor(1, r, g, b);
  EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(0, 0, 42));
  GetColor(31, r, g, b);
  EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(63, 63, 63));
  GetColor(32, r, g, b);
  EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(0, 0, 63));
  GetColor(255, r, g, b);
  EXPECT_EQ(r + g + b, 0);
  Poke(1000, 9);
  SetVideoMode(0x13);
  EXPECT_EQ(Peek(1000), 0);

  BiosRegs regs;
  regs.ax = 0x1A00;
  VideoBios(regs);
  EXPECT_EQ(regs.ax & 0xFF, 0x1A);
  hw::MachineConfig no_vga;
  no_vga.vga = false;
  Harness h2(no_vga);
  BiosRegs regs2;
  regs2.ax = 0x1A00;
  VideoBios(regs2);
  EXPECT_NE(regs2.ax & 0xFF, 0x1A);
}

TEST(Keyboard, DataPortKeepsTheLastKey) {
  Harness h;
  EXPECT_FALSE(EscPressed());
  hw::KeyEvent(kEscMake);
  EXPECT_TRUE(EscPressed());
  EXPECT_TRUE(EscPressed());
  hw::KeyEvent(kEscBreak);
  EXPECT_FALSE(EscPressed());
  Out(kPicMask, In(kPicMask) | 0x02);
  EXPECT_EQ(In(kPicMask) & 0x02, 0x02);
}

// A viewer's key: the press reaches the program's next read of the port however quickly
// the key is let go; a release after that read comes through at once.
TEST(Keyboard, AQuickTapWaitsForTheProgramToReadThePress) {
  struct Case {
    const char* what;
    const char* steps;  // p press, r release, u update, R the program reads, L a look from outside
    const char* reads;  // what each R sees: 'm' make, 'b' break
    uint8_t latch;      // what the port holds at the end
  };
  const Case cases[] = {
      {"tap between two reads", "pruRuR", "mb", kEscBreak},
      {"read while held, then released", "pRrR", "mb", kEscBreak},
      {"looks from outside are not reads", "prLuLuR", "m", kEscMake},
      {"a second press drops the waiting release", "prpuRuR", "mm", kEscMake},
      {"tapped twice, read once", "prprRuR", "mb", kEscBreak},
  };
  for (const Case& c : cases) {
    Harness h;
    hw::KeyFeed keys;
    std::string seen;
    for (const char* s = c.steps; *s; ++s) {
      switch (*s) {
        case 'p':
          keys.Press(kEscMake);
          break;
        case 'r':
          keys.Release(kEscBreak);
          break;
        case 'u':
          keys.Update();
          break;
        case 'R':
          seen += In(kKeyboardData) == kEscMake ? 'm' : 'b';
          break;
        case 'L':
          hw::KeyboardLatch();
          break;
      }
    }
    EXPECT_EQ(seen, c.reads) << c.what;
    EXPECT_EQ(hw::KeyboardLatch(), c.latch) << c.what;
  }
}
TEST(ScanOut, LinesKeptFromFrameToFrameFollowEveryChange) {
  // Changes made one at a time between frames, as the parts make them; after each, the
  // frame must be the one a machine that made all the changes so far at once shows.
  using Step = void (*)();
  const std::vector<std::pair<const char*, Step>> steps = {
      {"mode 13h, rows numbered", RowsNumbered},
      {"nothing", [] {}},
      {"one pixel", [] { Poke(320 * 50 + 7, 3); }},
      {"one palette entry", [] { SetColor(51, 63, 10, 0); }},
      {"start address",
       [] {
         SetCrtc(kStartAddressLow, 0x50);
         SetCrtc(kStartAddressHigh, 0x00);
       }},
      {"pel panning",
       [] {
         In(kInputStatus1);
         Out(kAttrIndex, 0x20 | kAttrPelPanning);
         Out(kAttrIndex, 0x02);
       }},
      {"screen off", ScreenOff},
      {"screen on", ScreenOn},
      {"text mode and a line of text",
       [] {
         SetVideoMode(0x03);
         hw::ConsoleWrite("Kept lines\n");
       }},
      {"nothing in text mode", [] {}},
      {"more text", [] { hw::ConsoleWrite("and more"); }},
      {"back to mode 13h, a pixel",
       [] {
         SetVideoMode(0x13);
         Poke(320 * 199 + 319, 40);
       }},
      {"unchained, 400 lines",
       [] {
         UnchainScreen();
         SetCrtc(kMaxScanLine, 0);
         Poke(80 * 300 + 1, 9);
       }},
  };
  auto last_frame = [](const Harness& h) {
    const uint64_t n = h.FramesSeen() - 1;
    return std::make_pair(h.Width(n), h.Pixels(n));
  };
  std::vector<std::pair<int, std::vector<uint32_t>>> expected;
  for (size_t k = 0; k < steps.size(); ++k) {
    Harness fresh;
    fresh.KeepAll();
    for (size_t i = 0; i <= k; ++i) steps[i].second();
    WaitRetrace();
    WaitRetrace();
    expected.push_back(last_frame(fresh));
  }
  Harness h;
  h.KeepAll();
  for (size_t k = 0; k < steps.size(); ++k) {
    steps[k].second();
    WaitRetrace();
    WaitRetrace();
    const auto shown = last_frame(h);
    EXPECT_EQ(shown.first, expected[k].first) << steps[k].first;
    EXPECT_TRUE(shown.second == expected[k].second) << steps[k].first;
  }
}

TEST(ScanOut, FramesMarkedTheSameAsBeforeAreTheSame) {
  // Still stretches between changes: each frame marked the same as the one before must be
  // it pixel for pixel, and a frame after a frame with no change in between is so marked.
  class Flags : public Harness {
   public:
    void Present(const hw::Frame& frame) override {
      frames.emplace_back(frame.same_as_before,
                          std::vector<uint32_t>(frame.pixels, frame.pixels + frame.width * 400));
      // Lines marked the same as in the frame before are.
      if (frame.rows_same && !frames.empty() && frames.size() > 1) {
        const auto& before = frames[frames.size() - 2].second;
        for (int y = 0; y < 400; ++y) {
          if (!frame.rows_same[y]) continue;
          ++lines_marked;
          for (int x = 0; x < frame.width; ++x)
            ASSERT_EQ(frame.pixels[y * frame.width + x], before[y * frame.width + x]) << y;
        }
      }
      Harness::Present(frame);
    }
    std::vector<std::pair<bool, std::vector<uint32_t>>> frames;
    int lines_marked = 0;
  } h;
  auto still = [] {
    for (int i = 0; i < 4; ++i) WaitRetrace();
  };
  RowsNumbered();
  still();
  Poke(320 * 20 + 3, 77);
  still();
  SetColor(77, 1, 2, 3);
  still();
  SetVideoMode(0x03);
  hw::ConsoleWrite("still");
  still();
  ASSERT_GE(h.frames.size(), 16u);
  EXPECT_FALSE(h.frames[0].first) << "the first frame after a reset";
  int marked = 0;
  for (size_t i = 1; i < h.frames.size(); ++i) {
    if (!h.frames[i].first) continue;
    ++marked;
    EXPECT_TRUE(h.frames[i].second == h.frames[i - 1].second) << "frame " << i;
  }
  EXPECT_GE(marked, 8) << "the last frames of each still stretch";
  EXPECT_GE(h.lines_marked, 8 * 400);
}

TEST(ScanOut, LinesBuiltAgainToTheSamePixelsAreMarkedTheSame) {
  // A page flipped to an equal picture and a palette write to a colour nobody shows change
  // what every line is built from, but not one pixel: every frame marks all its lines the
  // same. A write to the colour on the screen marks none.
  class Marks : public Harness {
   public:
    void Present(const hw::Frame& frame) override {
      int n = 0;
      for (int y = 0; frame.rows_same && y < 400; ++y) n += frame.rows_same[y];
      lines_same.push_back(n);
      Harness::Present(frame);
    }
    std::vector<int> lines_same;
  } h;
  SetVideoMode(0x13);
  for (uint32_t o = 0; o < 65536; ++o) Poke(static_cast<uint16_t>(o), 5);
  SetColor(5, 10, 20, 30);
  for (int i = 0; i < 3; ++i) WaitRetrace();
  struct Step {
    const char* what;
    std::function<void()> change;
    int fewest, most;  // lines marked the same in the frames that follow
  };
  const Step steps[] = {
      {"a page flipped one row on", [] { SetCrtc(kStartAddressLow, 80); }, 400, 400},
      {"a colour nobody shows", [] { SetColor(200, 63, 0, 0); }, 400, 400},
      {"the colour on the screen", [] { SetColor(5, 40, 20, 30); }, 0, 400},
  };
  for (const Step& s : steps) {
    const size_t from = h.lines_same.size();
    s.change();
    for (int i = 0; i < 3; ++i) WaitRetrace();
    ASSERT_GT(h.lines_same.size(), from + 2) << s.what;
    const auto [lo, hi] = std::minmax_element(h.lines_same.begin() + from, h.lines_same.end());
    EXPECT_EQ(*lo, s.fewest) << s.what;
    EXPECT_EQ(*hi, s.most) << s.what;
  }
}
