#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "parts/square_rose/square_rose.h"
#include "shell/dos.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

std::vector<int> Entry(int index) {
  uint8_t r, g, b;
  GetColor(static_cast<uint8_t>(index), r, g, b);
  return {r, g, b};
}

TEST(SquareRose, TablesAndPalette) {
  Harness h;
  SetVideoMode(0x13);
  SetColor(0, 1, 2, 3);
  SetupSquareRose();
  struct Case {
    const char* table;
    const int16_t* values;
    int index;
    int value;
  };
  const Case cases[] = {
      {"RoseCos", RoseCos, 0, 256},        {"RoseCos", RoseCos, 128, 0},
      {"RoseCos", RoseCos, 256, -256},     {"RoseSin", RoseSin, 1, 3},
      {"RoseSin", RoseSin, 128, 256},      {"RoseRadius", RoseRadius, 0, 90},
      {"RoseRadius", RoseRadius, 16, 64},  {"RoseRadius", RoseRadius, 32, 0},
      {"RoseRadius", RoseRadius, 64, -90},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.values[c.index], c.value) << c.table << "[" << c.index << "]";
  }
  EXPECT_EQ(RoseStep, 0);

  // Red rises every four entries, so one to three squares still show black; entry 0 is
  // not written.
  const std::vector<std::vector<int>> entries = {{0, 1, 2, 3}, {1, 0, 0, 0},    {3, 0, 0, 0},
                                                 {4, 1, 0, 0}, {252, 63, 0, 0}, {255, 63, 0, 0}};
  for (const auto& e : entries) {
    EXPECT_EQ(Entry(e[0]), (std::vector<int>{e[1], e[2], e[3]})) << "entry " << e[0];
  }
}

TEST(SquareRose, AnchorsTruncateTowardZero) {
  Harness h;
  SetupSquareRose();
  struct Case {
    uint16_t t;
    int x, y;
  };
  const Case cases[] = {
      {0, 250, 80},     // the first square
      {33, 157, 79},    // -940 / 256 is -3, not -4
      {128, 160, 170},  // lowest point
      {384, 160, -10},  // highest point: a negative row
      {512, 250, 80},   // one drawing later
  };
  for (const Case& c : cases) {
    const RosePoint p = RoseAnchor(c.t);
    EXPECT_EQ(p.x, c.x) << "t " << c.t;
    EXPECT_EQ(p.y, c.y) << "t " << c.t;
  }
}

TEST(SquareRose, AddSquareBlock) {
  Harness h;
  SetVideoMode(0x13);
  // The first square: columns 220..249, rows 81..110. A byte at 255 wraps to 0 on its own.
  Poke(320 * 81 + 220, 255);
  Poke(320 * 81 + 221, 7);
  AddSquare(250, 80);
  struct Case {
    int x, y, value;
  };
  const Case cases[] = {
      {220, 81, 0}, {221, 81, 8}, {249, 81, 1}, {220, 110, 1}, {249, 110, 1},
      {219, 81, 0}, {250, 81, 0}, {220, 80, 0}, {220, 111, 0}, {235, 95, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Peek(static_cast<uint16_t>(320 * c.y + c.x)), c.value) << c.x << "," << c.y;
  }

  // A negative anchor row is taken as a byte: 256 rows on, 16,384 bytes past the anchor
  // modulo the window, so the block of (100, -10) covers columns 134..163 of rows 42..71.
  ClearScreen();
  AddSquare(100, -10);
  int count = 0;
  for (uint32_t o = 0; o < 65536; ++o) count += Peek(static_cast<uint16_t>(o));
  EXPECT_EQ(count, 900);
  EXPECT_EQ(Peek(320 * 42 + 134), 1);
  EXPECT_EQ(Peek(320 * 71 + 163), 1);
  EXPECT_EQ(Peek(320 * 72 + 163), 0);
  EXPECT_EQ(Peek(320 * 42 + 133), 0);
}

TEST(SquareRose, DarkenPaletteLowersEachComponent) {
  Harness h;
  SetVideoMode(0x13);
  SetColor(0, 0, 0, 0);
  SetColor(1, 1, 0, 63);
  SetColor(255, 63, 63, 63);
  SetColor(128, 5, 0, 2);
  DarkenPalette();
  EXPECT_EQ(Entry(0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(Entry(1), (std::vector<int>{0, 0, 62}));
  EXPECT_EQ(Entry(255), (std::vector<int>{62, 62, 62}));
  EXPECT_EQ(Entry(128), (std::vector<int>{4, 0, 1}));
}

TEST(SquareRose, WholeRun) {
  Harness h;
  SetVideoMode(0x13);
  for (int n = 0; n < 256; ++n) SetColor(static_cast<uint8_t>(n), 0, 0, 0);
  const int blocks = HeapBlocksInUse();
  SetupSquareRose();
  EXPECT_EQ(HeapBlocksInUse(), blocks + 3);
  const uint64_t start = RetraceCount();
  for (uint64_t n : {65, 66, 67, 136, 137, 138, 259, 260, 262}) h.Keep(start + n);
  RunSteps(StepSquareRose);
  EXPECT_EQ(RetraceCount() - start, 262u);
  EXPECT_EQ(HeapBlocksInUse(), blocks);
  EXPECT_EQ(RoseCos, nullptr);
  EXPECT_TRUE(IsPaletteBlack());

  // 1,980 whole squares and no byte wrapped in this run: the window adds up to 900 a square,
  // piled at most 248 deep.
  uint64_t sum = 0;
  int deepest = 0;
  for (uint32_t o = 0; o < 65536; ++o) {
    const uint8_t v = Peek(static_cast<uint16_t>(o));
    sum += v;
    deepest = std::max<int>(deepest, v);
  }
  EXPECT_EQ(sum, 1980u * 900u);
  EXPECT_EQ(deepest, 248);

  WaitRetrace();
  auto frame = [&](uint64_t n) { return h.Pixels(start + n); };
  // Drawing: 66 frames, then the picture stands still.
  EXPECT_NE(frame(65), frame(66));
  EXPECT_EQ(frame(66), frame(67));
  EXPECT_EQ(frame(67), frame(136));
  // Darkening: one pass every second frame from frame 138 on. The deepest pile shows red 62,
  // so the 62nd pass (frame 260) leaves the picture black.
  EXPECT_EQ(frame(136), frame(137));
  EXPECT_NE(frame(137), frame(138));
  const std::vector<uint32_t> black(frame(262).size(), 0);
  EXPECT_NE(frame(259), black);
  EXPECT_EQ(frame(260), black);
  EXPECT_EQ(frame(262), black);
}

TEST(SquareRose, EscapeReleasesTablesInEveryPhase) {
  for (uint64_t at : {10, 100, 200}) {  // drawing, hold, darkening
    EscapeAt h(at);
    SetVideoMode(0x13);
    const int blocks = HeapBlocksInUse();
    const int code = h.RunUntilEnd([] {
      SetupSquareRose();
      RunSteps(StepSquareRose);
    });
    EXPECT_EQ(code, 0) << "escape at frame " << at;
    EXPECT_EQ(HeapBlocksInUse(), blocks) << "escape at frame " << at;
    EXPECT_LT(RetraceCount(), 262u) << "escape at frame " << at;
  }
}

}  // namespace
