#pragma once

void SetupDotTube();
void RunDotTube();
