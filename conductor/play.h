// The viewer core: one way to run the show for every front end (the window, the web page,
// the headless capture). A run starts at any retrace or part, pauses, steps forward and
// back, seeks and changes the volume on the viewer's commands (conductor/controls.h), and
// tells the front end's screen what to show beside the frames.
//
// The run is a value (conductor/run.h): the core keeps saved states of it as it plays and
// fills in more ahead of it when there is time (conductor/states.h). A jump puts back the
// nearest state before the target and runs on from there with nobody looking (no scan-out,
// nothing presented, the sound drained in virtual time), so that from there on the frames
// and the sound are the continuous show's, bit for bit. A step back is a jump to the frame
// before; playing backwards is one a retrace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conductor/controls.h"
#include "hardware/audio.h"
#include "hardware/inspect.h"
#include "hardware/machine.h"
#include "shell/marks.h"

// Where the show starts: a retrace, or a part by its index (kShowParts).
struct ShowStart {
  uint64_t retrace = 0;
  int part = -1;
};

// The options a show program takes beside the show's own parameter: --list-parts,
// --part NAME, --at WHEN (a retrace, seconds "85.5s" or minutes and seconds "1:25.5").
// Takes them out of `args`, leaving the rest. False with a one-line `error` for a bad one.
struct StartOptions {
  bool list_parts = false;
  ShowStart start;
};
bool TakeStartOptions(std::vector<std::string>& args, StartOptions& options, std::string* error);

// The hidden part is not a show of parts: `params` asks for it.
bool PlaysHiddenPart(const std::vector<std::string>& params);

// Something that looks at the run beside the screen: the x-ray view (xray/). While the
// viewer has it on (ViewerState::xray), the run's machine tells it of every write of the
// program (hw::WriteTap; never while the core fills in saved states), and the core hands it
// each frame shown, before the screen gets it, with the run's machine and music current and
// as they stand at that frame's retrace (the final screen too, when the program ends).
class ShowInspector : public hw::WriteTap {
 public:
  virtual void Shown(const hw::Frame& frame, const ViewerState& state) = 0;
};

// One run of the show for a viewer.
struct ViewerConfig {
  std::vector<std::string> params;  // the program's parameters (the show's own)
  hw::MachineConfig machine;        // processor, display, memory, clock, data folder
  ShowStart start;
  ViewerScreen* screen = nullptr;  // the frames and the viewer's display
  hw::AudioSink* sound = nullptr;  // null: the machine has no sound device
  // The show's console lines also go to the terminal (once, not again on every jump).
  bool echo_console = true;
  // Jumps, seeks and steps back are taken (false: a capture, which only plays on).
  bool jumps = true;
  // After the end the screen stays with the farewell box and waits for Home or a seek,
  // which play again (the page); else the run ends there (the window, a capture).
  bool stay_at_end = false;
  int volume = 100;  // 0 to 100
  bool muted = false;
  // Frames of silence the sound device gets ahead of the show's sound whenever it goes on.
  size_t sound_cushion = 0;
  // Bytes for saved states (with jumps), and the milliseconds a frame played (or a turn
  // paused) may spend filling them in ahead of the show; each fill-in runs at least one
  // retrace.
  size_t state_budget = 64u << 20;
  double fill_ms_a_frame = 3;
  double fill_ms_paused = 12;
  // The x-ray view, if the front end has one; null: kXray does nothing. `inspect`: it is on
  // from the start (a capture's --xray), else kXray turns it on.
  ShowInspector* inspector = nullptr;
  bool inspect = false;
};

// How a run ended: the program's exit code (-1 when it was stopped before its end), the
// retraces it ran, its console and its timeline marks.
struct ShowEnd {
  int exit_code = -1;
  uint64_t retraces = 0;
  std::string console;
  std::vector<TimelineMark> marks;
};

// The viewer core for a front end that keeps its own loop (the page): each Tick takes the
// viewer's commands and moves the show by one frame (or shows the same again, paused).
class ShowViewer {
 public:
  explicit ShowViewer(const ViewerConfig& config);
  ~ShowViewer();
  // False once the run is over.
  bool Tick();
  int ExitCode() const;
  ShowEnd End() const;
  // Whether saved states are kept up to the end of the show, and how much memory they take.
  bool StatesComplete() const;
  size_t StateBytes() const;

  class Core;

 private:
  std::unique_ptr<Core> core_;
};

// Runs the show until it ends (or, with stay_at_end, until the screen gives up waiting, or
// until the screen wants it stopped). Returns the program's exit code; `end` gets the rest.
int PlayShow(const ViewerConfig& config, ShowEnd* end = nullptr);

// Where the viewer is now (for a page's control bar; the screen also gets it through Osd).
const ViewerState& CurrentViewerState();

// The on-screen display's text for `state`: the part, mm:ss.cc / the show's length, paused,
// the speed, the volume.
std::string OsdText(const ViewerState& state);
