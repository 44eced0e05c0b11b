#include "opening/title_pictures/title_pictures.h"

#include "hardware/pc.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/music.h"
#include "title_pictures/picture_data.h"

namespace {

constexpr int kPaletteBytes = 768;

void EscapeTest() {
  if (EscPressed()) ExitDemo();
}

void Grey(uint8_t entry, int grey) {
  const auto g = static_cast<uint8_t>(grey);
  SetColor(entry, g, g, g);
}

// The whole DAC from entry 0 with one component value.
void FillPalette(uint8_t component) {
  Out(kDacWriteIndex, 0);
  for (int i = 0; i < kPaletteBytes; ++i) Out(kDacData, component);
}

// A stored palette keeps 8-bit components; the DAC takes the top six bits.
void LoadPalette(const uint8_t* palette) {
  Out(kDacWriteIndex, 0);
  for (int i = 0; i < kPaletteBytes; ++i) Out(kDacData, static_cast<uint8_t>(palette[i] >> 2));
}

void BeginPrecalc() {
  if (MusicOn) BeginBackgroundPoll();
}

void EndPrecalc() {
  if (MusicOn) EndBackgroundPoll();
}

void ShowGroupLogo() {
  BeginPrecalc();
  ScreenOff();
  UnpackPicture(GroupLogoPicture, kGroupLogoPictureLength);
  FillPalette(0);
  ScreenOn();
  EndPrecalc();

  // Both letterings appear; where they overlap (entry 1) stays a black cut.
  for (int i = 0; i < 64; ++i) {
    WaitFrame();
    EscapeTest();
    Grey(4, i);
    Grey(2, i);
  }
  for (int i = 0; i < 64; ++i) WaitFrame();
  // The large lettering dissolves while the overlap lights up: the front one becomes whole.
  for (int i = 0; i < 64; ++i) {
    WaitFrame();
    EscapeTest();
    WaitFrame();
    EscapeTest();
    Grey(4, 63 - i);
    Grey(1, i);
  }
  for (int i = 0; i < 64; ++i) {
    WaitFrame();
    EscapeTest();
  }
  // The front lettering fades out.
  for (int i = 0; i < 64; ++i) {
    WaitFrame();
    EscapeTest();
    Grey(1, 63 - i);
    Grey(2, 63 - i);
  }
}

void ShowPresentsBanner() {
  BeginPrecalc();
  ScreenOff();
  UnpackPicture(PresentsPicture, kPresentsPictureLength);
  LoadPalette(PresentsPalette);
  ScreenOn();
  EndPrecalc();

  for (int i = 0; i < 210; ++i) {
    WaitFrame();
    EscapeTest();
  }
  // Each pixel row takes v + 1 scan lines, so the banner grows downwards from the top edge.
  // Writing only the low bits clears bit 6 too (bit 9 of the line compare value): the split
  // moves to line 511, which is still past the last scan line.
  Out(kCrtcIndex, kMaxScanLine);
  for (int v = 1; v <= 6; ++v) {
    for (int i = 0; i < 5; ++i) {
      WaitFrame();
      EscapeTest();
    }
    Out(kCrtcData, static_cast<uint8_t>(v));
  }
}

void ShowTitle() {
  BeginPrecalc();
  ScreenOff();
  Out(kCrtcIndex, kMaxScanLine);  // two scan lines per pixel row again
  Out(kCrtcData, 1);
  UnpackPicture(TitlePicture, kTitlePictureLength);
  FillPalette(63);
  ScreenOn();
  FadeFromWhite();  // the background poll stays installed through the fade
  EndPrecalc();

  for (int i = 0; i < 210; ++i) {
    WaitFrame();
    EscapeTest();
  }
  FadeToBlack();
}

}  // namespace

UnpackEnd UnpackPicture(const uint8_t* stream, size_t length) {
  size_t p = 0;
  uint32_t o = 0;
  while (p < length) {
    const uint8_t b = stream[p];
    if ((b & 0xC0) == 0xC0) {
      if (p + 1 >= length) return {p + 2, o};
      const int count = b & 0x3F;
      const uint8_t value = stream[p + 1];
      // The window is 64 KiB: the few bytes past the picture land in unseen memory.
      for (int i = 0; i < count; ++i) Poke(static_cast<uint16_t>(o++), value);
      p += 2;
    } else {
      Poke(static_cast<uint16_t>(o++), b);
      p += 1;
    }
  }
  return {p, o};
}

void FadeFromWhite() {
  for (int i = 0; i < 30; ++i) WaitFrame();
  EscapeTest();
  for (int step = 63; step >= 0; --step) {
    WaitFrame();
    EscapeTest();
    WaitFrame();
    EscapeTest();
    WaitFrame();
    for (int entry = 0; entry < 256; ++entry) {
      uint8_t rgb[3];
      GetColor(static_cast<uint8_t>(entry), rgb[0], rgb[1], rgb[2]);
      for (int k = 0; k < 3; ++k) {
        const uint8_t target = TitlePalette[3 * entry + k] >> 2;
        if (target < rgb[k]) --rgb[k];
      }
      SetColor(static_cast<uint8_t>(entry), rgb[0], rgb[1], rgb[2]);
    }
  }
}

void ShowTitlePictures() {
  ShowGroupLogo();
  ShowPresentsBanner();
  ShowTitle();
}
