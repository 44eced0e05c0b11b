#include "title_pictures.h"

// Placeholder until this part is built.
void ShowTitlePictures() {}
