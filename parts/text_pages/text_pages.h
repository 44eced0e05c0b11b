#pragma once

void SetupTextPages();
void RunTextPages();
