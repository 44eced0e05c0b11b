#include "parts/text_pages/text_pages.h"

#include "hardware/pc.h"
#include "parts/text_pages/text_pages_data.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/music.h"

namespace {

constexpr uint16_t kTextAreaStart = kLogoWidth * kLogoHeight;  // row 75
constexpr uint16_t kTextAreaEnd = 64000;  // inclusive: one byte past the visible picture
constexpr int kStandFrames = 650;
constexpr int kFramesPerStep = 4;

void ClearTextArea() {
  for (uint32_t offset = kTextAreaStart; offset <= kTextAreaEnd; ++offset) {
    Poke(static_cast<uint16_t>(offset), 0);
  }
}

// Register 9 keeps its index selected between the steps: nothing else touches the CRTC
// index while the rows move.
void StepRows(const uint8_t (&values)[4]) {
  Out(kCrtcIndex, kMaxScanLine);
  for (uint8_t v : values) {
    for (int n = 0; n < kFramesPerStep; ++n) WaitFrame();
    // A whole-byte write also clears bit 9 of the line compare; in this mode it still lies
    // past the last scan line, so no split screen appears.
    Out(kCrtcData, v);
  }
}

void DrawPage(int page) {
  for (int l = 1; l <= kPageLines; ++l) {
    const uint8_t* line = PageText[page][l - 1];
    for (int k = 1; k <= line[0]; ++k) {
      DrawChar(line[k], static_cast<int16_t>(15 * k), static_cast<int16_t>(15 * l + 75));
    }
  }
}

}  // namespace

int PageGlyph(uint8_t code) {
  for (int g = 0; g < kPageGlyphs; ++g) {
    if (kPageFontCodes[g] == code) return g;
  }
  return -1;
}

void DrawGlyph(int g, int16_t x, int16_t y) {
  const uint8_t* bits = PageFont[g];
  for (int r = 1; r <= 9; ++r) {
    for (int s = 1; s <= 9; ++s) {
      PutPixel(static_cast<int16_t>(x + s), static_cast<int16_t>(y + r),
               static_cast<uint8_t>(r * bits[(r - 1) * 9 + (s - 1)]));
    }
  }
}

void DrawChar(uint8_t code, int16_t x, int16_t y) {
  const int g = PageGlyph(code);
  if (g >= 0) DrawGlyph(g, x, y);
}

void StretchRows() { StepRows({1, 2, 3, 4}); }
void ShrinkRows() { StepRows({4, 3, 2, 1}); }

void SetupTextPages() {
  Out(kDacWriteIndex, 0);
  for (uint8_t c : LogoPalette) Out(kDacData, c);
  for (uint16_t offset = 0; offset < kTextAreaStart; ++offset) {
    Poke(offset, LogoPicture[offset]);
  }
  ClearTextArea();
  // The glyph gradient, near white to deep blue: R(5) = 32 from the half 31.5.
  for (int k = 1; k <= 10; ++k) {
    const auto fall = static_cast<uint8_t>(63 - RoundNearest(k / 10.0 * 63.0));
    SetColor(static_cast<uint8_t>(k), fall, fall, 63);
  }
}

void RunTextPages() {
  for (int page = 0; page < kPageCount; ++page) {
    StretchRows();
    // The page is drawn while the text area is below the stretched picture's bottom edge;
    // the background poll keeps the music going (it does nothing without music).
    BeginBackgroundPoll();
    ClearTextArea();
    DrawPage(page);
    EndBackgroundPoll();
    ShrinkRows();
    for (int n = 0; n < kStandFrames; ++n) {
      WaitFrame();
      if (EscPressed()) ExitDemo();
    }
  }
  StretchRows();
}
