// The viewer core: one way to run the show for every front end (the window, the web page,
// the headless capture). A run starts at any retrace or part, pauses, steps forward and
// back, seeks and changes the volume on the viewer's commands (conductor/controls.h), and
// tells the front end's screen what to show beside the frames.
//
// A jump runs the program again from its start with nobody looking (no scan-out, nothing
// presented, the sound drained in virtual time) up to the target, so that from there on
// the frames and the sound are the continuous show's, bit for bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conductor/controls.h"
#include "hardware/audio.h"
#include "hardware/machine.h"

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

// The --list-parts text: each part's name and where it starts, with and without music.
std::string PartList();

// The hidden part is not a show of parts: `params` asks for it.
bool PlaysHiddenPart(const std::vector<std::string>& params);

// One run of the show for a viewer.
struct ViewerConfig {
  std::vector<std::string> params;  // the program's parameters (the show's own)
  hw::MachineConfig machine;        // processor, display, memory, clock, data folder
  ShowStart start;
  ViewerScreen* screen = nullptr;  // the frames and the viewer's display
  hw::AudioSink* sound = nullptr;  // null: the machine has no sound device
  // Real time: a thread keeps the music going while the show precalculates, and polls on
  // its own so that a stalled frame does not starve the device (the window). Virtual time:
  // only the show's own polls feed the player (the page, which has no threads; captures).
  bool real_time = true;
  // The show's console lines also go to the terminal (once, not again on every jump).
  bool echo_console = true;
  // Jumps, seeks and steps back are taken (false: a capture, which only plays on).
  bool jumps = true;
  // After the end the screen stays with the farewell box and waits for Home or a seek,
  // which play again (the page); else the run ends there (the window, a capture).
  bool stay_at_end = false;
  int volume = 100;  // 0 to 100
  bool muted = false;
};

// Runs the show until it ends (or, with stay_at_end, until the screen gives up waiting).
// Returns the program's exit code.
int PlayShow(const ViewerConfig& config);

// Where the viewer is now (for a page's control bar; the screen also gets it through Osd).
const ViewerState& CurrentViewerState();

// The on-screen display's text for `state`: part, mm:ss.cc, retrace, paused, volume.
std::string OsdText(const ViewerState& state);
