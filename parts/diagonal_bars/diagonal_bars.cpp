#include "diagonal_bars.h"

// Placeholder until this part is built.
void SetupDiagonalBars() {}
void RunDiagonalBars() {}
