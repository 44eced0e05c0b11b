#pragma once

void SetupDiagonalBars();
void RunDiagonalBars();
