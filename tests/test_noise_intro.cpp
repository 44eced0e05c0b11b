#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "opening/noise_intro/noise_intro.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

constexpr int kIntroFrames = 1237;

// The show's generator written out independently: s := s * 134,775,813 + 1, (s * n) >> 32.
struct Generator {
  uint32_t s = 0;
  uint32_t operator()(uint32_t n) {
    s = s * 134775813u + 1;
    return static_cast<uint32_t>((static_cast<uint64_t>(s) * n) >> 32);
  }
};

// Hashes every frame and presses Escape when frame `escape_at` is presented.
class IntroHarness : public Harness {
 public:
  void Present(const hw::Frame& frame) override {
    uint64_t hash = 14695981039346656037u;
    const size_t n = static_cast<size_t>(frame.width) * frame.height;
    for (size_t i = 0; i < n; ++i) hash = (hash ^ frame.pixels[i]) * 1099511628211u;
    hashes.push_back(hash);
    if (static_cast<int64_t>(frame.number) == escape_at) hw::KeyEvent(kEscMake);
    Harness::Present(frame);
  }
  std::vector<uint64_t> hashes;
  int64_t escape_at = -1;
};

void StartIntro() {
  SetVideoMode(0x13);
  ScreenOff();
  SetupNoiseIntro();
  ScreenOn();
}

TEST(NoiseIntro, SetupDrawsNoiseThenStarsFromTheFixedStart) {
  // Two fresh programs: the same palette, screen and stars, in the stated order of draws.
  for (int run = 0; run < 2; ++run) {
    Harness h;
    StartIntro();
    Generator random;
    for (int entry = 1; entry <= 63; ++entry) {
      const uint32_t g = random(63);
      uint8_t r, gr, b;
      GetColor(static_cast<uint8_t>(entry), r, gr, b);
      ASSERT_EQ(r, g) << "entry " << entry;
      ASSERT_EQ(gr, g);
      ASSERT_EQ(b, g);
    }
    for (uint32_t offset = 0; offset < 64000; ++offset) {
      ASSERT_EQ(Peek(static_cast<uint16_t>(offset)), random(63) + 1) << "offset " << offset;
    }
    for (int layer = 0; layer < kStarLayers; ++layer) {
      for (int s = 0; s < kStarsPerLayer; ++s) {
        const uint32_t x = random(320), y = random(200);
        ASSERT_EQ(StarField[layer][s].x, x) << "layer " << layer + 1 << " star " << s;
        ASSERT_EQ(StarField[layer][s].y, y);
      }
    }
  }
}

TEST(NoiseIntro, StarsWrapAtTheRightEdgeAndKeepTheirRow) {
  struct Case {
    int layer;  // 1..3
    uint16_t x;
    uint16_t next_x;
  };
  const Case cases[] = {
      {1, 100, 101}, {1, 319, 0}, {2, 317, 319}, {2, 318, 0},
      {3, 316, 319}, {3, 317, 0}, {3, 318, 0},   {1, 0, 1},
  };
  for (const Case& c : cases) {
    Harness h;
    SetVideoMode(0x13);
    // Every other star parked on the bottom row, well away from the one under test.
    for (auto& layer : StarField) {
      for (auto& star : layer) star = {0, 199};
    }
    Star& star = StarField[c.layer - 1][7];
    star = {c.x, 50};
    MoveStars();
    EXPECT_EQ(star.x, c.next_x) << "layer " << c.layer << " from " << c.x;
    EXPECT_EQ(star.y, 50);
    EXPECT_EQ(Peek(static_cast<uint16_t>(50 * 320 + c.next_x)), kStarColor);
    const uint8_t left = Peek(static_cast<uint16_t>(50 * 320 + c.x));
    EXPECT_TRUE(left >= 1 && left <= 63) << "noise where the star was, not " << int(left);
    // Nothing else on the star's row or the rows beside it was touched.
    for (int offset = 49 * 320; offset < 52 * 320; ++offset) {
      if (offset != 50 * 320 + c.x && offset != 50 * 320 + c.next_x) {
        ASSERT_EQ(Peek(static_cast<uint16_t>(offset)), 0) << "offset " << offset;
      }
    }
  }
}

