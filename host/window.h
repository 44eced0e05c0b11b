// The show in a window on the desktop, paced by the display.
#pragma once

#include <memory>
#include <string>

#include "conductor/controls.h"
#include "hardware/machine.h"
#include "host/sdl_audio.h"
#include "xray/xray.h"

namespace host {

struct WindowOptions {
  // How the show's 70.086 frames a second meet the display's refreshes: blend shows each
  // refresh the time-weighted mix of the show's frames in it (even motion, colours that
  // alternate every retrace read as their mix); exact shows whole frames at the show's own
  // rate. Auto: exact on a display of about 70 Hz, blend on any other.
  enum class Pacing { kAuto, kBlend, kExact } pacing = Pacing::kAuto;
  // Where the picture is scaled: the graphics card through SDL's renderer, or the
  // program's own scaler on the window's surface. Auto: the card when SDL's renderer is
  // accelerated by real graphics hardware, else the program's own scaler.
  enum class Scaler { kAuto, kGpu, kSoftware } scaler = Scaler::kAuto;
  bool fullscreen = false;    // start in full screen
  int width = 0, height = 0;  // the window's size; 0: the largest multiple of 640x480
};

// A window presenter; null with a one-line reason when no display can be opened. The
// viewer's volume goes to `sound` (may be null). `program` names the program in the lines
// it prints (a screenshot's path). `xray` (may be null) is the view the window shows beside
// the picture while the viewer has it on: the picture shrinks to the top left, the panel
// takes the right, the video memory goes under the picture, and the mouse over the picture
// or the raster timeline points at a scan line.
std::unique_ptr<ViewerScreen> CreateWindowPresenter(const WindowOptions& options,
                                                    SdlAudioSink* sound, const std::string& program,
                                                    std::string* error, xray::Xray* xray = nullptr);

}  // namespace host
