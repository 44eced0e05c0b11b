// Drawing a picture in the window, crisply scaled to the largest 4:3 area that fits: first
// up by a whole number with nearest pixels, then smoothly to the window; by the graphics
// card through SDL's renderer, or by the program's own scaler on the window's surface where
// there is no graphics hardware. The on-screen display goes over the scaled picture.
//
// Only what changed is drawn again: the frame's row marks (Frame::rows_same and
// same_as_before) tell which rows differ from the picture drawn last.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "hardware/machine.h"
#include "host/osd.h"
#include "host/scaler.h"

namespace host {

class PictureDrawer {
 public:
  // `renderer` null: the window's surface and the program's own scaler.
  PictureDrawer(SDL_Window* window, SDL_Renderer* renderer)
      : window_(window), renderer_(renderer) {}
  ~PictureDrawer();

  // Draws `frame` with the display `osd` at opacity `osd_alpha` (0: none).
  void Draw(const hw::Frame& frame, Osd& osd, int osd_alpha);
  // The window changed (resized, exposed, full screen): the next picture is drawn whole.
  void Invalidate() { whole_ = true; }

 private:
  void DrawWithRenderer(const hw::Frame& frame, Osd& osd, int osd_alpha);
  void DrawOnSurface(const hw::Frame& frame, Osd& osd, int osd_alpha);
  // The display's rectangle within `area` (empty when it has nothing to show).
  SDL_Rect OsdRect(const SDL_Rect& area, const Osd::Image& image) const;

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  bool whole_ = true;              // the next picture is drawn whole
  int drawn_w_ = 0, drawn_h_ = 0;  // the size of the picture drawn last
  // Renderer: the picture as it comes, enlarged by whole numbers, and the display.
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* big_ = nullptr;
  SDL_Texture* osd_texture_ = nullptr;
  int big_w_ = 0, big_h_ = 0;
  uint64_t osd_texture_version_ = 0;
  // Surface: the scaler, the rows that changed, and for surfaces of another pixel format
  // the scaled picture before conversion.
  CrispScaler scaler_;
  std::vector<bool> changed_;
  std::vector<uint32_t> scaled_;
  SDL_Rect area_{};
  // The display as it stands on the surface, and the picture under it.
  SDL_Rect osd_drawn_{};
  uint64_t osd_drawn_version_ = 0;
  int osd_drawn_alpha_ = 0;
  std::vector<uint32_t> under_;
};

}  // namespace host
