// The window's keys and mouse as the viewer's key table (conductor/controls.h) names them.
#pragma once

#include <SDL.h>

#include <string>

#include "conductor/controls.h"

namespace host {

// A key's name as the key table spells it (a browser's KeyboardEvent.key), or empty for a
// key the table has no use for.
std::string KeyName(SDL_Keycode sym);

// The table's entry for a key pressed, or null.
const ViewerKey* ViewerKeyFor(const SDL_Keysym& key);

}  // namespace host
