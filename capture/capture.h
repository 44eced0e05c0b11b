// Headless runs of the whole program: the engine of vortalo-capture, also used by tests
// and the benchmark.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "conductor/play.h"
#include "conductor/timeline.h"
#include "hardware/machine.h"

inline hw::MachineConfig FixedClockMachine() {
  hw::MachineConfig machine;
  machine.use_host_clock = false;
  return machine;
}

struct CaptureOptions {
  std::vector<std::string> params;  // the program's parameters (argv[1..])
  std::string data_dir;             // folder the program runs in; empty: current folder
  int64_t escape_at = -1;           // Escape pressed at this retrace, released 5 later
  int64_t stop_at = -1;             // end the capture after this retrace
  uint64_t from = 0;                // frames and sound before this retrace are not made
  // A capture reads a fixed time of day (12:00:00.00) unless told another, so the same input
  // always gives the same output.
  hw::MachineConfig machine = FixedClockMachine();  // processor, display, memory, clock
  std::string wav_path;                             // the sound, when not empty
  bool sound_device = true;                         // the machine has a sound device
  bool echo_console = false;                        // console text also to standard output
  // Called with every finished frame from `from` on.
  std::function<void(const hw::Frame&)> on_frame;
  // Called with the final screen when the program ends; when unset, on_frame gets it.
  std::function<void(const hw::Frame&)> on_final;
  // Asked at every retrace; true ends the capture there, as stop_at does (an output that
  // failed ends it at once).
  std::function<bool()> stop_now;
  // The x-ray view, on from the start, handed every frame just before on_frame gets it.
  ShowInspector* xray = nullptr;
};

struct CaptureResult {
  uint64_t retraces = 0;
  int exit_code = 0;
  bool stopped = false;  // ended by stop_at, not by the program
  std::string console;
  std::string error;  // a capture output that could not be written
  std::vector<TimelineMark> marks;
  std::string clock;  // the time of day the show read: "HH:MM:SS.cc", or "host"
};

CaptureResult RunCapture(const CaptureOptions& options);
