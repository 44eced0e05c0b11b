// Inside the VGA model: the state that the port, window and BIOS calls change and the
// scan-out reads. Only hardware/ includes this.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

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
  std::array<uint32_t, 256> rgb{};  // dac as 0x00RRGGBB, kept in step
  uint8_t dac_write_index = 0, dac_write_component = 0;
  uint8_t dac_read_index = 0, dac_read_component = 0;

  bool text_mode = true;
  std::array<uint8_t, kTextColumns * kTextRows * 2> text{};  // character, attribute

  // Keyboard controller and interrupt controller.
  uint8_t keyboard_data = 0;
  bool key_press_unread = false;  // keyboard_data is a make code the program has not read
  uint8_t pic_mask = 0;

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
};

extern VgaState vga;

// Moves the beam on by `chars` character clocks, scanning out every line it enters.
void AdvanceBeam(uint64_t chars);

// Builds the whole screen from the current state without moving the beam.
void RenderScreen(std::vector<uint32_t>& pixels, int& width);

// Resets the VGA as a machine reset leaves it: text mode 03h.
void ResetVga(Presenter* presenter);
Presenter* CurrentPresenter();

// The 16 text colours' DAC entries in mode 03h, and code page 437 glyphs, 16 rows each.
extern const uint8_t kCp437Font[256][16];

}  // namespace hw
