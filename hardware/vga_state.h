// Inside the VGA model: the state that the port, window and BIOS calls change and the
// scan-out reads, and the calls the three parts of the model make of each other. Only
// hardware/ includes this.
//
//   vga_ports.cpp    the CPU's side: I/O ports and the A000h memory window
//   vga_bios.cpp     the video BIOS: mode sets and their default palettes
//   vga_scanout.cpp  the beam: status timing, scan lines, frames for the presenter
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "hardware/font.h"
#include "hardware/machine.h"
#include "hardware/pc.h"

namespace hw {

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kTextWidth = 720;  // 80 cells of 9 dots
inline constexpr int kGraphicsWidth = 320;
inline constexpr int kMaxWidth = kTextWidth;

struct VgaState {
  // Video memory, address-major: byte `plane` of plane address `a` is mem[a * 4 + plane], so
  // one character fetch of the CRTC reads four neighbouring bytes.
  std::array<uint8_t, 65536 * 4> mem{};

  std::array<uint8_t, 8> seq{};
  uint8_t seq_index = 0;
  std::array<uint8_t, 32> crtc{};
  uint8_t crtc_index = 0;
  std::array<uint8_t, 16> gc{};
  uint8_t gc_index = 0;
  std::array<uint8_t, 32> attr{};
  uint8_t attr_index = 0;       // with bit 5, the palette address source (display enabled)
  bool attr_data_next = false;  // the 3C0h flip-flop: false = the next write is an index

  std::array<uint8_t, 768> dac{};   // 6-bit components
  std::array<uint32_t, 256> rgb{};  // dac as 0x00RRGGBB, kept in step by UpdateRgb
  uint8_t dac_write_index = 0, dac_write_component = 0;
  uint8_t dac_read_index = 0, dac_read_component = 0;

  bool text_mode = true;
  std::array<uint8_t, kTextColumns * kTextRows * 2> text{};  // character, attribute

  // The beam, counted in character clocks since the machine was reset.
  uint64_t beam = 0;
  uint64_t retraces = 0;

  // Values latched by the beam.
  uint16_t start_latched = 0;
  uint8_t pel_latched = 0;
  uint16_t row_address = 0;  // CRTC memory address counter of the current row
  uint8_t row_scan = 0;      // row-scan counter
  bool double_scan_half = false;

  // Changes whenever memory, palette or a register that the scan-out reads is written, so
  // a scan line equal to the one above it can be copied instead of built again.
  uint64_t generation = 1;

  // The register bits the model acts on, by name.
  bool Chain4() const { return seq[kSeqMemoryMode] & kMemoryModeChain4; }
  // Sequencer screen off (the BIOS's refresh control), or the attribute controller's
  // palette address source cleared: either blanks the picture.
  bool ScreenDark() const {
    return (seq[kSeqClocking] & kClockingScreenOff) || !(attr_index & kAttrPaletteSource);
  }
  bool DoubleScan() const { return crtc[kMaxScanLine] & kMaxScanLineDoubleScan; }
  uint8_t MaxScanLine() const { return crtc[kMaxScanLine] & kMaxScanLineCount; }
  uint8_t PresetRowScan() const { return crtc[kPresetRowScan] & kMaxScanLineCount; }
  uint16_t StartAddress() const {
    return static_cast<uint16_t>((crtc[kStartAddressHigh] << 8) | crtc[kStartAddressLow]);
  }
  // How far one row of the CRTC advances the address counter: the Offset register counts
  // in words.
  uint16_t RowStride() const { return static_cast<uint16_t>(crtc[kCrtcOffset] * 2); }
  // Memory address of CRTC counter value c is c << AddressShift(): doubleword mode 2,
  // byte mode 0, word mode 1.
  int AddressShift() const {
    if (crtc[kUnderlineLocation] & kUnderlineDoubleword) return 2;
    if (crtc[kModeControl] & kModeControlByteMode) return 0;
    return 1;
  }
  // The plane a read of the memory window sees when chain-4 is off.
  int ReadMap() const { return gc[kGcReadMapSelect] & 3; }

  // Brings rgb[entry] in step with the DAC entry's three 6-bit components.
  void UpdateRgb(int entry) {
    auto widen = [](uint8_t c) { return static_cast<uint32_t>((c << 2) | (c >> 4)); };
    const uint8_t* c = &dac[entry * 3];
    rgb[entry] = (widen(c[0]) << 16) | (widen(c[1]) << 8) | widen(c[2]);
  }
};

// The keyboard controller's data port, 60h: the last scan code the keyboard sent.
struct KeyboardController {
  uint8_t data = 0;
  bool press_unread = false;  // `data` is a make code the program has not read yet

  void Receive(uint8_t scan_code) {
    data = scan_code;
    press_unread = scan_code < 0x80;
  }
  uint8_t Read() {
    press_unread = false;
    return data;
  }
};

// The primary interrupt controller: only its mask register, port 21h, is modelled (the
// show masks the keyboard's interrupt while it reads port 60h itself).
struct InterruptController {
  uint8_t mask = 0;
};

// vga_scanout.cpp: moves the beam on by `chars` character clocks, scanning out every line
// it enters.
void AdvanceBeam(uint64_t chars);
// Input Status 1 as the beam stands now.
uint8_t StatusAtBeam();

// vga_scanout.cpp: resets the VGA and its beam as a machine reset leaves them: text mode 03h.
void ResetVga();

// vga_bios.cpp: the registers, palette and memory of mode 03h or 13h, as the BIOS sets them.
void SetMode(uint8_t mode);

}  // namespace hw
