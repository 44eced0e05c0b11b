// Output files that are whole or absent, one file under two names, and the video's colour
// conversion.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/video.h"
#include "host/output_file.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own fresh directory, made by SetUp and removed with everything in it by
// TearDown; Names lists that directory sorted, so a test can check that no temporary file is left
// over after a commit or an abandoned output.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the template must be a writable array rather
    // than a string literal; it returns null on failure.
    char name[] = "/tmp/vortalo-output-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    // A missing file gives an empty string, because the failed stream yields an iterator equal to
    // the end one at once.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // The directory iterator's order is unspecified, so the names are sorted before tests compare
    // whole lists.
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

TEST_F(OutputFileTest, TheNameHoldsTheOldFileUntilTheNewOneIsWhole) {
  Put("a.png", "old");
  host::OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Open(Path("a.png"), &error)) << error;
  ASSERT_TRUE(out.Write("new", 3, &error)) << error;
  EXPECT_EQ(Read("a.png"), "old");
  // Until Commit, the new bytes live only in a second file in the same directory, and the target
  // name still reads "old".
  EXPECT_EQ(Names().size(), 2u);  // the file and the temporary one beside it
  ASSERT_TRUE(out.Commit(&error)) << error;
  EXPECT_EQ(Read("a.png"), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"a.png"});
}

TEST_F(OutputFileTest, AnOutputGivenUpLeavesNothing) {
  {
    host::OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(Path("b.wav"), &error));
    ASSERT_TRUE(out.Write("part", 4, &error));
  }  // never committed
  EXPECT_TRUE(Names().empty());
}

TEST_F(OutputFileTest, ALinkIsWrittenThrough) {
  Put("target.png", "old");
  fs::create_symlink("target.png", Path("link.png"));
  std::string error;
  // The link itself survives as a symlink while its target receives the new bytes.
  ASSERT_TRUE(host::WriteOutputFile(Path("link.png"), {'n', 'e', 'w'}, &error)) << error;
  EXPECT_TRUE(fs::is_symlink(Path("link.png")));
  EXPECT_EQ(Read("target.png"), "new");
}

TEST_F(OutputFileTest, AFolderThatIsGoneIsOneLineNamingTheFile) {
  std::string error;
  EXPECT_FALSE(host::WriteOutputFile(Path("gone/c.png"), {'x'}, &error));
  EXPECT_EQ(error, "cannot write " + Path("gone/c.png") + ": No such file or directory");
}

TEST_F(OutputFileTest, OneFileUnderTwoNamesIsFound) {
  Put("x.wav", "sound");
  fs::create_hard_link(Path("x.wav"), Path("hard.wav"));
  fs::create_symlink("x.wav", Path("soft.wav"));
  fs::create_symlink("new.png", Path("dangling.png"));
  fs::create_directory(Path("sub"));
  struct Case {
    std::vector<std::string> paths;
    bool same;
  };
  // A pair counts as one file after resolving ".", "..", doubled slashes, hard links and symlinks;
  // names that do not exist yet are compared by their normalised path, and a dangling link matches
  // the file it points to.
  const Case cases[] = {
      {{Path("x.wav"), Path("y.wav")}, false},
      {{Path("x.wav"), Path("x.wav")}, true},
      {{Path("x.wav"), dir_ + "/./x.wav"}, true},
      {{Path("x.wav"), dir_ + "//sub/../x.wav"}, true},
      {{Path("x.wav"), Path("hard.wav")}, true},
      {{Path("soft.wav"), Path("x.wav")}, true},
      {{Path("p.png"), dir_ + "/sub/../p.png"}, true},  // neither exists yet
      {{Path("dangling.png"), Path("new.png")}, true},
      {{Path("sub/p.png"), Path("p.png")}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!host::SameFileAmong(c.paths).empty(), c.same) << c.paths[0] << " " << c.paths[1];
  }
}

