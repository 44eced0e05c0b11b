#include "parts/text_pages/text_pages.h"

#include "hardware/pc.h"
#include "parts/text_pages/text_pages_data.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/music.h"
#include "shell/program.h"

// Where the run stands: its phase (a TextStage), the page, the frames the page has stood,
// and the waits of the stretch or shrink under way.
static uint8_t TextPhase;
static uint8_t TextPage;
static uint16_t TextStandFrames;
static uint8_t TextRowsWaits;

static const ProgramVariables text_vars{Variables(TextPhase), Variables(TextPage),
                                        Variables(TextStandFrames), Variables(TextRowsWaits)};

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

constexpr uint8_t kRowsWaits = 4 * kFramesPerStep;

// Register 9's index goes out first and stays selected: nothing else touches the CRTC index
// while the rows move. Then a value after every fourth wait, the last ending the move.
Await StepRows(const uint8_t (&values)[4]) {
  if (TextRowsWaits == 0) {
    Out(kCrtcIndex, kMaxScanLine);
  } else if (TextRowsWaits % kFramesPerStep == 0) {
    // A whole-byte write also clears bit 9 of the line compare; in this mode it still lies
    // past the last scan line, so no split screen appears.
    Out(kCrtcData, values[TextRowsWaits / kFramesPerStep - 1]);
  }
  if (TextRowsWaits == kRowsWaits) {
    TextRowsWaits = 0;
    return Await::kDone;
  }
  ++TextRowsWaits;
  return Await::kFrame;
}

// The stages of the run: which of them the step goes on with.
enum TextStage : uint8_t {
  kTextStretch,  // the rows stretch (before a page, and after the last)
  kTextShrink,   // the page is drawn; the rows shrink back
  kTextStand,    // the page stands
};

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

Await StepStretchRows() { return StepRows({1, 2, 3, 4}); }
Await StepShrinkRows() { return StepRows({4, 3, 2, 1}); }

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

// For each page: the rows stretch; the page is drawn behind them and they shrink; the page
// stands 650 frames with Escape tested after each. After the last page the rows stretch
// once more and the run ends.
Await StepTextPages() {
  for (;;) {
    switch (TextPhase) {
      case kTextStretch: {
        const Await wait = StepStretchRows();
        if (wait != Await::kDone) return wait;
        if (TextPage == kPageCount) {
          TextPage = 0;
          return Await::kDone;
        }
        // The page is drawn while the text area is below the stretched picture's bottom
        // edge; the background poll keeps the music going (it does nothing without music).
        BeginBackgroundPoll();
        ClearTextArea();
        DrawPage(TextPage);
        EndBackgroundPoll();
        TextPhase = kTextShrink;
        break;  // the shrink begins at once
      }
      case kTextShrink: {
        const Await wait = StepShrinkRows();
        if (wait != Await::kDone) return wait;
        TextPhase = kTextStand;
        return Await::kFrame;
      }
      default:
        if (ExitDemoOnEscape()) return Await::kDone;
        if (++TextStandFrames < kStandFrames) return Await::kFrame;
        TextStandFrames = 0;
        ++TextPage;
        TextPhase = kTextStretch;
        break;  // the next stretch begins at once
    }
  }
}
