#include "raster_curtain.h"

// Placeholder until this part is built.
void RunRasterCurtain() { for (;;) {} }
