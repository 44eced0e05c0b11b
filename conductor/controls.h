// What a viewer asks of the show while it plays: pause, step, jumps. The window and the web
// page turn their keys into these commands; the conductor takes them at every frame.
#pragma once

#include <cstdint>

namespace hw {

enum class ShowCommand {
  kPause,         // pause, or resume when paused (picture and sound)
  kStep,          // while paused: on by exactly one retrace
  kNextPart,      // to the start of the next part
  kPreviousPart,  // to the start of the previous part
  kHome,          // to the start of the show
  kJumpTo,        // to retrace `retrace`
};

// Queues a command (from the thread that presents the frames).
void PostShowCommand(ShowCommand command, uint64_t retrace = 0);
// Takes the oldest queued command; false when there is none.
bool TakeShowCommand(ShowCommand& command, uint64_t& retrace);
void ClearShowCommands();

}  // namespace hw
