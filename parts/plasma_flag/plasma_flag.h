#pragma once

void SetupPlasmaFlag();
void RunPlasmaFlag();
