#include "dot_cylinder.h"

// Placeholder until this part is built.
void SetupDotCylinder() {}
void StepDotCylinder() {}
