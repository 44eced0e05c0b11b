// The writes of one frame, as the x-ray view's raster timeline shows them: every write of
// the program to a VGA register, the DAC, the memory window and the video BIOS, in the order
// it made them, with the scan line and character clock the beam was at.
//
//   WriteRecorder recorder;           // fed by the machine's write tap (hardware/inspect.h)
//   ...the run makes frame N...
//   recorder.TakeFrame(N, writes);    // at frame N's retrace: its writes, in order
//   LineText(writes, 137);            // "line 137: DAC 0 = 63,12,0; CRTC 0Dh start ..."
//
// Frame N's writes are those made from the start of the retrace before it (line 412) up to
// its own retrace: lines 412..448, then 0..411. A DAC entry's three components make one
// write; writes to memory on one line, with nothing else between them, make one run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/inspect.h"

namespace xray {

enum class WriteKind : uint8_t {
  kPalette,    // the DAC's data port: an entry's components
  kCrtc,       // CRT controller
  kSequencer,  // sequencer
  kAttribute,  // attribute controller
  kGraphics,   // graphics controller
  kMemory,     // the memory window at A000h
  kBios,       // the video BIOS (interrupt 10h)
  kOther,      // any other port the program writes a value to (the interrupt mask)
};
inline constexpr int kWriteKinds = 8;
// "DAC", "CRTC", "SEQ", "ATTR", "GC", "memory", "BIOS", "port".
const char* KindName(WriteKind kind);

struct Write {
  uint16_t line = 0;  // 0..448: 0..399 displayed, 412..414 the vertical retrace
  uint8_t clock = 0;  // character clock in the line, 0..99
  WriteKind kind = WriteKind::kOther;
  uint8_t reg = 0;     // the register, or the DAC entry; kBios: AH; kOther: the port's low byte
  uint8_t value = 0;   // as written; kPalette: red; kBios: AL
  uint8_t before = 0;  // a register's value before the write
  uint8_t green = 0, blue = 0;  // kPalette
  uint8_t components = 0;       // kPalette: bit c set for each component written (7: all)
  uint8_t planes = 0;           // kMemory: the planes reached, map mask bits
  uint16_t port = 0;            // kOther: the port; kBios: BX
  uint16_t low = 0, high = 0;   // kMemory: the lowest and highest offset of the run
  uint32_t count = 0;           // kMemory: bytes written in the run
  bool operator==(const Write&) const = default;
};

// Keeps the writes of the frame under way. Its methods are the write tap's.
class WriteRecorder {
 public:
  void Port(const hw::PortWrite& write);
  void Memory(uint16_t offset, uint8_t planes, const hw::BeamPlace& at);
  void Bios(uint16_t ax, uint16_t bx, const hw::BeamPlace& at);
  // The machine went back or forth in time: what was kept is of another frame.
  void Rewound();
  // The writes of frame `frame` into `out` (its storage reused), and the record starts
  // afresh: none when the writes seen since the last take were not of that frame (those of
  // a later frame stay for it).
  void TakeFrame(uint64_t frame, std::vector<Write>& out);
  // Writes left out of the frame under way since it passed kMaxWrites.
  uint64_t Dropped() const { return dropped_; }
  static constexpr size_t kMaxWrites = 1 << 16;

 private:
  // The record belongs to frame `frame`; a write of another starts it afresh.
  void For(uint64_t frame);
  Write* Add(WriteKind kind, const hw::BeamPlace& at);

  std::vector<Write> writes_;
  uint64_t frame_ = UINT64_MAX;
  uint64_t dropped_ = 0;
};

// The writes made on scan line `line` (0..448) in words, for a reader:
// "line 137: DAC 0 = 63,12,0; CRTC 0Dh start address low = 40h". "line 137: no writes"
// when there are none. Runs of DAC entries written one after the other are told as one.
std::string LineText(const std::vector<Write>& writes, int line);
// One write in words, without its line: "CRTC 0Dh start address low = 40h (was 00h)".
std::string WriteText(const Write& write);
// The register's name as the VGA's documentation gives it: "start address low"; empty for
// a register with no name.
const char* RegisterName(WriteKind kind, int reg);
// Where a line lies in the frame, for a reader: "", "below the picture", "vertical
// retrace", "before the picture".
const char* LinePlace(int line);

}  // namespace xray
