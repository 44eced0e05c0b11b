// Named points of the show: each records the retraces passed when it was reached, for the
// capture's summary and for tests. They are the current run's (shell/state.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TimelineMark {
  std::string name;
  uint64_t retrace;
};
void Mark(const char* name);
const std::vector<TimelineMark>& Marks();
void ClearMarks();
// Forgets the marks after the first `count` (a run put back to an earlier moment).
void TruncateMarks(size_t count);
