// The farewell box on the text screen, and the orderly end of the show from a frame loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "conductor/parts.h"
#include "conductor/timeline.h"
#include "hardware/console.h"
#include "hardware/machine.h"
#include "hardware/pc.h"
#include "shell/dos.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

constexpr uint8_t kAny = 0;  // any character (the implementer's words)

// What every cell of the 80x25 screen must hold: untouched cells as the mode set left them
// (space, light grey on black), written cells with their character and colour.
class ScreenModel {
 public:
  explicit ScreenModel(uint8_t background) : background_(background) {
    for (auto& row : cells_)
      for (auto& cell : row) cell = {' ', 0x07};
  }
  void Put(int column, int row, const std::string& text, uint8_t colour) {
    for (size_t i = 0; i < text.size(); ++i) {
      cells_[row - 1][column - 1 + i] = {static_cast<uint8_t>(text[i]),
                                         static_cast<uint8_t>(background_ << 4 | colour)};
    }
  }
  // `length` cells of the implementer's words, the first and last not blank.
  void PutWords(int column, int row, int length, uint8_t colour) {
    Put(column, row, std::string(static_cast<size_t>(length), static_cast<char>(kAny)), colour);
    ends_.push_back({column, row});
    ends_.push_back({column + length - 1, row});
  }
  void Compare() const {
    int wrong = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const Cell& want = cells_[row - 1][column - 1];
        const uint8_t ch = hw::TextChar(column, row), attr = hw::TextAttr(column, row);
        if ((want.ch != kAny && ch != want.ch) || attr != want.attr) {
          if (++wrong <= 20) {
            ADD_FAILURE() << "column " << column << ", row " << row << ": got '"
                          << hw::Cp437ToUtf8(ch) << "' attribute " << int{attr} << ", want '"
                          << (want.ch == kAny ? std::string("any") : hw::Cp437ToUtf8(want.ch))
                          << "' attribute " << int{want.attr};
          }
        }
      }
    }
    for (const auto& [column, row] : ends_) {
      EXPECT_NE(hw::TextChar(column, row), ' ')
          << "a text should begin or end at column " << column << ", row " << row;
    }
  }

 private:
  struct Cell {
    uint8_t ch, attr;
  };
  uint8_t background_;
  Cell cells_[25][80];
  std::vector<std::pair<int, int>> ends_;
};

std::string Line(int n) { return std::string(static_cast<size_t>(n), '\xC4'); }

TEST(EndScreen, EveryCellOfTheBoxForEachStartingBackground) {
  for (uint8_t background : {0, 1, 6}) {
    SCOPED_TRACE("background " + std::to_string(background));
    Harness h;
    SetVideoMode(0x03);
    hw::ConsoleSetBackground(background);
    EndScreen();

    ScreenModel want(background);
    constexpr uint8_t F = 1, T = 3;  // frame and text colours
    want.Put(2, 1, "\xDA" + Line(64) + "\xBF", F);
    want.Put(2, 3, "\xC3" + Line(64) + "\xB4", F);
    want.Put(2, 6, "\xC3" + Line(30) + "\xC2" + Line(33) + "\xB4", F);
    want.Put(2, 13, "\xC0" + Line(30) + "\xC1" + Line(33) + "\xD9", F);
    for (int row : {2, 4, 5, 7, 8, 9, 10, 11, 12}) {
      want.Put(2, row, "\xB3", F);
      want.Put(67, row, "\xB3", F);
      if (row >= 7) want.Put(33, row, "\xB3", F);
    }
    // The title row: 62 characters from column 4, the credit ending at column 64.
    want.Put(4, 2, " V O R T A L O  D E M O" + std::string(17, ' '), T);
    want.PutWords(44, 2, 21, T);
    want.Put(65, 2, " ", T);
    want.Put(4, 4, "      This demo was released on the 28th of March, 1994       ", T);
    want.Put(4, 5, "You can find the information on contacting us in KVREADME.TXT ", T);
    want.Put(4, 7, "E-Mail addresses:", T);
    want.PutWords(35, 7, 22, T);
    want.Put(57, 7, ":", T);
    // Contacts: handle, spaces up to the colon in column 16, one space, address at 18.
    const int handles[4] = {7, 8, 8, 11};
    const int addresses[3] = {14, 12, 12};
    const int postal[4] = {11, 14, 16, 7};
    for (int i = 0; i < 4; ++i) {
      const int row = 9 + i;
      want.PutWords(4, row, handles[i], T);
      want.Put(4 + handles[i], row, std::string(12 - handles[i], ' ') + ": ", T);
      if (i < 3) {
        want.PutWords(18, row, addresses[i], T);
      } else {
        want.Put(18, row, "no account", T);
      }
      want.PutWords(35, row, postal[i], T);
    }
    want.Compare();

    std::string credit;
    for (int c = 44; c <= 64; ++c) credit += static_cast<char>(hw::TextChar(c, 2));
    EXPECT_NE(credit.find("Quillmoss"), std::string::npos) << credit;

    EXPECT_EQ(hw::ConsoleColumn(), 2);
    EXPECT_EQ(hw::ConsoleRow(), 14);
    EXPECT_EQ(hw::ConsoleAttribute(), 0x07) << "light grey on black for what follows";
  }
}

