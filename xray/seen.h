// What the x-ray view shows of one frame: the machine and the music as they stand at the
// frame's retrace, and the writes made while the frame was under way. Taken by Xray when the
// viewer core shows the frame, and read by the panel (xray/panel.h), which draws it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "conductor/controls.h"
#include "hardware/machine.h"
#include "hardware/pc.h"
#include "shell/player.h"
#include "xray/record.h"

namespace xray {

inline constexpr int kPlaneBytes = 65536;
inline constexpr int kTextCells = 80 * 25;

struct Seen {
  bool valid = false;  // a frame has been seen
  uint64_t frame = 0;  // its number
  ViewerState viewer;  // the viewer's state as the frame was shown (its part, time)
  bool final = false;  // the screen the program ended on, not a frame at a retrace
  // The VGA at the retrace.
  std::array<uint8_t, 768> dac{};
  std::array<uint32_t, 256> rgb{};
  std::array<uint8_t, 8> seq{};
  std::array<uint8_t, 32> crtc{};
  std::array<uint8_t, 16> gc{};
  std::array<uint8_t, 32> attr{};
  uint8_t attr_index = 0;
  bool text_mode = true;
  uint16_t start = 0;  // the start address the frame was scanned from (latched at its retrace)
  uint8_t pel = 0;     // the pel panning it was scanned with
  std::vector<uint8_t> planes = std::vector<uint8_t>(kPlaneBytes * 4);  // as hw::VgaView's
  std::array<uint8_t, kTextCells * 2> text{};
  uint64_t memory_version = 0;  // changes whenever the planes or the text cells do
  // The frame's writes, and for each scan line the kinds written on it (bit k: WriteKind k).
  std::vector<Write> writes;
  std::array<uint8_t, kLinesPerFrame> line_kinds{};
  std::array<uint8_t, 256> written{};  // DAC entries written during the frame: 1
  int written_count = 0;
  MusicNow music;
};

// Takes frame `frame` (the run's machine and music current, at the frame's retrace) into
// `seen`, with the writes `recorder` kept for it.
void TakeSeen(Seen& seen, const hw::Frame& frame, const ViewerState& state,
              WriteRecorder& recorder);

// How the CRTC reads memory, for the picture of video memory: the address counter runs
// `counters` values, `stride` a row (the Offset register's words), each value fetching
// the four planes' bytes at address counter << shift: four pixels. The displayed picture
// starts at counter `start` and covers `rows` rows of memory.
struct MemoryLayout {
  int shift = 0;    // 2 doubleword, 1 word, 0 byte addressing
  int stride = 80;  // counter values a row (Offset register x 2); 80 when the register is 0
  bool stride_zero = false;  // the Offset register is 0: every line shows the same row
  int counters = 16384;      // values the counter takes before the address wraps
  int rows = 205;            // rows of the whole memory at that stride
  int start = 0;             // the displayed picture's first counter value
  int shown_rows = 200;      // rows of memory the 400 scan lines show
  int lines_a_row = 2;       // scan lines each row is shown on
};
MemoryLayout LayoutOf(const Seen& seen);

// The mode in a few short lines: the mode, the start address and offset, addressing and
// panning, the rows' height, the map mask, the character clock and the beam's timing.
std::vector<std::string> ModeLines(const Seen& seen);

}  // namespace xray
