#include "host/sdl_draw.h"

#include <algorithm>
#include <cstring>

#include "host/sdl_display.h"

namespace host {

namespace {

bool SameRect(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

}  // namespace

PictureDrawer::~PictureDrawer() {
  if (osd_texture_) SDL_DestroyTexture(osd_texture_);
  if (big_) SDL_DestroyTexture(big_);
  if (texture_) SDL_DestroyTexture(texture_);
}

void PictureDrawer::Draw(const hw::Frame& frame, Osd& osd, int osd_alpha) {
  if (renderer_) {
    DrawWithRenderer(frame, osd, osd_alpha);
  } else {
    DrawOnSurface(frame, osd, osd_alpha);
  }
}

SDL_Rect PictureDrawer::OsdRect(const SDL_Rect& area, const Osd::Image& image) const {
  const int m = Osd::Margin(Osd::ScaleFor(area.h));
  SDL_Rect r{area.x + m, area.y + m, std::min(image.width, area.w - 2 * m),
             std::min(image.height, area.h - 2 * m)};
  if (r.w <= 0 || r.h <= 0) return SDL_Rect{};
  return r;
}

// The picture goes up as a texture; the graphics card enlarges it by whole numbers with
// nearest pixels into a target texture, which is then drawn smoothly to the window.
void PictureDrawer::DrawWithRenderer(const hw::Frame& frame, Osd& osd, int osd_alpha) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  const SDL_Rect area = Fit43(w, h);
  if (!texture_ || frame.width != drawn_w_ || frame.height != drawn_h_) {
    if (texture_) SDL_DestroyTexture(texture_);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 frame.width, frame.height);
    if (!texture_) return;
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    whole_ = true;  // a new texture holds no picture yet
  }
  if (whole_ || (!frame.same_as_before && !frame.rows_same)) {
    SDL_UpdateTexture(texture_, nullptr, frame.pixels, frame.width * 4);
  } else if (!frame.same_as_before) {
    // Only the rows that changed go up.
    int first = frame.height, last = 0;
    for (int y = 0; y < frame.height; ++y) {
      if (frame.rows_same[y]) continue;
      first = std::min(first, y);
      last = y + 1;
    }
    if (last > first) {
      const SDL_Rect rows{0, first, frame.width, last - first};
      SDL_UpdateTexture(texture_, &rows, frame.pixels + static_cast<size_t>(first) * frame.width,
                        frame.width * 4);
    }
  }
  whole_ = false;
  drawn_w_ = frame.width;
  drawn_h_ = frame.height;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (area.w <= 0 || area.h <= 0) return;
  const int kx = (area.w + frame.width - 1) / frame.width;
  const int ky = (area.h + frame.height - 1) / frame.height;
  if (kx * frame.width == area.w && ky * frame.height == area.h) {
    SDL_RenderCopy(renderer_, texture_, nullptr, &area);
  } else {
    if (!big_ || big_w_ != kx * frame.width || big_h_ != ky * frame.height) {
      if (big_) SDL_DestroyTexture(big_);
      SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
      big_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                               kx * frame.width, ky * frame.height);
      if (!big_) return;
      SDL_SetTextureBlendMode(big_, SDL_BLENDMODE_NONE);
      big_w_ = kx * frame.width;
      big_h_ = ky * frame.height;
    }
    SDL_SetRenderTarget(renderer_, big_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, big_, nullptr, &area);
  }
  if (osd_alpha <= 0) return;
  const Osd::Image image = osd.Picture(Osd::ScaleFor(area.h));
  if (!osd_texture_ || image.version != osd_texture_version_) {
    if (osd_texture_) SDL_DestroyTexture(osd_texture_);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    osd_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                     image.width, image.height);
    if (!osd_texture_) return;
    SDL_UpdateTexture(osd_texture_, nullptr, image.pixels, image.width * 4);
    SDL_SetTextureBlendMode(osd_texture_, SDL_BLENDMODE_BLEND);
    osd_texture_version_ = image.version;
  }
  const SDL_Rect to = OsdRect(area, image);
  const SDL_Rect from{0, 0, to.w, to.h};
  SDL_SetTextureAlphaMod(osd_texture_, static_cast<Uint8>(osd_alpha));
  if (to.w > 0) SDL_RenderCopy(renderer_, osd_texture_, &from, &to);
}

