#pragma once

void SetupNoiseIntro();
void RunNoiseIntro();
