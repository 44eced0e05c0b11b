// The window's crisp scaler: whole-number enlargements stay pure nearest, reductions blend
// only at the seams between source pixels.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "hardware/scaler.h"

namespace {

std::vector<uint32_t> Checker(int w, int h) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = ((x + y) & 1) ? 0xFFFFFF : 0;
  }
  return p;
}

}  // namespace

TEST(CrispScaler, WholeNumberEnlargementIsNearest) {
  const auto src = Checker(320, 200);
  std::vector<uint32_t> dst(960 * 600);
  hw::CrispScaler s;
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
  hw::CrispScaler s;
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
  hw::CrispScaler a, b;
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
