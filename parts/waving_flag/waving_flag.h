#pragma once

void SetupWavingFlag();
void RunWavingFlag();