TEST(ExitDemo, FromAFrameLoopGivesTheSystemBack) {
  Harness h;
  ASSERT_TRUE(ReserveWorkBuffer());
  const uint32_t free_before = hw::LargestFreeBlock() + kWorkBufferSize;
  // Other interrupt lines masked too: only the keyboard's bit may change.
  Out(kPicMask, 0xA3);
  SetVideoMode(0x13);
  int frames = 0;
  const int code = h.RunUntilEnd([&] {
    for (;;) {
      WaitFrame();
      if (++frames == 3) hw::KeyEvent(kEscMake);
      if (EscPressed()) {
        ExitDemo();
        return;
      }
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(frames, 3) << "acted on at the first Escape test that sees the key";
  EXPECT_TRUE(hw::InTextMode());
  EXPECT_EQ(In(kPicMask), 0xA1);
  EXPECT_EQ(WorkBuffer, nullptr);
  EXPECT_EQ(hw::LargestFreeBlock(), free_before);
  EXPECT_EQ(hw::TextChar(2, 1), 0xDA) << "the box is drawn";
  EXPECT_EQ(hw::TextChar(67, 13), 0xD9);
  EXPECT_EQ(hw::ConsoleRow(), 14);
  ASSERT_FALSE(Marks().empty());
  EXPECT_EQ(Marks().back().name, "ExitDemo");
}

// Escape pressed in every stretch of the show: each frame loop ends the program the same
// way, and every part has given its heap blocks back before it calls ExitDemo.
TEST(ExitDemo, EscapeInEveryPartEndsTheShowCleanly) {
  const std::string show = VORTALO_SHOW_DIR;
  namespace fs = std::filesystem;
  if (!fs::exists(show + "/kvgraph1.dat")) GTEST_SKIP() << "no kvgraph1.dat in " << show;
  // The show needs four files that open; only the texture's content matters here.
  const fs::path dir = fs::temp_directory_path() / ("vortalo_escape_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(show + "/kvgraph1.dat", dir / "kvgraph1.dat", fs::copy_options::overwrite_existing);
  for (const char* name : {"kvmusic1.dat", "kvmusic2.dat", "kvmusic3.dat"}) {
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }

  CaptureOptions whole;
  whole.params = {"nomusic"};
  whole.data_dir = dir.string();
  const CaptureResult full = RunCapture(whole);
  ASSERT_EQ(full.exit_code, 0);
  ASSERT_FALSE(full.marks.empty());
  EXPECT_EQ(full.marks.back().name, "ExitDemo");
  EXPECT_EQ(HeapBlocksInUse(), 0) << "after the whole show";

  // Escape 30 frames into each part of the part table, and at the very first frame.
  std::vector<std::pair<std::string, int64_t>> points = {{"first frame", 1}};
  for (const ShowPart& part : kShowParts) {
    points.push_back({part.name, static_cast<int64_t>(part.start_silent) + 30});
  }
  for (const auto& [name, at] : points) {
    SCOPED_TRACE(name + ", Escape at retrace " + std::to_string(at));
    CaptureOptions options = whole;
    options.escape_at = at;
    const CaptureResult r = RunCapture(options);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_FALSE(r.marks.empty());
    EXPECT_EQ(r.marks.back().name, "ExitDemo");
    EXPECT_GE(r.marks.back().retrace, static_cast<uint64_t>(at));
    EXPECT_LT(r.marks.back().retrace, static_cast<uint64_t>(at) + 5) << "Escape acted on late";
    EXPECT_LT(r.retraces, full.retraces) << "the show was cut short";
    EXPECT_TRUE(hw::InTextMode());
    EXPECT_EQ(In(kPicMask) & 0x02, 0) << "keyboard unmasked";
    EXPECT_EQ(WorkBuffer, nullptr);
    EXPECT_EQ(HeapBlocksInUse(), 0) << "a part kept heap blocks past its Escape";
    EXPECT_EQ(hw::TextChar(2, 1), 0xDA);
    EXPECT_EQ(hw::ConsoleRow(), 14);
  }
  fs::remove_all(dir);
}

}  // namespace
