// The program's entry: start-up checks, then the fixed running order of the show.
#include "conductor/timeline.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "hardware/console.h"
#include "hardware/machine.h"
#include "hardware/pc.h"
#include "opening/noise_intro/noise_intro.h"
#include "opening/title_pictures/title_pictures.h"
#include "parts/diagonal_bars/diagonal_bars.h"
#include "parts/dot_cylinder/dot_cylinder.h"
#include "parts/dot_landscape/dot_landscape.h"
#include "parts/dot_tube/dot_tube.h"
#include "parts/dot_wave/dot_wave.h"
#include "parts/flicker_mix/flicker_mix.h"
#include "parts/interlaced_plasma/interlaced_plasma.h"
#include "parts/plasma_flag/plasma_flag.h"
#include "parts/raster_curtain/raster_curtain.h"
#include "parts/rotozoomer/rotozoomer.h"
#include "parts/square_rose/square_rose.h"
#include "parts/text_pages/text_pages.h"
#include "parts/waving_flag/waving_flag.h"
#include "shell/dos.h"
#include "shell/exit.h"
#include "shell/exit_codes.h"
#include "shell/files.h"
#include "shell/frame.h"
#include "shell/music.h"
#include "shell/player.h"
#include "shell/program.h"

namespace {

void FailStartup(const char* message, ExitCode code) {
  SetVideoMode(0x03);
  EndScreen();
  hw::ConsoleWriteLine(message);
  hw::Terminate(code);
}

void UnmaskAndHalt(ExitCode code) {
  UnmaskKeyboard();
  hw::Terminate(code);
}

void LoadGraphData() {
  std::string error;
  if (!ReadDataFile("kvgraph1.dat", 778, kWorkBufferSize, WorkBuffer, &error)) {
    RuntimeError(100, error.c_str());
  }
}

// [M]: the calls made only when the music plays.
void BeginPoll() {
  if (MusicOn) BeginBackgroundPoll();
}
void EndPoll() {
  if (MusicOn) EndBackgroundPoll();
}
void PollIfMusic() {
  if (MusicOn) PollMusic();
}
void ScreenCleared() {
  ScreenOff();
  ClearScreen();
  ScreenOn();
}

// Where the running order stands: the stage, whether it has begun, and the progress of the
// waits the order makes itself.
uint8_t ShowStage;
bool ShowStageBegun;
uint16_t CylinderFrame;  // frames of the dot cylinder's loop, from 1 once the first is waited for
FadeState ShowFade;
MusicFade ShowMusicFade;
const ProgramVariables show_vars{Variables(ShowStage), Variables(ShowStageBegun),
                                 Variables(CylinderFrame), Variables(ShowFade),
                                 Variables(ShowMusicFade)};

// A stage that does its work at once.
template <void (*work)()>
Await Now() {
  work();
  return Await::kDone;
}

// The dot cylinder's frame loop, which the running order makes itself: 1,200 frames, each
// the wait, a step of the cylinder and the Escape test.
Await StepCylinderLoop() {
  if (CylinderFrame > 0) {
    if (CylinderFrame == 1) Mark("StepDotCylinder");
    StepDotCylinder();
    if (ExitDemoOnEscape()) return Await::kDone;
    if (CylinderFrame == 1200) {
      CylinderFrame = 0;
      return Await::kDone;
    }
  }
  ++CylinderFrame;
  return Await::kFrame;
}

Await StepFade() { return StepFadeToBlack(ShowFade); }
Await StepMusicOut() { return StepMusicFadeOut(ShowMusicFade); }
Await StepMusicIn() { return StepMusicFadeIn(ShowMusicFade); }

template <const char* file_name>
void Switch() {
  BeginBackgroundPoll();
  Mark("SwitchModule");
  SwitchModule(file_name);
  EndBackgroundPoll();
}
constexpr char kThirdModule[] = "kvmusic3.dat";

// The second change of music: the screen is cleared while the module loads.
void SwitchClearing() {
  if (MusicOn) {
    BeginBackgroundPoll();
    Mark("SwitchModule");
    SwitchModule("kvmusic2.dat");
  }
  ClearScreen();
  if (MusicOn) EndBackgroundPoll();
}

// One stage of the running order: marked by `mark` when it begins (when not null); a stage
// for the music alone is left out without music.
struct Stage {
  const char* mark;
  StepFunction step;
  bool music_only = false;
};

// The show's running order: each setup in its precalculation bracket (with the display
// blanked or not), each run, the two changes of music and the end.
constexpr Stage kRunningOrder[] = {
    {nullptr, Now<[] {
       BeginPoll();
       ScreenOff();
       SetupNoiseIntro();
       ScreenOn();
       EndPoll();
     }>},
    {"RunNoiseIntro", StepNoiseIntro},
    {"ShowTitlePictures", StepTitlePictures},
    {nullptr, Now<[] {
       PollIfMusic();
       ScreenCleared();
       // Waving flag: the display stays on.
       BeginPoll();
       SetupWavingFlag();
       EndPoll();
     }>},
    {"RunWavingFlag", StepWavingFlag},
    {nullptr, Now<[] {
       BeginPoll();
       ScreenOff();
       SetupInterlacedPlasma();
       EndPoll();
       ScreenOn();
     }>},
    {"RunInterlacedPlasma", StepInterlacedPlasma},
    {nullptr, Now<[] {
       ScreenOff();
       BeginPoll();
       SetupPlasmaFlag();
       ScreenOn();
       EndPoll();
     }>},
    {"RunPlasmaFlag", StepPlasmaFlag},
    {nullptr, Now<[] {
       SetColor(0, 0, 0, 0);
       PollIfMusic();
       ScreenCleared();
       BeginPoll();
       SetVideoMode(0x13);
       ScreenOff();
       SetupDiagonalBars();
       EndPoll();
       ScreenOn();
     }>},
    {"RunDiagonalBars", StepDiagonalBars},
    {nullptr, Now<[] {
       BeginPoll();
       SetVideoMode(0x13);
       SetupDotTube();
       EndPoll();
     }>},
    {"RunDotTube", StepDotTube},
    // The first change of music.
    {"MusicFadeOut", StepMusicOut, true},
    {nullptr, Now<Switch<kThirdModule>>, true},
    {"MusicFadeIn", StepMusicIn, true},
    {nullptr, Now<[] {
       BeginPoll();
       SetVideoMode(0x13);
       ScreenOff();
       SetupFlickerMix();
       ScreenOn();
       EndPoll();
     }>},
    {"RunFlickerMix", StepFlickerMix},
    {nullptr, Now<[] {
       BeginPoll();
       ScreenOff();
       ClearScreen();
       SetupDotLandscape();
       ScreenOn();
       EndPoll();
     }>},
    {"RunDotLandscape", StepDotLandscape},
    {nullptr, Now<[] {
       BeginPoll();
       ScreenOff();
       ClearScreen();
       SetupRotozoom();
       LoadRotozoomPalette();
       ScreenOn();
       EndPoll();
     }>},
    {"RunRotozoom", StepRotozoom},
    {"EndRotozoom", StepEndRotozoom},
    {nullptr, Now<[] {
       BeginPoll();
       SetVideoMode(0x13);
       ScreenOff();
       SetupDotCylinder();
       EndPoll();
       ScreenOn();
     }>},
    {nullptr, StepCylinderLoop},
    {nullptr, StepFade},
    // The second change of music.
    {"MusicFadeOut", StepMusicOut, true},
    {nullptr, Now<SwitchClearing>},
    {"MusicFadeIn", StepMusicIn, true},
    {nullptr, Now<[] {
       BeginPoll();
       SetupSquareRose();
       EndPoll();
     }>},
    {"RunSquareRose", StepSquareRose},
    {nullptr, Now<[] {
       BeginPoll();
       ClearScreen();
       SetupDotWave();
       EndPoll();
     }>},
    {"RunDotWave", StepDotWave},
    {nullptr, Now<[] {
       BeginPoll();
       ScreenOff();
       SetupTextPages();
       ScreenOn();
       EndPoll();
     }>},
    {"RunTextPages", StepTextPages},
    {nullptr, StepFade},
    {"MusicFadeOut", StepMusicOut, true},
    {nullptr, Now<ExitDemo>},
};
constexpr uint8_t kStageCount = std::size(kRunningOrder);
// The hidden part runs alone, after the running order's last stage.
constexpr uint8_t kHiddenStage = kStageCount;

}  // namespace

