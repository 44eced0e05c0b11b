#include "conductor/controls.h"

#include <deque>
#include <utility>

namespace hw {

namespace {
std::deque<std::pair<ShowCommand, uint64_t>> queue;
}  // namespace

void PostShowCommand(ShowCommand command, uint64_t retrace) {
  queue.emplace_back(command, retrace);
}

bool TakeShowCommand(ShowCommand& command, uint64_t& retrace) {
  if (queue.empty()) return false;
  command = queue.front().first;
  retrace = queue.front().second;
  queue.pop_front();
  return true;
}

void ClearShowCommands() { queue.clear(); }

}  // namespace hw
