// The PC as the show sees it: I/O ports, the 64 KiB video window at A000h and the video BIOS.
//
// Everything here is a model: a VGA with four 64 KiB planes, a virtual beam that scans
// 449 lines of 100 character clocks per frame, the keyboard controller's data port and the
// primary interrupt controller's mask register. The show and the frame services talk to it
// only through these calls, exactly as they would talk to the real ports:
//
//   Out(kCrtcIndex, kMaxScanLine); Out(kCrtcData, 0x01);
//   Poke(320 * y + x, colour);
//   while (In(kInputStatus1) & kStatusRetrace) {}
//
// The beam moves only when the program reads Input Status 1 (one character clock per read),
// so polling loops end and results never depend on the host's speed.
#pragma once

#include <cstdint>

// Port numbers.
inline constexpr uint16_t kPicMask = 0x21;       // primary interrupt controller, mask register
inline constexpr uint16_t kKeyboardData = 0x60;  // keyboard controller data
inline constexpr uint16_t kAttrIndex = 0x3C0;    // attribute controller index/data (flip-flop)
inline constexpr uint16_t kAttrRead = 0x3C1;     // attribute controller data read
inline constexpr uint16_t kSeqIndex = 0x3C4;     // sequencer
inline constexpr uint16_t kSeqData = 0x3C5;
inline constexpr uint16_t kDacReadIndex = 0x3C7;  // DAC
inline constexpr uint16_t kDacWriteIndex = 0x3C8;
inline constexpr uint16_t kDacData = 0x3C9;
inline constexpr uint16_t kGcIndex = 0x3CE;  // graphics controller
inline constexpr uint16_t kGcData = 0x3CF;
inline constexpr uint16_t kCrtcIndex = 0x3D4;  // CRT controller
inline constexpr uint16_t kCrtcData = 0x3D5;
inline constexpr uint16_t kInputStatus1 = 0x3DA;

// Input Status 1 bits.
inline constexpr uint8_t kStatusDisplayOff = 0x01;  // horizontal or vertical blanking
inline constexpr uint8_t kStatusRetrace = 0x08;     // vertical retrace

// Sequencer registers, and the bits of them the model acts on.
inline constexpr uint8_t kSeqClocking = 0x01;
inline constexpr uint8_t kSeqMapMask = 0x02;
inline constexpr uint8_t kSeqMemoryMode = 0x04;
inline constexpr uint8_t kClockingScreenOff = 0x20;  // kSeqClocking: the picture is blanked
inline constexpr uint8_t kMemoryModeChain4 = 0x08;   // kSeqMemoryMode: address bits pick planes

// CRTC registers, and the bits of them the model acts on.
inline constexpr uint8_t kPresetRowScan = 0x08;
inline constexpr uint8_t kMaxScanLine = 0x09;
inline constexpr uint8_t kStartAddressHigh = 0x0C;
inline constexpr uint8_t kStartAddressLow = 0x0D;
inline constexpr uint8_t kCrtcOffset = 0x13;
inline constexpr uint8_t kUnderlineLocation = 0x14;
inline constexpr uint8_t kModeControl = 0x17;
inline constexpr uint8_t kMaxScanLineDoubleScan = 0x80;  // kMaxScanLine: each line twice
inline constexpr uint8_t kMaxScanLineCount = 0x1F;       // kMaxScanLine: lines a row, less one
inline constexpr uint8_t kUnderlineDoubleword = 0x40;    // kUnderlineLocation: addresses x4
inline constexpr uint8_t kModeControlByteMode = 0x40;    // kModeControl: addresses x1, not x2

// Graphics controller registers.
inline constexpr uint8_t kGcReadMapSelect = 0x04;

// Attribute controller registers, and the index bit that lets the palette reach the screen.
inline constexpr uint8_t kAttrPelPanning = 0x13;
inline constexpr uint8_t kAttrPaletteSource = 0x20;  // in the index: cleared, the screen is blank

// Keyboard scan codes.
inline constexpr uint8_t kEscMake = 0x01;
inline constexpr uint8_t kEscBreak = 0x81;

// One byte or word to an I/O port. A word goes out as its low byte to port and its high
// byte to port + 1, as the x86 OUT DX,AX does.
void Out(uint16_t port, uint8_t value);
void OutWord(uint16_t port, uint16_t value);
uint8_t In(uint16_t port);

// Reads Input Status 1 until (status & mask) == want and returns after that read: the
// same as `while ((In(kInputStatus1) & mask) != want) {}`, only faster.
void PollStatusUntil(uint8_t mask, uint8_t want);

// The 64 KiB window at A000h. Offsets wrap modulo 65,536: nothing can leave the model's
// memory. A word is stored low byte first; its high byte goes to offset + 1 (wrapped).
void Poke(uint16_t offset, uint8_t value);
void PokeWord(uint16_t offset, uint16_t value);
uint8_t Peek(uint16_t offset);

// Video BIOS, interrupt 10h. Only the services the show uses are modelled:
// AH=00h set mode (03h, 13h), AX=1A00h display combination, AH=12h BL=36h refresh control.
struct BiosRegs {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
};
void VideoBios(BiosRegs& regs);

// Lines, frames and retraces of the virtual beam. The beam advances by character clocks: the
// 25.175 MHz dot clock over 8 dots a character, 70.086 frames a second. Time in the model,
// and every rate derived from it, is counted in these.
inline constexpr int64_t kCharClock = 25'175'000 / 8;  // character clocks a second, exactly
inline constexpr int kCharsPerLine = 100;
inline constexpr int kLinesPerFrame = 449;
inline constexpr int kCharsPerFrame = kCharsPerLine * kLinesPerFrame;
inline constexpr int kDisplayLines = 400;
inline constexpr double kFrameRate = static_cast<double>(kCharClock) / kCharsPerFrame;

// Vertical retraces the beam has entered since the machine was reset.
uint64_t RetraceCount();
