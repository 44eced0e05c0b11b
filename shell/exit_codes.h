// How the programs end: one exit code for each kind of end. The run time's own errors end
// with their numbers instead (100: kvgraph1.dat too short or unreadable, 203: heap overflow).
#pragma once

enum ExitCode : int {
  kExitShowEnded = 0,        // the show ran out, Escape, or the window was closed
  kExitNoDisplay = 1,        // no display to open the window on
  kExitUsage = 2,            // a bad command line
  kExitNoDataFolder = 3,     // the data folder given does not exist
  kExitDataFileMissing = 4,  // "Sorry, this demo needs ..."
  kExitNoMemory = 5,         // "Not enouh memory"
  kExitNoVga = 6,            // " Furnish a VGA!!! "
  kExitNo386 = 7,            // " This demo needs 386...."
  kExitOutputFailed = 8,     // an output of the capture could not be written
};
