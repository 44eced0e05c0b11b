// What the window finds out about the display and the desktop: whether one answers, its
// usable size, whether a window manager runs and whether rendering has graphics hardware
// behind it; and the window's icon.
#pragma once

#include <SDL.h>

#include <string>

namespace host {

// Starts SDL's video on the display named by DISPLAY or WAYLAND_DISPLAY (or the driver
// SDL_VIDEODRIVER names). False with a one-line reason when none answers.
bool OpenVideo(std::string* error);

// The largest 4:3 area that fits in w x h, centred.
SDL_Rect Fit43(int w, int h);

// The window's size when none is asked for: the largest whole multiple of 640x480 that fits
// the usable desktop area, or the largest 4:3 size below it when even 640x480 does not fit.
void OpeningSize(int* width, int* height);

// Whether a window manager looks after the window. One on X names its check window on the
// root window; elsewhere (Wayland, or a build without libX11) one is taken to run.
bool WindowManagerRuns(SDL_Window* window);

// Whether an accelerated renderer runs on graphics hardware rather than on Mesa's software
// rasterisers, which would only do on the processor what our own scaler does cheaper.
bool OnGraphicsHardware(SDL_Renderer* renderer);

// Gives the window the program's icon (the desktop icon's picture, built into the program).
void SetWindowIcon(SDL_Window* window);

}  // namespace host
