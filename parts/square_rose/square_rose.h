#pragma once

void SetupSquareRose();
void RunSquareRose();
