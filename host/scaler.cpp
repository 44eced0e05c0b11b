#include "host/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/vector_clones.h"

namespace host {

namespace {

inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t rb = (((a & 0xFF00FF) * v + (b & 0xFF00FF) * w) >> 8) & 0xFF00FF;
  const uint32_t g = (((a & 0x00FF00) * v + (b & 0x00FF00) * w) >> 8) & 0x00FF00;
  return rb | g;
}

// Two rows blended byte by byte: the compiler turns this into vector code.
VORTALO_VECTOR_CLONES
void BlendRows(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict d,
               size_t bytes, uint32_t w) {
  const uint32_t v = 256 - w;
  for (size_t i = 0; i < bytes; ++i) d[i] = static_cast<uint8_t>((a[i] * v + b[i] * w) >> 8);
}

// Each source pixel `k` times across; the common factors get loops the compiler unrolls.
template <int K>
inline __attribute__((always_inline)) void RepeatFixed(const uint32_t* __restrict s,
                                                       uint32_t* __restrict r, int sw) {
  for (int x = 0; x < sw; ++x) {
    for (int i = 0; i < K; ++i) r[x * K + i] = s[x];
  }
}

VORTALO_VECTOR_CLONES
void Repeat(const uint32_t* __restrict s, uint32_t* __restrict r, int sw, int k) {
  switch (k) {
    case 1:
      std::memcpy(r, s, sizeof(uint32_t) * sw);
      return;
    case 2:
      RepeatFixed<2>(s, r, sw);
      return;
    case 3:
      RepeatFixed<3>(s, r, sw);
      return;
    case 4:
      RepeatFixed<4>(s, r, sw);
      return;
    default:
      for (int x = 0; x < sw; ++x) {
        for (int i = 0; i < k; ++i) r[x * k + i] = s[x];
      }
  }
}

}  // namespace

void CrispScaler::MakeTaps(std::vector<Tap>& taps, int from, int to) {
  // Enlarge by k with nearest pixels to at least the target, then reduce linearly.
  const int k = std::max(1, (to + from - 1) / from);
  const double big = static_cast<double>(from) * k;
  taps.resize(static_cast<size_t>(to));
  for (int i = 0; i < to; ++i) {
    const double p = (i + 0.5) * big / to - 0.5;
    const double p0 = std::floor(p);
    const int a = std::clamp(static_cast<int>(p0), 0, static_cast<int>(big) - 1);
    const int b = std::clamp(static_cast<int>(p0) + 1, 0, static_cast<int>(big) - 1);
    const int sa = a / k, sb = b / k;
    taps[i].first = sa;
    taps[i].second = sb;
    taps[i].weight = sa == sb ? 0 : static_cast<uint32_t>(std::lround((p - p0) * 256));
  }
}

CrispScaler::Rows CrispScaler::Scale(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw,
                                     int dh, int dst_pitch, const std::vector<bool>* changed) {
  // A new geometry invalidates the rows kept from the last call.
  if (sw != sw_ || dw != dw_ || sh != sh_ || dh != dh_) changed = nullptr;
  auto is_changed = [&](int row) { return !changed || (*changed)[static_cast<size_t>(row)]; };
  if (sw != sw_ || dw != dw_) {
    MakeTaps(xtaps_, sw, dw);
    sw_ = sw;
    dw_ = dw;
  }
  if (sh != sh_ || dh != dh_) {
    MakeTaps(ytaps_, sh, dh);
    sh_ = sh;
    dh_ = dh;
  }
  // Every target row is made from one or two neighbouring rows at `width`: the source rows
  // themselves when the enlargement across is a whole number k (each pixel then repeats k
  // times, and a row blended before it is repeated is the same, byte for byte, as one
  // blended after: k times less work), else the source rows scaled across into rows_.
  const int k = dw / sw;
  const bool repeat = k * sw == dw;
  const int width = repeat ? sw : dw;
  if (!repeat) {
    rows_.resize(static_cast<size_t>(sh) * dw);
    for (int y = 0; y < sh; ++y) {
      if (!is_changed(y)) continue;
      const uint32_t* s = src + static_cast<size_t>(y) * sw;
      uint32_t* r = rows_.data() + static_cast<size_t>(y) * dw;
      for (int x = 0; x < dw; ++x) {
        const Tap& t = xtaps_[x];
        r[x] = t.weight ? Blend(s[t.first], s[t.second], t.weight) : s[t.first];
      }
    }
  }
  const uint32_t* rows = repeat ? src : rows_.data();
  if (repeat) mixed_.resize(static_cast<size_t>(sw));
  Rows written{dh, 0};
  for (int y = 0; y < dh; ++y) {
    const Tap& t = ytaps_[y];
    if (!is_changed(t.first) && !is_changed(t.second)) continue;
    written.first = std::min(written.first, y);
    written.last = y + 1;
    uint32_t* d = dst + static_cast<size_t>(y) * dst_pitch;
    const uint32_t* a = rows + static_cast<size_t>(t.first) * width;
    if (t.weight) {
      // Blended straight into the target, or at the source's width before repeating.
      uint32_t* m = repeat ? mixed_.data() : d;
      BlendRows(reinterpret_cast<const uint8_t*>(a),
                reinterpret_cast<const uint8_t*>(rows + static_cast<size_t>(t.second) * width),
                reinterpret_cast<uint8_t*>(m), sizeof(uint32_t) * width, t.weight);
      a = m;
    }
    if (repeat) {
      Repeat(a, d, sw, k);
    } else if (a != d) {
      std::memcpy(d, a, sizeof(uint32_t) * dw);
    }
  }
  if (written.last == 0) written.first = 0;
  return written;
}

}  // namespace host