Await StepProgram() {
  while (!hw::ProgramEnded()) {
    if (ShowStage == kHiddenStage) return StepRasterCurtain();
    if (ShowStage > kHiddenStage) return Await::kDone;
    const Stage& stage = kRunningOrder[ShowStage];
    Await wait = Await::kDone;
    if (!stage.music_only || MusicOn) {
      if (!ShowStageBegun && stage.mark) Mark(stage.mark);
      ShowStageBegun = true;
      wait = stage.step();
    }
    if (wait != Await::kDone) return wait;
    ++ShowStage;
    ShowStageBegun = false;
  }
  return Await::kDone;
}

void BeginProgram(const std::vector<std::string>& params) {
  // The run time starts: variables zeroed, the player's shutdown registered.
  ZeroProgramVariables();
  ClearMarks();
  hw::AtProgramEnd(PlayerShutdown);

  // Processor: the 8086 and the 286 are refused before anything else changes.
  if (hw::Config().cpu != hw::CpuClass::k386)
    return FailStartup(" This demo needs 386....", kExitNo386);

  // Display: the display combination service exists only on a VGA.
  BiosRegs regs;
  regs.ax = 0x1A00;
  VideoBios(regs);
  if ((regs.ax & 0xFF) != 0x1A) return FailStartup(" Furnish a VGA!!! ", kExitNoVga);

  // From here on only EscPressed sees the keyboard.
  Out(kPicMask, In(kPicMask) | 0x02);

  const std::string first = params.empty() ? std::string() : params[0];
  if (first == kAccessCode) {
    ShowStage = kHiddenStage;  // its run ends the program
    return;
  }

  if (!ReserveWorkBuffer()) {
    hw::ConsoleWriteLine("Not enouh memory");
    return UnmaskAndHalt(kExitNoMemory);
  }
  hw::ConsoleWriteLine("Please Wait While Loading....");
  for (const char* name : kDataFiles) {
    if (!DataFileOpens(name)) {
      hw::ConsoleWriteLine(std::string("Sorry, this demo needs ") + name);
      return UnmaskAndHalt(kExitDataFileMissing);
    }
  }
  LoadGraphData();
  if (hw::ProgramEnded()) return;

  MusicOn = first == "nomusic" ? false : InitSound();
  if (MusicOn) StartMusic();
  SetVideoMode(0x13);
}

void RunProgram(const std::vector<std::string>& params) {
  BeginProgram(params);
  RunSteps(StepProgram);
}
