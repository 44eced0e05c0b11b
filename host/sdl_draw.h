// Drawing a picture in the window, crisply scaled to the largest 4:3 area that fits: first
// up by a whole number with nearest pixels, then smoothly to the window; by the graphics
// card through SDL's renderer, or by the program's own scaler on the window's surface where
// there is no graphics hardware. The on-screen display goes over the scaled picture.
//
// Only what changed is drawn again: the frame's row marks (Frame::rows_same and
// same_as_before) tell which rows differ from the picture drawn last.
#pragma once

#include <SDL.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "hardware/machine.h"
#include "host/osd.h"
#include "host/scaler.h"
#include "xray/xray.h"

namespace host {

// The window's parts with the x-ray view on: the picture at the top left, the panel at the
// right as tall as the window (its raster timeline beside the picture, as tall as it), and
// the video memory under the picture. `scale`: the panel's font, 1 or 2.
struct XrayLayout {
  SDL_Rect picture{}, panel{}, memory{};
  int scale = 1;
};
XrayLayout LayOutXray(int width, int height);

class PictureDrawer {
 public:
  // `renderer` null: the window's surface and the program's own scaler.
  PictureDrawer(SDL_Window* window, SDL_Renderer* renderer)
      : window_(window), renderer_(renderer) {}
  ~PictureDrawer();

  // Draws `frame` with the display `osd` at opacity `osd_alpha` (0: none), and with `xray`
  // (when not null) beside it.
  void Draw(const hw::Frame& frame, Osd& osd, int osd_alpha, xray::Xray* xray = nullptr);
  // Where the picture and the x-ray panel were drawn last, in the window's pixels (the
  // panel empty when the view is off).
  const SDL_Rect& PictureRect() const { return drawn_area_; }
  const SDL_Rect& PanelRect() const { return drawn_panel_; }
  // The window changed (resized, exposed, full screen): the next picture is drawn whole.
  void Invalidate() { whole_ = true; }

 private:
  void DrawWithRenderer(const hw::Frame& frame, Osd& osd, int osd_alpha, xray::Xray* xray);
  void DrawOnSurface(const hw::Frame& frame, Osd& osd, int osd_alpha, xray::Xray* xray);
  // The panel's picture for the layout (and the memory's), drawn again where changed.
  xray::PanelImage PanelPicture(xray::Xray& xray, const XrayLayout& layout);
  // Copies rows [first, last) of `image`, columns [left, right), to `to` on the window's
  // surface; the rectangle copied, in the window.
  SDL_Rect CopyToSurface(SDL_Surface* surface, const xray::PanelImage& image, const SDL_Rect& to,
                         int first, int last, int left = 0, int right = INT_MAX);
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
  // The x-ray view as drawn last: whether it was, its panel's and memory's versions, and
  // the renderer's textures of them.
  bool xray_drawn_ = false;
  uint64_t panel_version_ = 0, memory_version_ = 0;
  SDL_Texture* panel_texture_ = nullptr;
  SDL_Texture* memory_texture_ = nullptr;
  int panel_texture_w_ = 0, panel_texture_h_ = 0, memory_texture_w_ = 0, memory_texture_h_ = 0;
  SDL_Rect drawn_area_{}, drawn_panel_{};
  // While the show plays the panel is drawn again at most 25 times a second and the video
  // memory's picture 6 times; `due_ns` is when the next may be, `period_ns` apart.
  static bool Due(int64_t& due_ns, int64_t period_ns, bool whole, const hw::Frame& frame);
  int64_t memory_due_ns_ = 0, panel_due_ns_ = 0;
  static constexpr int64_t kMemoryPeriodNs = 160'000'000, kPanelPeriodNs = 40'000'000;
};

}  // namespace host