TEST(NoiseIntro, LaterStarPaintsOverEarlierOne) {
  Harness h;
  SetVideoMode(0x13);
  for (auto& layer : StarField) {
    for (auto& star : layer) star = {0, 199};
  }
  // A layer-1 star moves onto (11, 5), where a layer-2 star still stands: the layer-2 star
  // erases its old place with noise afterwards, so the pixel shows noise in this frame.
  StarField[0][0] = {10, 5};
  StarField[1][0] = {11, 5};
  MoveStars();
  const uint8_t shared = Peek(5 * 320 + 11);
  EXPECT_TRUE(shared >= 1 && shared <= 63) << int(shared);
  EXPECT_EQ(Peek(5 * 320 + 13), kStarColor);
}

TEST(NoiseIntro, PaletteBeforeStarsThenAfterThem) {
  // Stopped after a frame, the noise entries hold that frame's greys and the generator has
  // made exactly that frame's draws: loop 2 sets the palette before the stars move, loop 3
  // after them, at level 63 for its first nine frames.
  constexpr int kSetupDraws = 63 + 64000 + 900;
  constexpr int kStarDraws = 450;
  struct Case {
    uint64_t frame;
    int draws_before;  // draws from the start up to the frame's palette
    int draws_after;   // draws of the same frame after its palette
  };
  const Case cases[] = {
      {200, kSetupDraws + 199 * 63, 0},
      {201, kSetupDraws + 200 * 63, kStarDraws},
      {401, kSetupDraws + 200 * 63 + 200 * (63 + kStarDraws) + kStarDraws, 0},
  };
  for (const Case& c : cases) {
    Harness h;
    StartIntro();
    const uint64_t start = RetraceCount();
    h.StopAt(start + c.frame);
    EXPECT_EQ(h.RunUntilEnd([] { RunSteps(StepNoiseIntro); }), -2);
    Generator random;
    for (int i = 0; i < c.draws_before; ++i) random(1);
    for (int entry = 1; entry <= 63; ++entry) {
      const uint32_t g = random(63);
      uint8_t r, gr, b;
      GetColor(static_cast<uint8_t>(entry), r, gr, b);
      ASSERT_EQ(r, g) << "frame " << c.frame << " entry " << entry;
    }
    for (int i = 0; i < c.draws_after; ++i) random(1);
    EXPECT_EQ(RandomSeed(), random.s) << "frame " << c.frame;
  }
}

TEST(NoiseIntro, WholeRunIsFixedAndEndsBlack) {
  std::vector<uint64_t> first;
  for (int run = 0; run < 2; ++run) {
    IntroHarness h;
    StartIntro();
    const uint64_t start = RetraceCount();
    h.Keep(start + kIntroFrames);
    RunSteps(StepNoiseIntro);
    EXPECT_EQ(RetraceCount() - start, static_cast<uint64_t>(kIntroFrames));
    for (int entry = 1; entry <= 64; ++entry) {
      uint8_t r, g, b;
      GetColor(static_cast<uint8_t>(entry), r, g, b);
      EXPECT_EQ(r + g + b, 0) << "entry " << entry;
    }
    // The last frame is black everywhere.
    WaitRetrace();
    ASSERT_TRUE(h.Has(start + kIntroFrames));
    for (uint32_t p : h.Pixels(start + kIntroFrames)) ASSERT_EQ(p, 0u);
    if (run == 0) {
      first = h.hashes;
    } else {
      EXPECT_EQ(h.hashes, first) << "two runs must show the same frames";
    }
  }
}

TEST(NoiseIntro, EscapeEndsTheShowExceptDuringTheStarFade) {
  const uint64_t exit_retraces = ExitRetraces();
  struct Case {
    int64_t press_at;  // frame after which the key goes down; 0: held from the start
    int exit_code;     // -1: the intro returned
    uint64_t retraces;
  };
  const Case cases[] = {
      {0, 0, 1},                 // the first Escape test
      {300, 0, 301},             // stars over noise
      {1175, 0, 1176},           // the last frame of stars over black
      {1176, -1, kIntroFrames},  // star fade: no test, the next part sees it
  };
  for (const Case& c : cases) {
    IntroHarness h;
    StartIntro();
    const uint64_t start = RetraceCount();
    if (c.press_at == 0) {
      hw::KeyEvent(kEscMake);
    } else {
      h.escape_at = static_cast<int64_t>(start) + c.press_at;
    }
    const int code = h.RunUntilEnd([] { RunSteps(StepNoiseIntro); });
    EXPECT_EQ(code, c.exit_code) << "Escape after frame " << c.press_at;
    EXPECT_EQ(RetraceCount() - start, c.retraces + (code == 0 ? exit_retraces : 0))
        << "Escape after frame " << c.press_at;
    if (code == -1) {
      EXPECT_TRUE(EscPressed());
    }
  }
}

}  // namespace
