// The one PNG encoder: what it writes decodes to the picture given, bad sizes and unwritable
// paths come back as one line (nothing on standard error), and the same picture always
// gives the same bytes.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "host/png.h"

namespace {

std::vector<uint8_t> DecodeRgb(const std::vector<uint8_t>& bytes, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return rgb;
}

TEST(Png, BothPixelFormatsEncodeTheSamePictureThatDecodesBack) {
  // Three by two, with the unused top byte set in some pixels.
  const std::vector<uint32_t> xrgb = {0x00FF0000, 0xAB00FF00, 0x000000FF,
                                      0x00123456, 0xFFFFFFFF, 0x00000000};
  std::vector<uint8_t> rgb;
  for (uint32_t p : xrgb) {
    rgb.push_back(static_cast<uint8_t>(p >> 16));
    rgb.push_back(static_cast<uint8_t>(p >> 8));
    rgb.push_back(static_cast<uint8_t>(p));
  }
  std::vector<uint8_t> from_xrgb, from_rgb;
  std::string error;
  ASSERT_TRUE(png::EncodeXrgb(3, 2, xrgb.data(), &from_xrgb, &error)) << error;
  ASSERT_TRUE(png::EncodeRgb(3, 2, rgb.data(), &from_rgb, &error)) << error;
  EXPECT_EQ(from_xrgb, from_rgb);
  int w = 0, h = 0;
  EXPECT_EQ(DecodeRgb(from_xrgb, &w, &h), rgb);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  std::vector<uint8_t> again;
  ASSERT_TRUE(png::EncodeXrgb(3, 2, xrgb.data(), &again, &error));
  EXPECT_EQ(again, from_xrgb);  // no time stamp or anything else that changes
}

TEST(Png, BadSizesGiveOneLineAndNothingOnStandardError) {
  const std::vector<uint8_t> rgb(3 * 4, 0x80);
  // The first two are refused before libpng, the others by libpng's own checks.
  const struct { int width, height; } cases[] = {{0, 1}, {-3, 1}, {1, 0}, {1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::vector<uint8_t> out = {1, 2, 3};
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(png::EncodeRgb(c.width, c.height, rgb.data(), &out, &error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(error.rfind("cannot encode a PNG", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(Png, UnwritablePathsSayWhy) {
  const std::vector<uint8_t> bytes(100, 7);
  std::string error;
  const std::string missing = testing::TempDir() + "/no-such-folder/x.png";
  EXPECT_FALSE(png::WriteFile(missing, bytes, &error));
  EXPECT_EQ(error, "cannot write " + missing + ": No such file or directory");
  if (access("/dev/full", W_OK) == 0) {  // the short write is seen, the device stays
    EXPECT_FALSE(png::WriteFile("/dev/full", bytes, &error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
    EXPECT_EQ(access("/dev/full", F_OK), 0);
  }
  const std::string good = testing::TempDir() + "/png-" + std::to_string(getpid()) + ".png";
  const uint8_t pixel[3] = {1, 2, 3};
  ASSERT_TRUE(png::WriteRgb(good, 1, 1, pixel, &error)) << error;
  unlink(good.c_str());
}

TEST(Png, AWrittenFileReadsBackAndABadOneSaysWhy) {
  const std::string path = testing::TempDir() + "/png-read-" + std::to_string(getpid()) + ".png";
  const uint8_t rgb[2 * 3 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  std::string error;
  ASSERT_TRUE(png::WriteRgb(path, 3, 2, rgb, &error)) << error;
  png::Picture back;
  ASSERT_TRUE(png::ReadRgb(path, &back, &error)) << error;
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.rgb, std::vector<uint8_t>(std::begin(rgb), std::end(rgb)));

  FILE* cut = std::fopen(path.c_str(), "r+b");  // a file cut short inside its pixels
  ASSERT_NE(cut, nullptr);
  ASSERT_EQ(ftruncate(fileno(cut), 40), 0);
  std::fclose(cut);
  EXPECT_FALSE(png::ReadRgb(path, &back, &error));
  EXPECT_EQ(error.rfind("cannot ", 0), 0u) << error;
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_TRUE(back.rgb.empty());
  EXPECT_EQ(back.width, 0);
  unlink(path.c_str());

  const std::string missing = testing::TempDir() + "/no-such-folder/x.png";
  EXPECT_FALSE(png::ReadRgb(missing, &back, &error));
  EXPECT_EQ(error.rfind("cannot read " + missing + ": ", 0), 0u) << error;
}

}  // namespace
