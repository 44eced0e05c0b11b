#include "opening/title_pictures/title_pictures.h"

#include "hardware/pc.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/music.h"
#include "shell/program.h"
#include "title_pictures/picture_data.h"

namespace {

constexpr int kPaletteBytes = 768;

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

// The precalculations before each picture's frames: the picture unpacked and its palette set
// with the display off.
void BeginGroupLogo() {
  BeginPrecalc();
  ScreenOff();
  UnpackPicture(GroupLogoPicture, kGroupLogoPictureLength);
  FillPalette(0);
  ScreenOn();
  EndPrecalc();
}

void BeginPresentsBanner() {
  BeginPrecalc();
  ScreenOff();
  UnpackPicture(PresentsPicture, kPresentsPictureLength);
  LoadPalette(PresentsPalette);
  ScreenOn();
  EndPrecalc();
}

// The background poll stays installed through the fade from white: EndPrecalc follows it.
void BeginTitle() {
  BeginPrecalc();
  ScreenOff();
  Out(kCrtcIndex, kMaxScanLine);  // two scan lines per pixel row again
  Out(kCrtcData, 1);
  UnpackPicture(TitlePicture, kTitlePictureLength);
  FillPalette(63);
  ScreenOn();
}

// Where the sequence stands: the stretch of frames its step is in.
enum TitleSection : uint8_t {
  kLogoBegins,      // the logo's precalculation, then its first frame
  kLogoReveal,      // 64 frames: both letterings appear
  kLogoHold,        // 64 frames without an Escape test
  kLogoDissolve,    // 64 pairs of frames: the first frame of a pair
  kLogoDissolved,   //   the second, which changes the palette
  kLogoWhole,       // 64 frames
  kLogoFadeOut,     // 64 frames: the front lettering fades out
  kBannerHold,      // 210 frames
  kBannerStretch,   // six row heights of five frames each
  kTitleFromWhite,  // FadeFromWhite's steps
  kTitleHold,       // 210 frames
  kTitleToBlack,    // FadeToBlack's steps
};

// Where FadeFromWhite stands.
enum FadeFromWhiteSection : uint8_t {
  kWhiteBegins,  // nothing done yet: the first of the white frames comes first
  kWhite,        // 30 frames of white, then the first Escape test
  kStepFirst,    // a step of three frames: after its first
  kStepSecond,   //   after its second
  kStepThird,    //   after its third, which lowers the palette
};

TitleSection TitlePhase;
uint16_t TitleFrame;     // frames done in the section (pairs while the logo dissolves)
uint8_t TitleRowHeight;  // the banner's scan lines per pixel row, less one, while it stretches
FadeState TitleFade;     // the fade to black at the end
FadeFromWhiteSection FadeFromWhitePhase;
uint8_t FadeFromWhiteFrame;  // white frames done
uint8_t FadeFromWhiteSteps;  // steps still to come after the current one

const ProgramVariables title_vars{Variables(TitlePhase),         Variables(TitleFrame),
                                  Variables(TitleRowHeight),     Variables(TitleFade),
                                  Variables(FadeFromWhitePhase), Variables(FadeFromWhiteFrame),
                                  Variables(FadeFromWhiteSteps)};

// Counts a frame of the section: true while the section has frames to come.
bool MoreFrames(uint16_t frames) {
  if (++TitleFrame < frames) return true;
  TitleFrame = 0;
  return false;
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

// 30 white frames, the Escape test, then 64 steps of three frames: Escape is tested after
// the first two frames of a step and the palette lowered after the third.
Await StepFadeFromWhite() {
  switch (FadeFromWhitePhase) {
    case kWhiteBegins:
      FadeFromWhitePhase = kWhite;
      return Await::kFrame;
    case kWhite:
      if (++FadeFromWhiteFrame < 30) return Await::kFrame;
      if (ExitDemoOnEscape()) return Await::kDone;
      FadeFromWhiteFrame = 0;
      FadeFromWhiteSteps = 63;
      FadeFromWhitePhase = kStepFirst;
      return Await::kFrame;
    case kStepFirst:
      if (ExitDemoOnEscape()) return Await::kDone;
      FadeFromWhitePhase = kStepSecond;
      return Await::kFrame;
    case kStepSecond:
      if (ExitDemoOnEscape()) return Await::kDone;
      FadeFromWhitePhase = kStepThird;
      return Await::kFrame;
    case kStepThird:
      for (int entry = 0; entry < 256; ++entry) {
        uint8_t rgb[3];
        GetColor(static_cast<uint8_t>(entry), rgb[0], rgb[1], rgb[2]);
        for (int k = 0; k < 3; ++k) {
          const uint8_t target = TitlePalette[3 * entry + k] >> 2;
          if (target < rgb[k]) --rgb[k];
        }
        SetColor(static_cast<uint8_t>(entry), rgb[0], rgb[1], rgb[2]);
      }
      if (FadeFromWhiteSteps == 0) {
        FadeFromWhitePhase = kWhiteBegins;
        return Await::kDone;
      }
      --FadeFromWhiteSteps;
      FadeFromWhitePhase = kStepFirst;
      return Await::kFrame;
  }
  return Await::kDone;
}

// The logo, the banner and the title, a frame a step: after each wait the section's Escape
// test (none in the logo's hold) and its palette or row-height change. A picture's
// precalculation follows the last frame of the one before, with no wait between.
Await StepTitlePictures() {
  switch (TitlePhase) {
    case kLogoBegins:
      BeginGroupLogo();
      TitlePhase = kLogoReveal;
      return Await::kFrame;
    case kLogoReveal:
      // Both letterings appear; where they overlap (entry 1) stays a black cut.
      if (ExitDemoOnEscape()) return Await::kDone;
      Grey(4, TitleFrame);
      Grey(2, TitleFrame);
      if (!MoreFrames(64)) TitlePhase = kLogoHold;
      return Await::kFrame;
    case kLogoHold:
      if (!MoreFrames(64)) TitlePhase = kLogoDissolve;
      return Await::kFrame;
    case kLogoDissolve:
      if (ExitDemoOnEscape()) return Await::kDone;
      TitlePhase = kLogoDissolved;
      return Await::kFrame;
    case kLogoDissolved:
      // The large lettering dissolves while the overlap lights up: the front one becomes whole.
      if (ExitDemoOnEscape()) return Await::kDone;
      Grey(4, 63 - TitleFrame);
      Grey(1, TitleFrame);
      TitlePhase = MoreFrames(64) ? kLogoDissolve : kLogoWhole;
      return Await::kFrame;
    case kLogoWhole:
      if (ExitDemoOnEscape()) return Await::kDone;
      if (!MoreFrames(64)) TitlePhase = kLogoFadeOut;
      return Await::kFrame;
    case kLogoFadeOut:
      // The front lettering fades out.
      if (ExitDemoOnEscape()) return Await::kDone;
      Grey(1, 63 - TitleFrame);
      Grey(2, 63 - TitleFrame);
      if (MoreFrames(64)) return Await::kFrame;
      BeginPresentsBanner();
      TitlePhase = kBannerHold;
      return Await::kFrame;
    case kBannerHold:
      if (ExitDemoOnEscape()) return Await::kDone;
      if (MoreFrames(210)) return Await::kFrame;
      // Each pixel row takes v + 1 scan lines, so the banner grows downwards from the top
      // edge. Writing only the low bits clears bit 6 too (bit 9 of the line compare value):
      // the split moves to line 511, which is still past the last scan line.
      Out(kCrtcIndex, kMaxScanLine);
      TitleRowHeight = 1;
      TitlePhase = kBannerStretch;
      return Await::kFrame;
    case kBannerStretch:
      if (ExitDemoOnEscape()) return Await::kDone;
      if (MoreFrames(5)) return Await::kFrame;
      Out(kCrtcData, TitleRowHeight);
      if (TitleRowHeight < 6) {
        ++TitleRowHeight;
        return Await::kFrame;
      }
      TitleRowHeight = 0;
      BeginTitle();
      TitlePhase = kTitleFromWhite;
      [[fallthrough]];
    case kTitleFromWhite: {
      const Await wait = StepFadeFromWhite();
      if (wait != Await::kDone) return wait;
      // Escape inside the fade ended the show there, and left the fade where it stood.
      if (FadeFromWhitePhase != kWhiteBegins) return Await::kDone;
      EndPrecalc();
      TitlePhase = kTitleHold;
      return Await::kFrame;
    }
    case kTitleHold:
      if (ExitDemoOnEscape()) return Await::kDone;
      if (MoreFrames(210)) return Await::kFrame;
      TitlePhase = kTitleToBlack;
      [[fallthrough]];
    case kTitleToBlack: {
      const Await wait = StepFadeToBlack(TitleFade);
      if (wait != Await::kDone) return wait;
      TitlePhase = kLogoBegins;
      return Await::kDone;
    }
  }
  return Await::kDone;
}