// The checks made before a capture starts, and the folders --png-every makes.
TEST_F(OutputFileTest, OutputsAreCheckedBeforeAndMissingFoldersMade) {
  Put("file", "x");
  fs::create_directory(Path("sub"));
  struct Case {
    std::string error;  // empty: may be written
    std::string got;
  };
  // An empty error means the path is accepted; a folder check allows folders not yet made, such as
  // a/b/c, but not one beneath a regular file.
  const Case cases[] = {
      {"", host::CheckOutputFile(Path("new.png"))},
      {"", host::CheckOutputFile(Path("file"))},
      {Path("sub") + " is a folder", host::CheckOutputFile(Path("sub"))},
      {"cannot write " + Path("gone/a.png") + ": there is no folder " + Path("gone"),
       host::CheckOutputFile(Path("gone/a.png"))},
      {"", host::CheckOutputFolder(Path("sub"))},
      {"", host::CheckOutputFolder(Path("a/b/c"))},
      {Path("file") + " is not a folder", host::CheckOutputFolder(Path("file"))},
      {"cannot make " + Path("file/a") + ": " + Path("file") + " is not a folder",
       host::CheckOutputFolder(Path("file/a"))},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.error);

  std::string error;
  ASSERT_TRUE(host::MakeFolders(Path("a/b/c"), &error)) << error;
  EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
  // MakeFolders succeeds when the folder already exists, so repeated calls are harmless.
  EXPECT_TRUE(host::MakeFolders(Path("a/b"), &error)) << "an existing folder is made already";
  EXPECT_FALSE(host::MakeFolders(Path("file/a"), &error));
  EXPECT_EQ(error, "cannot make " + Path("file/a") + ": Not a directory");
}

TEST(VideoColour, Bt709LimitedRangeWithChromaOfEachBlock) {
  struct Case {
    uint32_t rgb;
    int y, u, v;
  };
  // Expected values are BT.709 limited range, with Y between 16 and 235 and chroma centred on 128;
  // the tolerance of 1 allows for rounding, and white gives Y 235 with U and V both 128.
  const Case cases[] = {
      {0x000000, 16, 128, 128}, {0xFFFFFF, 235, 128, 128}, {0xFF0000, 63, 102, 240},
      {0x00FF00, 173, 42, 26},  {0x0000FF, 32, 240, 118},  {0x808080, 126, 128, 128},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> rgb(4 * 2, c.rgb);
    // I420 for a 4x2 image is 8 luma bytes, then 2 U bytes and 2 V bytes, each chroma sample
    // covering a 2x2 block, so index 8 is the first U and index 10 the first V.
    std::vector<uint8_t> yuv(4 * 2 * 3 / 2, 0);
    RgbToI420(rgb.data(), 4, 2, 0, 2, yuv.data());
    EXPECT_NEAR(yuv[0], c.y, 1) << std::hex << c.rgb;
    EXPECT_NEAR(yuv[8], c.u, 1) << std::hex << c.rgb;
    EXPECT_NEAR(yuv[10], c.v, 1) << std::hex << c.rgb;
  }
  // Rows outside [first, last) are left as they were: only changed rows are converted.
  std::vector<uint32_t> rgb(4 * 4, 0xFFFFFF);
  std::vector<uint8_t> yuv(4 * 4 * 3 / 2, 7);
  // The row range [2, 3) is widened to the whole two-row chroma block, so rows 2 and 3 (luma bytes
  // 8 to 15) and U byte 18 are converted, while rows 0 and 1 keep 7.
  RgbToI420(rgb.data(), 4, 4, 2, 3, yuv.data());
  EXPECT_EQ(yuv[0], 7);
  EXPECT_EQ(yuv[8], 235);
  EXPECT_EQ(yuv[15], 235);
  EXPECT_EQ(yuv[16], 7);    // U of rows 0 and 1
  EXPECT_EQ(yuv[18], 128);  // U of rows 2 and 3
}

}  // namespace