// The program's own scaler writes the rows that changed straight into the window's surface
// (or, for a surface of another pixel format, into a picture that is converted onto it),
// and only those rows are sent to the display. The display is blended over its place after
// the picture under it was kept, and that picture is put back before the next one.
void PictureDrawer::DrawOnSurface(const hw::Frame& frame, Osd& osd, int osd_alpha) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  const SDL_Rect area = surface ? Fit43(surface->w, surface->h) : SDL_Rect{};
  if (area.w <= 0 || area.h <= 0) {
    whole_ = true;  // drawn whole once it can be
    return;
  }
  const bool whole = whole_ || frame.width != drawn_w_ || frame.height != drawn_h_ ||
                     !SameRect(area, area_) || (!frame.same_as_before && !frame.rows_same);
  bool any = whole;
  if (!whole && !frame.same_as_before) {
    changed_.assign(static_cast<size_t>(frame.height), false);
    for (int y = 0; y < frame.height; ++y) {
      changed_[y] = !frame.rows_same[y];
      any = any || changed_[y];
    }
  }
  SDL_Rect osd_rect{};
  Osd::Image image;
  if (osd_alpha > 0) {
    image = osd.Picture(Osd::ScaleFor(area.h));
    osd_rect = OsdRect(area, image);
  }
  const bool osd_same =
      SameRect(osd_rect, osd_drawn_) &&
      (osd_rect.w == 0 || (image.version == osd_drawn_version_ && osd_alpha == osd_drawn_alpha_));
  if (!any && osd_same) return;  // the picture on the screen

  const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                      surface->format->format == SDL_PIXELFORMAT_XRGB8888 ||
                      surface->format->format == SDL_PIXELFORMAT_ARGB8888;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  uint32_t* target = nullptr;
  int pitch = 0;
  if (direct) {
    pitch = surface->pitch / 4;
    target = static_cast<uint32_t*>(surface->pixels) + static_cast<size_t>(area.y) * pitch + area.x;
  } else {
    scaled_.resize(static_cast<size_t>(area.w) * area.h);
    target = scaled_.data();
    pitch = area.w;
  }
  auto at = [&](const SDL_Rect& r) {
    return target + static_cast<size_t>(r.y - area.y) * pitch + (r.x - area.x);
  };
  SDL_Rect dirty[3];
  int dirty_count = 0;
  // The picture back where the display was: the scaler writes only the rows that changed.
  if (!whole && osd_drawn_.w > 0) {
    for (int y = 0; y < osd_drawn_.h; ++y) {
      std::memcpy(at(osd_drawn_) + static_cast<size_t>(y) * pitch,
                  &under_[static_cast<size_t>(y) * osd_drawn_.w], sizeof(uint32_t) * osd_drawn_.w);
    }
    dirty[dirty_count++] = osd_drawn_;
  }
  if (whole && (area.w != surface->w || area.h != surface->h)) SDL_FillRect(surface, nullptr, 0);
  if (any) {
    const CrispScaler::Rows rows =
        scaler_.Scale(frame.pixels, frame.width, frame.height, target, area.w, area.h, pitch,
                      whole ? nullptr : &changed_);
    if (rows.last > rows.first) {
      dirty[dirty_count++] = SDL_Rect{area.x, area.y + rows.first, area.w, rows.last - rows.first};
    }
  }
  if (osd_rect.w > 0) {
    under_.resize(static_cast<size_t>(osd_rect.w) * osd_rect.h);
    for (int y = 0; y < osd_rect.h; ++y) {
      std::memcpy(&under_[static_cast<size_t>(y) * osd_rect.w],
                  at(osd_rect) + static_cast<size_t>(y) * pitch, sizeof(uint32_t) * osd_rect.w);
    }
    BlendImage(image.pixels, image.width, osd_rect.w, osd_rect.h, osd_alpha, at(osd_rect), pitch);
    dirty[dirty_count++] = osd_rect;
  }
  osd_drawn_ = osd_rect;
  osd_drawn_version_ = image.version;
  osd_drawn_alpha_ = osd_alpha;
  if (!direct) {
    // Converted onto the surface: the whole area, or the rectangles drawn.
    const SDL_Rect all[1] = {area};
    const SDL_Rect* rects = whole ? all : dirty;
    for (int i = 0; i < (whole ? 1 : dirty_count); ++i) {
      const SDL_Rect& r = rects[i];
      SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_XRGB8888, at(r), pitch * 4,
                        surface->format->format,
                        static_cast<uint8_t*>(surface->pixels) + r.y * surface->pitch +
                            r.x * surface->format->BytesPerPixel,
                        surface->pitch);
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else if (dirty_count > 0) {
    SDL_UpdateWindowSurfaceRects(window_, dirty, dirty_count);
  }
  whole_ = false;
  drawn_w_ = frame.width;
  drawn_h_ = frame.height;
  area_ = area;
}

}  // namespace host
