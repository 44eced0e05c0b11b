// Pointing at the x-ray panel's raster timeline as the page does: which scan line a point of
// the panel names, with the timeline beside a picture of any height (its rows beside the
// picture's lines) and with a finger's reach beside it.
#include <gtest/gtest.h>

#include "hardware/pc.h"
#include "xray/panel.h"
#include "xray/seen.h"

namespace {

// The timeline's columns [left, right) at row `y`, found by pointing along the row.
std::pair<int, int> TimelineColumns(const xray::Panel& panel, int y, int width, int reach) {
  int left = -1, right = -1;
  for (int x = 0; x < width; ++x) {
    const bool on = panel.LineAt(x, y, reach) >= 0;
    if (on && left < 0) left = x;
    if (!on && left >= 0 && right < 0) right = x;
  }
  return {left, right};
}

TEST(XrayPoint, LinesOfTheTimelineBesideAPicture) {
  struct Case {
    const char* what;
    xray::PanelSize size;
  };
  // A desktop's column beside a 570-line picture, a phone's width at three pixels to one,
  // and the timeline's own height at scale 2.
  const Case cases[] = {
      {"beside a 570-pixel picture", {480, 1, 0, 0, 570, false}},
      {"a phone at 3x", {1170, 3, 0, 0, 0, false}},
      {"its own height at 2x, lower down", {800, 2, 0, 40, 0, true}},
  };
  for (const Case& c : cases) {
    xray::Panel panel;
    const xray::Seen seen;
    const xray::PanelImage image = panel.Draw(seen, c.size, -1);
    const int s = c.size.scale;
    const int top = c.size.strip_top;
    const int rows = c.size.strip_height > 0 ? c.size.strip_height : kDisplayLines * s;
    const auto [left, right] = TimelineColumns(panel, top + rows / 2, image.width, 0);
    ASSERT_GE(left, 0) << c.what;
    ASSERT_GT(right, left) << c.what;
    const int x = (left + right) / 2;
    // Each displayed line from the row its share of the picture's height puts it at.
    for (int line : {0, 1, 137, 200, 398, 399}) {
      const int y = top + line * rows / kDisplayLines;
      EXPECT_EQ(panel.LineAt(x, y), line) << c.what << ", row " << y;
    }
    EXPECT_EQ(panel.LineAt(x, top - 1), -1) << c.what << ": above the timeline";
    // Below the displayed lines, the band of blanking lines: 400 onwards, one a `s` rows.
    int band = top + rows;
    while (band < image.height && panel.LineAt(x, band) < 0) ++band;
    ASSERT_LT(band, image.height) << c.what;
    EXPECT_EQ(panel.LineAt(x, band), kDisplayLines) << c.what;
    EXPECT_EQ(panel.LineAt(x, band + 12 * s), kDisplayLines + 12) << c.what;
    EXPECT_EQ(panel.LineAt(x, band + (kLinesPerFrame - kDisplayLines) * s), -1) << c.what;
    // A finger's reach: the timeline takes that many more pixels on its right (the panel's
    // edge is at its left), and no more.
    const int reach = 14 * s;
    const auto [left_reach, right_reach] =
        TimelineColumns(panel, top + rows / 2, image.width, reach);
    EXPECT_EQ(left_reach, std::max(0, left - reach)) << c.what;
    EXPECT_EQ(right_reach, right + reach) << c.what;
    EXPECT_EQ(panel.LineAt(right + reach - 1, top, reach), 0) << c.what;
    EXPECT_EQ(panel.LineAt(right, top), -1) << c.what;
  }
}

}  // namespace
