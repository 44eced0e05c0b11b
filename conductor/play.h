// The show for a viewer: it starts at any retrace or part, pauses, steps and jumps on the
// viewer's commands (conductor/controls.h), and names the part in the window's caption.
// A jump runs the program again from its start with nobody looking (no scan-out, nothing
// presented, the sound drained in virtual time) up to the target, so that from there on
// the frames and the sound are the continuous show's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/audio.h"
#include "hardware/machine.h"

// Where the show starts: a retrace, or a part by its index (kShowParts).
struct ShowStart {
  uint64_t retrace = 0;
  int part = -1;
};

// The options a show program takes beside the show's own parameter: --list-parts,
// --part NAME, --at N. Takes them out of `args`, leaving the rest. False with a one-line
// `error` for a bad one.
struct StartOptions {
  bool list_parts = false;
  ShowStart start;
};
bool TakeStartOptions(std::vector<std::string>& args, StartOptions& options, std::string* error);

// The --list-parts text: each part's name and the retrace it starts at, with and without
// music.
std::string PartList();

// Runs the program with `params` on `screen` and `device` (null: no sound device) from
// `start`, following the viewer's commands, until it ends. Returns its exit code.
int PlayShow(const std::vector<std::string>& params, const hw::MachineConfig& config,
             hw::Presenter* screen, hw::AudioSink* device, const ShowStart& start);
