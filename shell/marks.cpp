/*
 * Keeps the run's timeline marks in the shell state, each stamped with the retrace count at the
 * moment Mark is called.
 */
#include "shell/marks.h"

#include "hardware/pc.h"
#include "shell/state.h"

void Mark(const char* name) { Shell().marks.push_back({name, RetraceCount()}); }
const std::vector<TimelineMark>& Marks() { return Shell().marks; }
void ClearMarks() { Shell().marks.clear(); }
void TruncateMarks(size_t count) {
  std::vector<TimelineMark>& marks = Shell().marks;
  if (count < marks.size()) marks.resize(count);
}
