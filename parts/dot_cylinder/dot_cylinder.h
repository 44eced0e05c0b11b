#pragma once

void SetupDotCylinder();
void StepDotCylinder();
