#include "noise_intro.h"

// Placeholder until this part is built.
void SetupNoiseIntro() {}
void RunNoiseIntro() {}
