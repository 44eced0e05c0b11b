// What the window does beside pacing and drawing: the on-screen display's life, its
// blending over the picture, screenshots and the volume's gain.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/osd.h"
#include "host/screenshot.h"
#include "host/sdl_audio.h"

namespace {

constexpr int64_t kMs = 1'000'000;

}  // namespace

// Shown whole for a second and a half, then faded out; a held message (paused) stays until
// the next one replaces it.
TEST(WindowHost, OnScreenDisplayFadesUnlessHeld) {
  host::Osd osd;
  EXPECT_EQ(osd.Alpha(0), 0) << "nothing said yet";
  osd.Show("dot-wave  02:02.83", false, 1000 * kMs);
  struct Case {
    int64_t at_ms;
    int low, high;
  };
  for (const Case& c : std::vector<Case>{{1000, 255, 255},
                                         {2499, 255, 255},
                                         {2650, 100, 160},
                                         {2799, 1, 10},
                                         {2800, 0, 0},
                                         {9000, 0, 0}}) {
    const int a = osd.Alpha(c.at_ms * kMs);
    EXPECT_GE(a, c.low) << c.at_ms;
    EXPECT_LE(a, c.high) << c.at_ms;
  }
  osd.Show("paused", true, 3000 * kMs);
  EXPECT_EQ(osd.Alpha(60'000 * kMs), 255) << "held";
  osd.Show("playing", false, 61'000 * kMs);
  EXPECT_EQ(osd.Alpha(63'000 * kMs), 0) << "let go";
}

// The box is the text's width in the font's cells and blends over the picture: opaque
// strokes replace it, the box darkens it, nothing outside the part asked for is touched.
TEST(WindowHost, OnScreenDisplayPictureAndBlend) {
  host::Osd osd;
  osd.Show("I", true, 0);
  const host::Osd::Image one = osd.Picture(1);
  EXPECT_EQ(one.width, 8 + 8);
  EXPECT_EQ(one.height, 16 + 8);
  const host::Osd::Image two = osd.Picture(2);
  EXPECT_EQ(two.width, 2 * (8 + 8));
  EXPECT_NE(two.version, one.version);
  EXPECT_EQ(osd.Picture(2).version, two.version) << "made again for nothing";

  const uint32_t white = 0xFFFFFFFF, box = 0xA0000000;
  const uint32_t image[3] = {white, box, 0x00000000};
  std::vector<uint32_t> dst = {0x808080, 0x808080, 0x808080, 0x123456};
  host::BlendImage(image, 3, 3, 1, 255, dst.data(), 4);
  EXPECT_EQ(dst[0], 0xFFFFFFu);
  EXPECT_LT(dst[1] & 0xFF, 0x40u);
  EXPECT_GT(dst[1] & 0xFF, 0x20u);
  EXPECT_EQ(dst[2], 0x808080u) << "a clear pixel";
  EXPECT_EQ(dst[3], 0x123456u) << "outside the image";
  std::vector<uint32_t> faded = {0x808080};
  host::BlendImage(image, 3, 1, 1, 0, faded.data(), 1);
  EXPECT_EQ(faded[0], 0x808080u) << "faded out";
}

// A screenshot is the frame at its own pixels, whole or not at all.
TEST(WindowHost, ScreenshotIsTheFrameWholeOrNothing) {
  EXPECT_EQ(host::ScreenshotName("dot-wave", 8609), "vortalo-dot-wave-8609.png");
  std::vector<uint32_t> pixels(320 * 400);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u);
  hw::Frame frame;
  frame.pixels = pixels.data();
  const std::string folder = ::testing::TempDir() + "/shot-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string path = folder + "/" + host::ScreenshotName("x", 1);
  std::string error;
  ASSERT_TRUE(host::WriteFramePng(frame, path, &error)) << error;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str()));
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(png.width, 320u);
  ASSERT_EQ(png.height, 400u);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t p = (rgb[i * 3] << 16) | (rgb[i * 3 + 1] << 8) | rgb[i * 3 + 2];
    ASSERT_EQ(p, pixels[i] & 0xFFFFFF) << "pixel " << i;
  }
  std::remove(path.c_str());
  // A folder that cannot be written: one line, and no file, whole or partial.
  const std::string missing = folder + "/no-such-folder/" + host::ScreenshotName("x", 1);
  EXPECT_FALSE(host::WriteFramePng(frame, missing, &error));
  EXPECT_NE(error.find("cannot write " + missing), std::string::npos) << error;
  EXPECT_EQ(rmdir(folder.c_str()), 0) << "something was left in the folder";
}

// Full volume leaves the samples as the show mixed them; the curve is a player's cubic one.
TEST(WindowHost, VolumeGain) {
  EXPECT_EQ(host::VolumeGain(100, false), 65536);
  EXPECT_EQ(host::VolumeGain(100, true), 0);
  EXPECT_EQ(host::VolumeGain(0, false), 0);
  EXPECT_EQ(host::VolumeGain(50, false), 65536 / 8);
  EXPECT_EQ(host::VolumeGain(150, false), 65536) << "clamped";
}
