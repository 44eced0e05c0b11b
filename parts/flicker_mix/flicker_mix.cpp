#include "flicker_mix.h"

// Placeholder until this part is built.
void SetupFlickerMix() {}
void RunFlickerMix() {}
