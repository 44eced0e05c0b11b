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

[[noreturn]] void FailStartup(const char* message, ExitCode code) {
  SetVideoMode(0x03);
  EndScreen();
  hw::ConsoleWriteLine(message);
  hw::Terminate(code);
}

[[noreturn]] void UnmaskAndHalt(ExitCode code) {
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

// A part's run operation, recorded as a timeline mark.
template <typename F>
void RunMarked(const char* name, F run) {
  Mark(name);
  run();
}

void ChangeMusic(const char* file_name) {
  if (!MusicOn) return;
  Mark("MusicFadeOut");
  MusicFadeOut();
  BeginBackgroundPoll();
  Mark("SwitchModule");
  SwitchModule(file_name);
  EndBackgroundPoll();
  Mark("MusicFadeIn");
  MusicFadeIn();
}

[[noreturn]] void RunTimeline() {
  // The noise intro and the title pictures.
  BeginPoll();
  ScreenOff();
  SetupNoiseIntro();
  ScreenOn();
  EndPoll();
  RunMarked("RunNoiseIntro", [] { RunSteps(StepNoiseIntro); });
  RunMarked("ShowTitlePictures", [] { RunSteps(StepTitlePictures); });
  if (MusicOn) PollMusic();
  ScreenOff();
  ClearScreen();
  ScreenOn();

  // Waving flag: the display stays on.
  BeginPoll();
  SetupWavingFlag();
  EndPoll();
  RunMarked("RunWavingFlag", [] { RunSteps(StepWavingFlag); });

  // Interlaced plasma.
  BeginPoll();
  ScreenOff();
  SetupInterlacedPlasma();
  EndPoll();
  ScreenOn();
  RunMarked("RunInterlacedPlasma", [] { RunSteps(StepInterlacedPlasma); });

  // Plasma flag.
  ScreenOff();
  BeginPoll();
  SetupPlasmaFlag();
  ScreenOn();
  EndPoll();
  RunMarked("RunPlasmaFlag", [] { RunSteps(StepPlasmaFlag); });

  SetColor(0, 0, 0, 0);
  if (MusicOn) PollMusic();
  ScreenOff();
  ClearScreen();
  ScreenOn();

  // Diagonal palette bars.
  BeginPoll();
  SetVideoMode(0x13);
  ScreenOff();
  SetupDiagonalBars();
  EndPoll();
  ScreenOn();
  RunMarked("RunDiagonalBars", [] { RunSteps(StepDiagonalBars); });

  // Dot tube.
  BeginPoll();
  SetVideoMode(0x13);
  SetupDotTube();
  EndPoll();
  RunMarked("RunDotTube", [] { RunSteps(StepDotTube); });

  ChangeMusic("kvmusic3.dat");

  // Flicker colour mix.
  BeginPoll();
  SetVideoMode(0x13);
  ScreenOff();
  SetupFlickerMix();
  ScreenOn();
  EndPoll();
  RunMarked("RunFlickerMix", [] { RunSteps(StepFlickerMix); });

  // Dot landscape.
  BeginPoll();
  ScreenOff();
  ClearScreen();
  SetupDotLandscape();
  ScreenOn();
  EndPoll();
  RunMarked("RunDotLandscape", [] { RunSteps(StepDotLandscape); });

  // Rotozoomer.
  BeginPoll();
  ScreenOff();
  ClearScreen();
  SetupRotozoom();
  LoadRotozoomPalette();
  ScreenOn();
  EndPoll();
  RunMarked("RunRotozoom", [] { RunSteps(StepRotozoom); });
  RunMarked("EndRotozoom", [] { RunSteps(StepEndRotozoom); });

  // Dot cylinder: the timeline runs its frame loop.
  BeginPoll();
  SetVideoMode(0x13);
  ScreenOff();
  SetupDotCylinder();
  EndPoll();
  ScreenOn();
  for (int frame = 0; frame < 1200; ++frame) {
    WaitFrame();
    if (frame == 0) Mark("StepDotCylinder");
    StepDotCylinder();
    if (EscPressed()) ExitDemo();
  }
  FadeToBlack();

  // Second change of music: the screen is cleared while the module loads.
  if (MusicOn) {
    Mark("MusicFadeOut");
    MusicFadeOut();
    BeginBackgroundPoll();
    Mark("SwitchModule");
    SwitchModule("kvmusic2.dat");
  }
  ClearScreen();
  if (MusicOn) {
    EndBackgroundPoll();
    Mark("MusicFadeIn");
    MusicFadeIn();
  }

  // Square rose.
  BeginPoll();
  SetupSquareRose();
  EndPoll();
  RunMarked("RunSquareRose", [] { RunSteps(StepSquareRose); });

  // Dot wave.
  BeginPoll();
  ClearScreen();
  SetupDotWave();
  EndPoll();
  RunMarked("RunDotWave", [] { RunSteps(StepDotWave); });

  // Text pages.
  BeginPoll();
  ScreenOff();
  SetupTextPages();
  ScreenOn();
  EndPoll();
  RunMarked("RunTextPages", [] { RunSteps(StepTextPages); });

  FadeToBlack();
  if (MusicOn) {
    Mark("MusicFadeOut");
    MusicFadeOut();
  }
  ExitDemo();
}

}  // namespace

void RunProgram(const std::vector<std::string>& params) {
  // The run time starts: variables zeroed, the player's shutdown registered.
  ZeroProgramVariables();
  ClearMarks();
  hw::AtProgramEnd(PlayerShutdown);

  // Processor: the 8086 and the 286 are refused before anything else changes.
  if (hw::Config().cpu != hw::CpuClass::k386) FailStartup(" This demo needs 386....", kExitNo386);

  // Display: the display combination service exists only on a VGA.
  BiosRegs regs;
  regs.ax = 0x1A00;
  VideoBios(regs);
  if ((regs.ax & 0xFF) != 0x1A) FailStartup(" Furnish a VGA!!! ", kExitNoVga);

  // From here on only EscPressed sees the keyboard.
  Out(kPicMask, In(kPicMask) | 0x02);

  const std::string first = params.empty() ? std::string() : params[0];
  if (first == kAccessCode) RunSteps(StepRasterCurtain);  // its run ends the program

  if (!ReserveWorkBuffer()) {
    hw::ConsoleWriteLine("Not enouh memory");
    UnmaskAndHalt(kExitNoMemory);
  }
  hw::ConsoleWriteLine("Please Wait While Loading....");
  for (const char* name : kDataFiles) {
    if (!DataFileOpens(name)) {
      hw::ConsoleWriteLine(std::string("Sorry, this demo needs ") + name);
      UnmaskAndHalt(kExitDataFileMissing);
    }
  }
  LoadGraphData();

  MusicOn = first == "nomusic" ? false : InitSound();
  if (MusicOn) StartMusic();
  SetVideoMode(0x13);
  RunTimeline();
}
