#include "square_rose.h"

// Placeholder until this part is built.
void SetupSquareRose() {}
void RunSquareRose() {}
