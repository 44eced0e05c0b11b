/*
 * Tests ParseShowPosition, which turns a show position written as a bare retrace count, as seconds
 * with "s", or as minutes:seconds into a retrace count, and fails with an error mentioning what it
 * "wants". A second test checks that every time FormatShowTime prints reads back as the same
 * retrace.
 */
#include <gtest/gtest.h>

#include "conductor/position.h"

namespace {

struct PositionCase {
  const char* text;
  bool ok;
  uint64_t retrace;
};

TEST(ShowPosition, ReadsRetracesSecondsAndMinutes) {
  // 85 s reads as 5957 retraces and 85.5 s as 5992, whichever of the three spellings is used.
  const PositionCase cases[] = {
      {"0", true, 0},
      {"5944", true, 5944},
      {"85.5s", true, 5992},
      {"1:25.5", true, 5992},
      {"01:25.50", true, 5992},
      {"0:00", true, 0},
      {"1:25", true, 5957},
      {"85s", true, 5957},
      {"0.0143s", true, 1},
      {"275:00", true, 1156424},
      {"", false, 0},
      {"-5", false, 0},
      {"1:60", false, 0},
      {"1:5", false, 0},
      {"1.5:20", false, 0},
      {"s", false, 0},
      {"1:.5", false, 0},
      {"12x", false, 0},
      {"1e3", false, 0},
      {"1:2:3", false, 0},
      {"99999999999", false, 0},
      {"1..5s", false, 0},
      {"1441:00", false, 0},
  };
  for (const PositionCase& c : cases) {
    // Preset to a value no success case expects, so a success that leaves it unwritten fails.
    uint64_t retrace = 12345;
    std::string error;
    EXPECT_EQ(ParseShowPosition(c.text, &retrace, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(retrace, c.retrace) << c.text;
    } else {
      EXPECT_NE(error.find("wants"), std::string::npos) << c.text;
    }
  }
}

// Every time the program prints reads back as the retrace it was printed for.
TEST(ShowPosition, PrintedTimesReadBackAsTheSameRetrace) {
  for (uint64_t r = 0; r < 20000; ++r) {
    uint64_t back = 0;
    std::string error;
    ASSERT_TRUE(ParseShowPosition(FormatShowTime(r), &back, &error)) << FormatShowTime(r);
    ASSERT_EQ(back, r) << FormatShowTime(r);
  }
  // 5992 prints as 01:25.49 even though "01:25.50" also reads as 5992.
  EXPECT_EQ(FormatShowTime(5992), "01:25.49");
  EXPECT_EQ(FormatShowClock(5992), "01:25");
  EXPECT_EQ(FormatShowTime(19282), "04:35.12");
}

}  // namespace
