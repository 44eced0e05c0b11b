// Looking at the machine from outside, as a debugger or a teaching view does, without the
// machine knowing who looks:
//
//   - InspectVga: the VGA's registers, DAC, memory and beam as they stand, read without a
//     port access (reading the DAC or Input Status 1 through In() moves their counters).
//   - A write tap: an observer that the machine calls at every write of the program to a VGA
//     register, the DAC or the memory window, and at its video BIOS calls, with where the
//     beam was. Null by default; then a write costs one test of a pointer more.
//
//   hw::SetWriteTap(&tap);   // on the current machine, until set back to null
//   ...the program runs: tap.PortWritten({kCrtcData, 0x40, kStartAddressLow, 0, {5, 137, 12}})
#pragma once

#include <cstdint>

namespace hw {

// The VGA as it stands, read only; good until the program runs on or the machine goes.
struct VgaView {
  // Video memory, four planes of 64 KiB, address-major: byte p of plane address a is
  // planes[a * 4 + p]. In chain-4 (mode 13h) CPU offset o is plane o & 3 of address o & ~3.
  const uint8_t* planes = nullptr;
  const uint8_t* dac = nullptr;   // 256 entries of red, green, blue, 6 bits each
  const uint32_t* rgb = nullptr;  // the same as 0x00RRGGBB, as the scan-out shows them
  const uint8_t* seq = nullptr;   // sequencer registers 0..7
  const uint8_t* crtc = nullptr;  // CRT controller registers 0..31
  const uint8_t* gc = nullptr;    // graphics controller registers 0..15
  const uint8_t* attr = nullptr;  // attribute controller registers 0..31
  uint8_t attr_index = 0;         // the attribute index, bit 5 the palette address source
  const uint8_t* text = nullptr;  // text mode's 80x25 cells: character, attribute
  bool text_mode = true;
  uint16_t start_latched = 0;  // the start address the frame under way is scanned from
  uint8_t pel_latched = 0;     // the pel panning it is scanned with
  uint64_t beam = 0;           // character clocks since the machine was reset
  uint64_t retraces = 0;       // vertical retraces entered
};
VgaView InspectVga();

// Where the beam was when something was written.
struct BeamPlace {
  // The frame the write falls in: the retraces entered so far. Frame N is scanned out after
  // the N-th retrace, so its writes are those from line 412 of the frame before (the start of
  // that retrace) up to line 411 of its own.
  uint64_t frame = 0;
  uint16_t line = 0;  // 0..448: 0..399 are displayed, the vertical retrace runs 412..414
  uint8_t clock = 0;  // character clock in the line, 0..99: 0..79 are displayed
};

// One write to an I/O port, as the program made it (a word write is two).
struct PortWrite {
  uint16_t port = 0;
  uint8_t value = 0;
  // The register the write reaches: kSeqData, kCrtcData and kGcData that of their index port,
  // kAttrIndex the attribute register when its flip-flop takes the write as data, kDacData
  // the DAC entry; -1 for any other write (an index, a mask, the DAC's write index).
  int16_t reg = -1;
  uint8_t component = 0;  // kDacData: 0 red, 1 green, 2 blue
  BeamPlace at;
};

class WriteTap {
 public:
  virtual ~WriteTap() = default;
  // A write to an I/O port, before it takes effect.
  virtual void PortWritten(const PortWrite& write) = 0;
  // A byte written through the memory window at `offset`, reaching the planes set in
  // `planes` (the map mask; in chain-4 the address's own plane, if the mask lets it).
  virtual void MemoryWritten(uint16_t offset, uint8_t planes, const BeamPlace& at) {
    (void)offset;
    (void)planes;
    (void)at;
  }
  // The video BIOS called with these registers, before it acts (a mode set, the screen off).
  virtual void BiosCalled(uint16_t ax, uint16_t bx, const BeamPlace& at) {
    (void)ax;
    (void)bx;
    (void)at;
  }
  // The machine was reset or put back to a saved state: what came before belongs to another
  // time.
  virtual void Rewound() {}
};

// The tap of the current machine, which does not own it; null for none. A saved state
// neither holds nor changes it.
void SetWriteTap(WriteTap* tap);
WriteTap* CurrentWriteTap();

}  // namespace hw
