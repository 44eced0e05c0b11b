#include "dot_tube.h"

// Placeholder until this part is built.
void SetupDotTube() {}
void RunDotTube() {}
