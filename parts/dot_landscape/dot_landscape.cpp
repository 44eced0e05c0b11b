#include "dot_landscape.h"

// Placeholder until this part is built.
void SetupDotLandscape() {}
void RunDotLandscape() {}
