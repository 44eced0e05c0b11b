#include "conductor/states.h"

#include <algorithm>

namespace {
// Until the first state tells its size, and for a show of unknown length.
constexpr uint64_t kDefaultInterval = 128;
constexpr uint64_t kShortestInterval = 16;
}  // namespace

StateStore::StateStore(size_t budget, uint64_t length) : budget_(budget), length_(length) {}

bool StateStore::Wants(uint64_t retrace) const {
  if (interval_ == 0) return true;
  return retrace % interval_ == 0 && states_.count(retrace) == 0;
}

void StateStore::Keep(RunState state) {
  const size_t bytes = state.Bytes();
  if (interval_ == 0) {
    // As many states as the budget holds, spread over the show (a quarter of the budget is
    // left for states that grow).
    interval_ = kDefaultInterval;
    if (length_ > 0 && bytes > 0) {
      const uint64_t count = std::max<uint64_t>(1, budget_ * 3 / 4 / bytes);
      interval_ = std::max<uint64_t>(kShortestInterval, (length_ + count - 1) / count);
    }
  }
  if (state.retrace % interval_ != 0) return;
  const uint64_t at = state.retrace;
  auto [it, added] = states_.try_emplace(at, std::move(state));
  if (!added) return;
  bytes_ += bytes;
  while (bytes_ > budget_ && states_.size() > 1) Thin();
}

// Every other state goes: the interval doubles.
void StateStore::Thin() {
  interval_ *= 2;
  for (auto it = states_.begin(); it != states_.end();) {
    if (it->first % interval_ != 0) {
      bytes_ -= it->second.Bytes();
      it = states_.erase(it);
    } else {
      ++it;
    }
  }
}

const RunState* StateStore::AtOrBefore(uint64_t retrace) const {
  auto it = states_.upper_bound(retrace);
  if (it == states_.begin()) return nullptr;
  return &std::prev(it)->second;
}

const RunState* StateStore::Last() const {
  return states_.empty() ? nullptr : &states_.rbegin()->second;
}

const RunState* StateStore::FillFrom() const {
  const RunState* last = nullptr;
  for (const auto& [retrace, state] : states_) {
    if (last && retrace != last->retrace + interval_ && last->retrace % interval_ == 0) break;
    last = &state;
  }
  return last;
}
