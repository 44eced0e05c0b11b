#include "interlaced_plasma.h"

// Placeholder until this part is built.
void SetupInterlacedPlasma() {}
void RunInterlacedPlasma() {}
