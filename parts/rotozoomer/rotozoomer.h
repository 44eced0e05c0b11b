#pragma once

void SetupRotozoom();
void LoadRotozoomPalette();
void RunRotozoom();
void EndRotozoom();
