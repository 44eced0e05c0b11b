#pragma once

void SetupInterlacedPlasma();
void RunInterlacedPlasma();
