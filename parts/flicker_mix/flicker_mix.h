#pragma once

void SetupFlickerMix();
void RunFlickerMix();
