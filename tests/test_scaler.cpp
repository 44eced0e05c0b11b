// The window's crisp scaler: whole-number enlargements stay pure nearest, reductions blend
// only at the seams between source pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "host/scaler.h"

namespace {

std::vector<uint32_t> Checker(int w, int h) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = ((x + y) & 1) ? 0xFFFFFF : 0;
  }
  return p;
}

// The scaler's promise done the long way: the picture enlarged with nearest pixels by the
// smallest whole numbers that reach the target, then each target pixel blended from its two
// nearest enlarged pixels across, then the two nearest rows down (weights in 256ths).
std::vector<uint32_t> EnlargeThenReduce(const std::vector<uint32_t>& src, int sw, int sh, int dw,
                                        int dh) {
  auto taps = [](int from, int to, int i, int* a, int* b) {
    const int k = std::max(1, (to + from - 1) / from);
    const double p = (i + 0.5) * from * k / to - 0.5, p0 = std::floor(p);
    *a = std::clamp(static_cast<int>(p0), 0, from * k - 1) / k;
    *b = std::clamp(static_cast<int>(p0) + 1, 0, from * k - 1) / k;
    return *a == *b ? 0u : static_cast<uint32_t>(std::lround((p - p0) * 256));
  };
  auto mix = [](uint32_t a, uint32_t b, uint32_t w) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
      out |= (((ca * (256 - w) + cb * w) >> 8) & 0xFF) << shift;
    }
    return out;
  };
  std::vector<uint32_t> across(static_cast<size_t>(dw) * sh), out(static_cast<size_t>(dw) * dh);
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < dw; ++x) {
      int a = 0, b = 0;
      const uint32_t w = taps(sw, dw, x, &a, &b);
      across[static_cast<size_t>(y) * dw + x] = mix(src[y * sw + a], src[y * sw + b], w);
    }
  }
  for (int y = 0; y < dh; ++y) {
    int a = 0, b = 0;
    const uint32_t w = taps(sh, dh, y, &a, &b);
    for (int x = 0; x < dw; ++x)
      out[static_cast<size_t>(y) * dw + x] = mix(across[a * dw + x], across[b * dw + x], w);
  }
  return out;
}

}  // namespace

// Every size the window and the video use, including whole numbers across with a reduction
// down (the scaler's short cut), on a noisy picture: the same bytes as the long way.
TEST(CrispScaler, EqualsEnlargingThenReducing) {
  struct Case {
    int sw, sh, dw, dh;
  };
  const Case cases[] = {
      {320, 400, 1280, 960},  {320, 400, 960, 720},  {320, 400, 640, 480},
      {320, 400, 1440, 1080}, {720, 400, 1280, 960}, {720, 400, 800, 600},
  };
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    std::vector<uint32_t> src(static_cast<size_t>(c.sw) * c.sh);
    for (uint32_t& p : src) p = (seed = seed * 1664525u + 1013904223u) >> 8;
    std::vector<uint32_t> dst(static_cast<size_t>(c.dw) * c.dh);
    host::CrispScaler s;
    s.Scale(src.data(), c.sw, c.sh, dst.data(), c.dw, c.dh, c.dw);
    EXPECT_TRUE(dst == EnlargeThenReduce(src, c.sw, c.sh, c.dw, c.dh))
        << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
  }
}

TEST(CrispScaler, WholeNumberEnlargementIsNearest) {
  const auto src = Checker(320, 200);
  std::vector<uint32_t> dst(960 * 600);
  host::CrispScaler s;
  s.Scale(src.data(), 320, 200, dst.data(), 960, 600, 960);
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 960; ++x) {
      ASSERT_EQ(dst[static_cast<size_t>(y) * 960 + x],
                src[static_cast<size_t>(y / 3) * 320 + x / 3])
          << x << "," << y;
    }
  }
}

TEST(CrispScaler, OddSizesBlendOnlyAtSeams) {
  // 400 lines onto 720: at most one blended row between two source rows.
  const auto src = Checker(320, 400);
  std::vector<uint32_t> dst(960 * 720);
  host::CrispScaler s;
  s.Scale(src.data(), 320, 400, dst.data(), 960, 720, 960);
  int blended_rows = 0;
  for (int y = 0; y < 720; ++y) {
    const uint32_t c = dst[static_cast<size_t>(y) * 960];
    if (c != 0 && c != 0xFFFFFF) ++blended_rows;
  }
  EXPECT_GT(blended_rows, 0);
  EXPECT_LE(blended_rows, 400);
  // Pitch wider than the picture: nothing written past each row.
  std::vector<uint32_t> wide(1000 * 720, 0x123456);
  s.Scale(src.data(), 320, 400, wide.data(), 960, 720, 1000);
  for (int y = 0; y < 720; ++y) ASSERT_EQ(wide[static_cast<size_t>(y) * 1000 + 980], 0x123456u);
}

TEST(CrispScaler, ChangedRowsOnlyGiveTheSamePictureAsAWholeScale) {
  auto src = Checker(320, 400);
  std::vector<uint32_t> partial(960 * 720), whole(960 * 720);
  host::CrispScaler a, b;
  a.Scale(src.data(), 320, 400, partial.data(), 960, 720, 960);
  for (int x = 0; x < 320; ++x) src[static_cast<size_t>(123) * 320 + x] = 0x00FF8040;
  std::vector<bool> changed(400, false);
  changed[123] = true;
  const auto rows = a.Scale(src.data(), 320, 400, partial.data(), 960, 720, 960, &changed);
  b.Scale(src.data(), 320, 400, whole.data(), 960, 720, 960);
  EXPECT_EQ(partial, whole);
  EXPECT_GT(rows.last, rows.first);
  EXPECT_LE(rows.last - rows.first, 4);  // row 123 covers about 1.8 target rows
  const std::vector<bool> none(400, false);
  const auto nothing = a.Scale(src.data(), 320, 400, partial.data(), 960, 720, 960, &none);
  EXPECT_EQ(nothing.last, nothing.first);
}
