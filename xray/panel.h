// The x-ray panel drawn from what was seen of a frame (xray/seen.h): the part and its trick,
// the raster timeline, the mode, the palette, the music and the video memory, laid out for
// the width it is given: a tall column beside the picture, or a phone's width below it.
//
//   ┌──┬─────────────────────────┐
//   │▌ │ frame, time; the part    │   the raster timeline (left): one row for each scan
//   │▌ │ and its trick            │   line beside the picture, a column for each kind of
//   │ ▌│ MODE   start, offset ... │   write (DAC, CRTC, SEQ, ATTR, GC, memory, BIOS); the
//   │▌ │ PALETTE 16x16, written ▪ │   blanking lines 400..448 in a band below it
//   │  │ MUSIC  order/pattern/row │
//   │▌ │ WRITES of the line       │
//   │──│ VIDEO MEMORY, the shown  │   (two columns where the width allows)
//   │  │ window framed            │
//   └──┴─────────────────────────┘
//
// Only the parts whose contents changed since the last picture are drawn again, and the
// picture says which rows changed.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "xray/canvas.h"
#include "xray/seen.h"

namespace xray {

struct PanelSize {
  int width = 390;  // pixels
  int scale = 1;    // the font's pixels (8x16), the lines and the cells, this many times over
  // 0: as tall as the contents; else this tall, the video memory fitted into what is left
  // (or left out), anything further cut.
  int height = 0;
  // The raster timeline's rows for the 400 displayed lines, from row `strip_top`: beside the
  // picture, as tall as it. 0: 400 x scale.
  int strip_top = 0;
  int strip_height = 0;
  // The video memory in the panel; false when the front end shows it apart (MemoryPicture).
  bool memory = true;
  bool operator==(const PanelSize&) const = default;
};

// Pixels drawn: 0xFFRRGGBB, `width` a row.
struct PanelImage {
  int width = 0, height = 0;
  const uint32_t* pixels = nullptr;
  uint64_t version = 0;  // changes with the pixels
  // The rows changed since the picture before, [first, last); all of them after a change
  // of size. In detail: `span_count` spans of rows, spans[2i] to spans[2i + 1].
  int changed_first = 0, changed_last = 0;
  const int* spans = nullptr;
  int span_count = 0;
  // And the columns each span changed in: columns[2i] to columns[2i + 1].
  const int* columns = nullptr;
};

// The rows below the raster timeline's displayed lines that its band of blanking lines
// (400..448) takes, at `scale`: what a picture beside the timeline leaves free below it.
int BlankBandHeight(int scale);

// Colours of the kinds of write, 0x00RRGGBB, by WriteKind.
uint32_t KindColour(WriteKind kind);
// A note in a tracker's way: "C-4", "F#2"; "---" for none.
std::string NoteName(int note);

class Panel {
 public:
  // The panel for `seen`, with scan line `pointed` (0..448; -1: none) marked on the timeline
  // and its writes listed.
  PanelImage Draw(const Seen& seen, const PanelSize& size, int pointed);
  // The scan line whose row of the timeline is at (x, y) of the last panel drawn, or -1;
  // `reach` pixels beside the timeline count as on it (a finger's target is wider).
  int LineAt(int x, int y, int reach = 0) const;
  // The video memory alone, fitted into `width` x `height` (for a front end that shows it
  // beside the panel).
  PanelImage DrawMemory(const Seen& seen, int width, int height, int scale);
  // The memory alone as drawn last.
  PanelImage LastMemory() const {
    return PanelImage{memory_w_, memory_h_, memory_pixels_.data(), memory_version_, 0, 0};
  }

  struct Box {
    int x = 0, y = 0, w = 0, h = 0;
  };
  // Where palette entry `entry`'s cell lies in the last panel drawn.
  Box PaletteCell(int entry) const;

 private:
  struct Layout {
    PanelSize size;
    int height = 0;
    Box strip, band;  // the timeline's displayed lines and its blanking lines
    Box status, header, mode, palette, music, writes, memory;
    int cell = 0;  // a palette cell's side
    int description_lines = 0;
    int channels_a_line = 1;
  };
  Layout MakeLayout(const PanelSize& size) const;
  // A line of text: runs of text at character columns, in colours; a heading has a rule.
  struct Run {
    int x;
    std::string text;
    uint32_t colour;
  };
  struct TextRow {
    std::vector<Run> runs;
    bool rule = false;
  };
  // Rows `first` to `end` changed.
  void Changed(int first, int end, int left = 0, int right = INT_MAX);
  // Draws a part if its contents (`key`) changed.
  template <typename DrawFn>
  void Update(const Box& box, uint64_t key, uint64_t& last, DrawFn draw);
  // Draws the rows of text in `box` that differ from those drawn (kept in `drawn`).
  void Rows(const Box& box, const std::vector<TextRow>& rows, std::vector<uint64_t>& drawn);
  TextRow HeadingRow(const Box& box, const std::string& title, const std::string& rest) const;

  std::vector<TextRow> StatusRows(const Seen& seen) const;
  std::vector<TextRow> HeaderRows(const Seen& seen) const;
  std::vector<TextRow> ModeRows(const Seen& seen) const;
  std::vector<TextRow> MusicRows(const Seen& seen) const;
  std::vector<TextRow> WritesRows(const Seen& seen, int pointed) const;
  void DrawStrip(const Seen& seen, int pointed) const;
  void DrawPalette(const Seen& seen);
  void DrawMemoryIn(const Canvas& canvas, const Box& box, const Seen& seen, int scale) const;
  int Chars(const Box& box) const;

  Layout layout_;
  bool laid_out_ = false;
  std::vector<uint32_t> pixels_;
  Canvas canvas_;
  uint64_t version_ = 0;
  std::vector<int> columns_;  // and the columns of each: left, right, left, right, ...
  std::vector<int> spans_;    // rows changed by the last Draw: first, end, first, end, ...
  // What each part was drawn from.
  uint64_t strip_key_ = 0, memory_key_ = 0;
  std::array<uint32_t, 256> palette_drawn_{};  // each cell as drawn: colour, bit 24 the mark
  std::vector<uint64_t> status_rows_, header_rows_, mode_rows_, palette_rows_, music_rows_,
      writes_rows_;
  // The memory alone.
  std::vector<uint32_t> memory_pixels_;
  int memory_w_ = 0, memory_h_ = 0;
  uint64_t memory_alone_key_ = 0, memory_version_ = 0;
};

// Splits `text` into lines of at most `chars` characters, at spaces where it can.
std::vector<std::string> Wrap(const std::string& text, int chars);

}  // namespace xray
