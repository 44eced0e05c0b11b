#include "rotozoomer.h"

// Placeholder until this part is built.
void SetupRotozoom() {}
void LoadRotozoomPalette() {}
void RunRotozoom() {}
void EndRotozoom() {}
