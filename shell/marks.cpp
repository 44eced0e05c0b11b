#include "shell/marks.h"

#include "hardware/pc.h"

namespace {
std::vector<TimelineMark> marks;
}  // namespace

void Mark(const char* name) { marks.push_back({name, RetraceCount()}); }
const std::vector<TimelineMark>& Marks() { return marks; }
void ClearMarks() { marks.clear(); }
void TruncateMarks(size_t count) {
  if (count < marks.size()) marks.resize(count);
}
