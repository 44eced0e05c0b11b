#include "dot_wave.h"

// Placeholder until this part is built.
void SetupDotWave() {}
void RunDotWave() {}
