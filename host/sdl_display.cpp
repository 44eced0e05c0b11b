#include "host/sdl_display.h"

#ifdef VORTALO_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/quiet_stderr.h"

// The icon's PNG, made at build time from the show's art (tools/icons).
extern const unsigned char kWindowIconPng[];
extern const unsigned long kWindowIconPngSize;

namespace host {

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool OpenVideo(std::string* error) {
  // With no display named at all, say so before SDL's probing prints lines of its own.
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("SDL_VIDEODRIVER")) {
    *error = "no display available (DISPLAY and WAYLAND_DISPLAY are not set)";
    return false;
  }
  // Only X is named: do not let SDL try Wayland too, whose library complains on the
  // standard error stream when the X display does not answer.
  if (!Set("WAYLAND_DISPLAY") && !Set("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  int init = 0;
  {
    QuietStderr quiet;  // Xlib's own words about a display that refused us
    init = SDL_InitSubSystem(SDL_INIT_VIDEO);
  }
  if (init != 0) {
    const char* x = std::getenv("DISPLAY");
    *error = Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("SDL_VIDEODRIVER")
                 ? std::string("no display available (none answered at DISPLAY=") + x + ")"
                 : std::string("no display available (") + SDL_GetError() + ")";
    return false;
  }
  // Without a display SDL falls back to drawing off screen, where nobody would see the
  // show for its four and a half minutes: take that only when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) &&
      !Set("SDL_VIDEODRIVER")) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    *error = "no display available (none answered at DISPLAY or WAYLAND_DISPLAY)";
    return false;
  }
  return true;
}

SDL_Rect Fit43(int w, int h) {
  SDL_Rect area{0, 0, w, w * 3 / 4};
  if (area.h > h) {
    area.h = h;
    area.w = h * 4 / 3;
  }
  area.x = (w - area.w) / 2;
  area.y = (h - area.h) / 2;
  return area;
}

void OpeningSize(int* width, int* height) {
  *width = 640;
  *height = 480;
  SDL_Rect usable{0, 0, 640, 480};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
  const int k = std::min(usable.w / 640, usable.h / 480);
  if (k >= 1) {
    *width = 640 * k;
    *height = 480 * k;
  } else {
    const SDL_Rect fit = Fit43(usable.w, usable.h);
    *width = std::max(fit.w, 64);
    *height = std::max(fit.h, 48);
  }
}

bool WindowManagerRuns(SDL_Window* window) {
#ifdef VORTALO_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &left, &data);
  const bool runs = status == Success && data && count == 1;
  if (data) XFree(data);
  return runs;
#else
  (void)window;
  return true;
#endif
}

bool OnGraphicsHardware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !(info.flags & SDL_RENDERER_ACCELERATED)) {
    return false;
  }
  if (std::strncmp(info.name, "opengl", 6) != 0) return std::strcmp(info.name, "software") != 0;
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get_string ? get_string(0x1F01) : nullptr;  // GL_RENDERER
  if (!name) return false;
  const char* text = reinterpret_cast<const char*>(name);
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (std::strstr(text, soft)) return false;
  }
  return true;
}

void SetWindowIcon(SDL_Window* window) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, kWindowIconPng, kWindowIconPngSize)) return;
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return;
  }
  const int w = static_cast<int>(png.width), h = static_cast<int>(png.height);
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);  // SDL keeps a copy
  SDL_FreeSurface(icon);
}

}  // namespace host
