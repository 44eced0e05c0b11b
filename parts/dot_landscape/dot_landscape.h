#pragma once

void SetupDotLandscape();
void RunDotLandscape();
