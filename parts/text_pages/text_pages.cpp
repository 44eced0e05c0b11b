#include "text_pages.h"

// Placeholder until this part is built.
void SetupTextPages() {}
void RunTextPages() {}
