#include "plasma_flag.h"

// Placeholder until this part is built.
void SetupPlasmaFlag() {}
void RunPlasmaFlag() {}
