#include "waving_flag.h"

// Placeholder until this part is built.
void SetupWavingFlag() {}
void RunWavingFlag() {}
