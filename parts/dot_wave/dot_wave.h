#pragma once

void SetupDotWave();
void RunDotWave();
