#include "host/sdl_keys.h"

namespace host {

std::string KeyName(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_SPACE:
      return " ";
    case SDLK_RIGHT:
      return "ArrowRight";
    case SDLK_LEFT:
      return "ArrowLeft";
    case SDLK_UP:
      return "ArrowUp";
    case SDLK_DOWN:
      return "ArrowDown";
    case SDLK_PAGEDOWN:
      return "PageDown";
    case SDLK_PAGEUP:
      return "PageUp";
    case SDLK_HOME:
      return "Home";
    case SDLK_BACKSPACE:
      return "Backspace";
    case SDLK_F11:
      return "F11";
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return "Enter";
    default:
      // Letters, digits and punctuation: SDL's key code is the character itself.
      if (sym > 32 && sym < 127) return std::string(1, static_cast<char>(sym));
      return "";
  }
}

const ViewerKey* ViewerKeyFor(const SDL_Keysym& key) {
  // With Control or the logo key held, a key is the desktop's, not the show's.
  if (key.mod & (KMOD_CTRL | KMOD_GUI)) return nullptr;
  return FindViewerKey(KeyName(key.sym), (key.mod & KMOD_ALT) != 0);
}

}  // namespace host
