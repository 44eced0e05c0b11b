// The run a checked command line asks for, with its outputs: the PNG frames, the sound, the
// videos and the summary. Each file is written under a temporary name and renamed when it
// is whole; the first output that fails ends the capture.
#pragma once

#include "capture/command.h"

// Runs the capture `c` describes (checked by Resolve, its data folder found) and returns the
// program's exit code. Failures are one line on standard error.
int RunCaptureCommand(CaptureCommand& c);
