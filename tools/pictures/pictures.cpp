// vortalo_pictures: renders the three title pictures, packs them and writes them as C++.
//
//   vortalo_pictures <pictures.txt> <output folder> <preview folder>
//
// The layout, words, fonts and colours come from the readable source file; the letters are
// outlines of a font rendered through FreeType at four times the screen resolution, then
// shaded here (bevels from a distance transform, chrome from a reflected horizon, drop
// shadows, sparkles), brought down to 320x200 and reduced to an indexed palette. Everything
// is deterministic: the same source gives the same bytes on every build.
//
// Outputs: picture_data.h / picture_data.cpp with GroupLogoPicture, PresentsPicture,
// PresentsPalette, TitlePicture and TitlePalette, and PNG previews of the three pictures.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/png.h"
#include "tools/pictures/packer.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kScale = 4;  // rendering happens at 4x4 samples per screen pixel
constexpr int kBigWidth = kWidth * kScale;
constexpr int kBigHeight = kHeight * kScale;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "vortalo_pictures: %s\n", message.c_str());
  std::exit(1);
}

// ---------------------------------------------------------------------------------------
// The source file: "[section]" lines, then "key value value ..." lines; '#' starts a comment.

class Sources {
 public:
  explicit Sources(const std::string& path) : folder_(std::filesystem::path(path).parent_path()) {
    std::ifstream in(path);
    if (!in) Fail("cannot read " + path);
    std::string line, section;
    while (std::getline(in, line)) {
      if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
      std::istringstream words(line);
      std::string key;
      if (!(words >> key)) continue;
      if (key.front() == '[') {
        section = key.substr(1, key.size() - 2);
        continue;
      }
      std::vector<std::string>& values = entries_[section + "." + key];
      for (std::string word; words >> word;) values.push_back(word);
    }
  }

  const std::vector<std::string>& Values(const std::string& section, const std::string& key) const {
    auto it = entries_.find(section + "." + key);
    if (it == entries_.end()) Fail("missing " + key + " in [" + section + "]");
    return it->second;
  }
  bool Has(const std::string& section, const std::string& key) const {
    return entries_.count(section + "." + key) != 0;
  }
  std::string Text(const std::string& section, const std::string& key) const {
    return Values(section, key).at(0);
  }
  double Number(const std::string& section, const std::string& key, size_t i = 0) const {
    const auto& values = Values(section, key);
    if (i >= values.size()) Fail("too few values for " + key + " in [" + section + "]");
    return std::stod(values[i]);
  }
  // A path the file names, relative to the file's own folder unless it is absolute.
  std::string Path(const std::string& section, const std::string& key) const {
    return (folder_ / Text(section, key)).string();
  }

 private:
  std::filesystem::path folder_;
  std::map<std::string, std::vector<std::string>> entries_;
};

// ---------------------------------------------------------------------------------------
// Colours and gradients.

struct Rgb {
  double r = 0, g = 0, b = 0;
};
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator*(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Rgb Mix(Rgb a, Rgb b, double t) { return a * (1 - t) + b * t; }

// Stops of (position 0..1, red, green, blue 0..255).
struct Gradient {
  std::vector<std::pair<double, Rgb>> stops;

  Rgb At(double t) const {
    if (t <= stops.front().first) return stops.front().second;
    for (size_t i = 1; i < stops.size(); ++i) {
      if (t <= stops[i].first) {
        const double span = stops[i].first - stops[i - 1].first;
        const double u = span > 0 ? (t - stops[i - 1].first) / span : 1.0;
        return Mix(stops[i - 1].second, stops[i].second, u);
      }
    }
    return stops.back().second;
  }
};

Gradient ReadGradient(const Sources& src, const std::string& section, const std::string& key) {
  const auto& v = src.Values(section, key);
  if (v.size() < 8 || v.size() % 4 != 0) Fail("gradient " + key + " needs groups of four");
  Gradient g;
  for (size_t i = 0; i < v.size(); i += 4) {
    g.stops.push_back(
        {std::stod(v[i]), {std::stod(v[i + 1]), std::stod(v[i + 2]), std::stod(v[i + 3])}});
  }
  return g;
}

Rgb ReadColour(const Sources& src, const std::string& section, const std::string& key) {
  return {src.Number(section, key, 0), src.Number(section, key, 1), src.Number(section, key, 2)};
}

// ---------------------------------------------------------------------------------------
// Sample planes at 4x resolution.

template <typename T>
struct Plane {
  int w = kBigWidth, h = kBigHeight;
  std::vector<T> v = std::vector<T>(static_cast<size_t>(kBigWidth) * kBigHeight);
  T& At(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
  T At(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
  T Clamped(int x, int y) const { return At(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); }
};
using Coverage = Plane<float>;

struct Box {
  double x0, y0, x1, y1;  // screen pixels
};

Box ReadBox(const Sources& src, const std::string& section, const std::string& key) {
  return {src.Number(section, key, 0), src.Number(section, key, 1), src.Number(section, key, 2),
          src.Number(section, key, 3)};
}

// Renders `text` so that its ink exactly fills `box` (stretched as needed), with `spacing`
// extra space between letters (a fraction of the letter height), `shear` as italic slant and
// `weight` making the strokes heavier (a fraction of the letter size).
Coverage RenderText(FT_Library library, const std::string& font, const std::string& text, Box box,
                    double spacing, double shear, double weight) {
  FT_Face face;
  if (FT_New_Face(library, font.c_str(), 0, &face) != 0) Fail("cannot open font " + font);

  struct Ink {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  };
  auto lay_out = [&](double cw, double ch, double ox, double oy, Coverage* out) {
    FT_Set_Char_Size(face, std::lround(cw * 64), std::lround(ch * 64), 72, 72);
    FT_Matrix slant = {0x10000, static_cast<FT_Fixed>(std::lround(shear * 0x10000)), 0, 0x10000};
    FT_Set_Transform(face, &slant, nullptr);
    Ink ink;
    double pen = 0;
    for (unsigned char c : text) {
      if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING) != 0) Fail("glyph");
      const FT_GlyphSlot g = face->glyph;
      if (weight > 0) {
        FT_Outline_EmboldenXY(&g->outline, std::lround(weight * cw * 64),
                              std::lround(weight * ch * 64));
      }
      if (FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL) != 0) Fail("glyph rendering");
      const FT_Bitmap& bm = g->bitmap;
      const double gx = std::floor(pen) + g->bitmap_left;
      const double gy = -g->bitmap_top;
      for (unsigned j = 0; j < bm.rows; ++j) {
        for (unsigned i = 0; i < bm.width; ++i) {
          const uint8_t a = bm.buffer[j * bm.pitch + i];
          if (a == 0) continue;
          const double x = gx + i, y = gy + j;
          ink = {std::min(ink.x0, x), std::min(ink.y0, y), std::max(ink.x1, x + 1),
                 std::max(ink.y1, y + 1)};
          if (out) {
            const int px = static_cast<int>(std::lround(ox + x));
            const int py = static_cast<int>(std::lround(oy + y));
            if (px >= 0 && py >= 0 && px < out->w && py < out->h) {
              out->At(px, py) = std::max(out->At(px, py), a / 255.0f);
            }
          }
        }
      }
      pen += g->advance.x / 64.0 + spacing * ch;
    }
    return ink;
  };

  const double nominal = 200;
  const Ink first = lay_out(nominal, nominal, 0, 0, nullptr);
  const double want_w = (box.x1 - box.x0) * kScale, want_h = (box.y1 - box.y0) * kScale;
  double cw = nominal * want_w / (first.x1 - first.x0);
  double ch = nominal * want_h / (first.y1 - first.y0);
  // One correction step: hinting is off, so ink scales almost linearly with the size.
  const Ink second = lay_out(cw, ch, 0, 0, nullptr);
  cw *= want_w / (second.x1 - second.x0);
  ch *= want_h / (second.y1 - second.y0);
  const Ink last = lay_out(cw, ch, 0, 0, nullptr);
  Coverage out;
  lay_out(cw, ch, box.x0 * kScale - last.x0, box.y0 * kScale - last.y0, &out);
  FT_Done_Face(face);
  return out;
}

// Euclidean distance (in samples) from every sample where `inside` holds to the nearest one
// where it does not; 0 outside. Felzenszwalb and Huttenlocher's two-pass lower envelope.
void Distance1d(const std::vector<double>& f, std::vector<double>& d, int n) {
  std::vector<int> v(n);
  std::vector<double> z(n + 1);
  int k = 0;
  v[0] = 0;
  z[0] = -1e20;
  z[1] = 1e20;
  for (int q = 1; q < n; ++q) {
    double s;
    while (true) {
      s = ((f[q] + q * q) - (f[v[k]] + v[k] * v[k])) / (2.0 * q - 2.0 * v[k]);
      if (s > z[k] || k == 0) break;
      --k;
    }
    if (s <= z[k]) {  // k == 0 and the new parabola is lower everywhere
      v[0] = q;
      z[0] = -1e20;
      z[1] = 1e20;
      continue;
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = 1e20;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    d[q] = (q - v[k]) * (q - v[k]) + f[v[k]];
  }
}

Coverage DistanceInside(const Coverage& shape, float threshold = 0.5f) {
  const int w = shape.w, h = shape.h;
  const double inf = 1e12;
  std::vector<double> grid(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < grid.size(); ++i) grid[i] = shape.v[i] >= threshold ? inf : 0;
  std::vector<double> f(std::max(w, h)), d(std::max(w, h));
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) f[y] = grid[static_cast<size_t>(y) * w + x];
    Distance1d(f, d, h);
    for (int y = 0; y < h; ++y) grid[static_cast<size_t>(y) * w + x] = d[y];
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) f[x] = grid[static_cast<size_t>(y) * w + x];
    Distance1d(f, d, w);
    for (int x = 0; x < w; ++x) grid[static_cast<size_t>(y) * w + x] = d[x];
  }
  Coverage out;
  for (size_t i = 0; i < grid.size(); ++i) out.v[i] = static_cast<float>(std::sqrt(grid[i]));
  return out;
}

Coverage Inverted(const Coverage& c) {
  Coverage out;
  for (size_t i = 0; i < c.v.size(); ++i) out.v[i] = 1.0f - c.v[i];
  return out;
}

Coverage Shifted(const Coverage& c, int dx, int dy) {
  Coverage out;
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x) {
      const int sx = x - dx, sy = y - dy;
      if (sx >= 0 && sy >= 0 && sx < c.w && sy < c.h) out.At(x, y) = c.At(sx, sy);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Shading.

struct Vec3 {
  double x, y, z;
};
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalized(Vec3 a) {
  const double l = std::sqrt(Dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}

// Light from the upper left, in front of the screen (y grows downwards).
const Vec3 kLight = Normalized({-0.8, -1.0, 1.1});

// Surface normals of a chiselled bevel: the height rises linearly over `width` screen
// pixels from the outline, then the face is flat.
Plane<Vec3> BevelNormals(const Coverage& shape, double width) {
  const Coverage inside = DistanceInside(shape);
  const double w = width * kScale;
  Coverage height;
  for (size_t i = 0; i < inside.v.size(); ++i) {
    height.v[i] = static_cast<float>(std::min<double>(inside.v[i], w));
  }
  Plane<Vec3> normals;
  for (int y = 0; y < shape.h; ++y) {
    for (int x = 0; x < shape.w; ++x) {
      const double gx = (height.Clamped(x + 1, y) - height.Clamped(x - 1, y)) / 2;
      const double gy = (height.Clamped(x, y + 1) - height.Clamped(x, y - 1)) / 2;
      normals.At(x, y) = Normalized({-gx, -gy, 1});
    }
  }
  return normals;
}

// Polished metal: the reflected ray picks a colour from a horizon gradient placed over the
// lettering's height; facets turned to the light are brighter, with a white glint.
Rgb Metal(const Gradient& env, double v, Vec3 n, double glint_power) {
  const Vec3 r = {2 * n.z * n.x, 2 * n.z * n.y, 2 * n.z * n.z - 1};
  const double u = std::clamp(v + r.y * 0.55 + r.x * 0.12, 0.0, 1.0);
  Rgb c = env.At(u);
  const double diffuse = std::max(0.0, Dot(n, kLight)) / kLight.z;
  c = c * (0.30 + 0.70 * diffuse);
  const double glint = std::pow(std::max(0.0, Dot(r, kLight)), glint_power);
  return c + Rgb{255, 255, 255} * (glint * 0.9);
}

// A true-colour picture at 4x resolution, brought down by averaging.
struct BigImage {
  Plane<Rgb> px;

  // Lays `colour` over the picture with `alpha` coverage.
  void Over(int x, int y, Rgb colour, double alpha) {
    if (alpha <= 0) return;
    Rgb& p = px.At(x, y);
    p = Mix(p, colour, std::min(alpha, 1.0));
  }

  std::vector<Rgb> Reduced() const {
    std::vector<Rgb> out(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        Rgb sum;
        for (int j = 0; j < kScale; ++j) {
          for (int i = 0; i < kScale; ++i) sum = sum + px.At(x * kScale + i, y * kScale + j);
        }
        out[y * kWidth + x] = sum * (1.0 / (kScale * kScale));
      }
    }
    return out;
  }
};

// A thin dark rim just outside a shape, then the shape itself shaded by `shade`.
template <typename Shade>
void PaintShape(BigImage& image, const Coverage& shape, double rim_width, Rgb rim, Shade shade) {
  if (rim_width > 0) {
    const Coverage outside = DistanceInside(Inverted(shape));
    const double w = rim_width * kScale;
    for (int y = 0; y < shape.h; ++y) {
      for (int x = 0; x < shape.w; ++x) {
        const double d = outside.At(x, y);
        if (d > 0 && d < w + 1) image.Over(x, y, rim, std::min(1.0, w + 1 - d));
      }
    }
  }
  for (int y = 0; y < shape.h; ++y) {
    for (int x = 0; x < shape.w; ++x) {
      const float a = shape.At(x, y);
      if (a > 0) image.Over(x, y, shade(x, y), a);
    }
  }
}

void PaintShadow(BigImage& image, const Coverage& shape, int dx, int dy, Rgb colour) {
  const Coverage shadow = Shifted(shape, dx * kScale, dy * kScale);
  for (size_t i = 0; i < shadow.v.size(); ++i) {
    if (shadow.v[i] > 0) {
      Rgb& p = image.px.v[i];
      p = Mix(p, colour, shadow.v[i]);
    }
  }
}

// A four-pointed star of light, added to the picture.
void PaintSparkle(BigImage& image, double cx, double cy, double size) {
  const double x0 = cx * kScale, y0 = cy * kScale, s = size * kScale;
  for (int y = std::max(0, static_cast<int>(y0 - s)); y < std::min(kBigHeight, int(y0 + s)); ++y) {
    for (int x = std::max(0, static_cast<int>(x0 - s)); x < std::min(kBigWidth, int(x0 + s)); ++x) {
      const double dx = std::abs(x - x0) / s, dy = std::abs(y - y0) / s;
      const double ray = std::max(std::exp(-dy * 40) * (1 - dx), std::exp(-dx * 40) * (1 - dy));
      const double core = std::exp(-(dx * dx + dy * dy) * 60);
      const double k = std::clamp(std::max(ray, 0.0) + core, 0.0, 1.0);
      Rgb& p = image.px.At(x, y);
      p = Mix(p, Rgb{255, 255, 255}, k);
    }
  }
}

// A fixed scatter of small stars in the black around the lettering.
void PaintStars(BigImage& image, int count, uint32_t seed, const Coverage& keep_out) {
  uint32_t s = seed;
  auto next = [&s](uint32_t n) {
    s = s * 1664525u + 1013904223u;
    return static_cast<uint32_t>((static_cast<uint64_t>(s) * n) >> 32);
  };
  for (int i = 0; i < count; ++i) {
    const int x = static_cast<int>(next(kWidth)), y = static_cast<int>(next(kHeight));
    const double bright = 60 + next(140);
    const Rgb colour = Rgb{0.75, 0.82, 1.0} * bright;
    const int cx = x * kScale + 2, cy = y * kScale + 2;
    if (keep_out.Clamped(cx, cy) > 0) continue;
    for (int j = 0; j < kScale; ++j) {
      for (int k = 0; k < kScale; ++k) image.Over(x * kScale + k, y * kScale + j, colour, 1);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Palette reduction: median cut in 6-bit DAC space, refined by a few k-means passes.

struct Colour6 {
  int r, g, b;
  bool operator<(const Colour6& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
  bool operator==(const Colour6& o) const { return r == o.r && g == o.g && b == o.b; }
};

Colour6 To6(Rgb c) {
  auto q = [](double v) { return std::clamp(static_cast<int>(std::lround(v * 63 / 255)), 0, 63); };
  return {q(c.r), q(c.g), q(c.b)};
}

struct Indexed {
  std::vector<uint8_t> pixels;
  std::array<Colour6, 256> palette{};
};

// Black pixels become index 0; the rest share entries 1..colours.
Indexed Quantize(const std::vector<Rgb>& image, int colours) {
  std::map<Colour6, int> histogram;
  for (const Rgb& c : image) {
    const Colour6 q = To6(c);
    if (!(q == Colour6{0, 0, 0})) ++histogram[q];
  }
  struct Entry {
    Colour6 c;
    int count;
  };
  std::vector<Entry> all;
  for (auto& [c, n] : histogram) all.push_back({c, n});

  using Group = std::vector<Entry>;
  std::vector<Group> groups = {all};
  auto channel = [](const Colour6& c, int k) { return k == 0 ? c.r : k == 1 ? c.g : c.b; };
  while (static_cast<int>(groups.size()) < colours) {
    int best = -1, best_axis = 0;
    double best_score = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].size() < 2) continue;
      long total = 0;
      for (auto& e : groups[i]) total += e.count;
      for (int k = 0; k < 3; ++k) {
        int lo = 64, hi = -1;
        for (auto& e : groups[i]) {
          lo = std::min(lo, channel(e.c, k));
          hi = std::max(hi, channel(e.c, k));
        }
        // Green counts most for the eye, blue least.
        const double weight = k == 1 ? 1.2 : k == 0 ? 1.0 : 0.8;
        const double score = (hi - lo) * weight * std::sqrt(static_cast<double>(total));
        if (score > best_score) {
          best_score = score;
          best = static_cast<int>(i);
          best_axis = k;
        }
      }
    }
    if (best < 0) break;
    Group g = std::move(groups[best]);
    std::stable_sort(g.begin(), g.end(), [&](const Entry& a, const Entry& b) {
      return channel(a.c, best_axis) < channel(b.c, best_axis);
    });
    long total = 0, half = 0;
    for (auto& e : g) total += e.count;
    size_t cut = 0;
    while (cut + 1 < g.size() && half + g[cut].count <= total / 2) half += g[cut++].count;
    cut = std::max<size_t>(cut, 1);
    groups[best] = Group(g.begin(), g.begin() + cut);
    groups.push_back(Group(g.begin() + cut, g.end()));
  }

  std::vector<Rgb> centres;
  for (auto& g : groups) {
    Rgb sum;
    double n = 0;
    for (auto& e : g) {
      sum = sum + Rgb{double(e.c.r), double(e.c.g), double(e.c.b)} * e.count;
      n += e.count;
    }
    centres.push_back(sum * (1 / n));
  }
  auto nearest = [&](const Colour6& c) {
    int best = 0;
    double best_d = 1e18;
    for (size_t i = 0; i < centres.size(); ++i) {
      const double dr = c.r - centres[i].r, dg = c.g - centres[i].g, db = c.b - centres[i].b;
      const double d = dr * dr * 1.0 + dg * dg * 1.4 + db * db * 0.7;
      if (d < best_d) {
        best_d = d;
        best = static_cast<int>(i);
      }
    }
    return best;
  };
  for (int pass = 0; pass < 6; ++pass) {
    std::vector<Rgb> sums(centres.size());
    std::vector<double> counts(centres.size());
    for (auto& e : all) {
      const int i = nearest(e.c);
      sums[i] = sums[i] + Rgb{double(e.c.r), double(e.c.g), double(e.c.b)} * e.count;
      counts[i] += e.count;
    }
    for (size_t i = 0; i < centres.size(); ++i) {
      if (counts[i] > 0) centres[i] = sums[i] * (1 / counts[i]);
    }
  }

  Indexed out;
  // Darker colours first, so the palette reads as ramps.
  std::vector<int> order(centres.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  auto luma = [&](int i) { return centres[i].r * 3 + centres[i].g * 6 + centres[i].b; };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return luma(a) < luma(b); });
  std::vector<int> entry_of(centres.size());
  for (size_t k = 0; k < order.size(); ++k) {
    const Rgb& c = centres[order[k]];
    out.palette[k + 1] = {static_cast<int>(std::lround(c.r)), static_cast<int>(std::lround(c.g)),
                          static_cast<int>(std::lround(c.b))};
    entry_of[order[k]] = static_cast<int>(k + 1);
  }
  std::map<Colour6, uint8_t> lookup;
  for (auto& e : all) lookup[e.c] = static_cast<uint8_t>(entry_of[nearest(e.c)]);
  for (const Rgb& c : image) {
    const Colour6 q = To6(c);
    out.pixels.push_back(q == Colour6{0, 0, 0} ? 0 : lookup[q]);
  }
  return out;
}

// The brightest entry is raised so that its largest component is exactly 63: the glints
// are meant to be pure white.
void LiftBrightest(Indexed& picture) {
  int brightest = 0, best = -1;
  for (int i = 0; i < 256; ++i) {
    const Colour6& c = picture.palette[i];
    const int m = std::max({c.r, c.g, c.b});
    if (m > best) {
      best = m;
      brightest = i;
    }
  }
  if (best <= 0) Fail("the title picture is black");
  Colour6& c = picture.palette[brightest];
  const double k = 63.0 / best;
  c = {std::min(63, int(std::lround(c.r * k))), std::min(63, int(std::lround(c.g * k))),
       std::min(63, int(std::lround(c.b * k)))};
}

// ---------------------------------------------------------------------------------------
// The three pictures.

std::string FontPath(const Sources& src, const std::string& section, const std::string& key) {
  return src.Path("fonts", "folder") + "/" + src.Text(section, key);
}

Coverage SectionText(FT_Library ft, const Sources& src, const std::string& section,
                     const std::string& prefix) {
  auto optional = [&](const std::string& key) {
    return src.Has(section, prefix + key) ? src.Number(section, prefix + key) : 0.0;
  };
  return RenderText(ft, FontPath(src, section, prefix + "_font"),
                    src.Text(section, prefix + "_text"), ReadBox(src, section, prefix + "_box"),
                    src.Number(section, prefix + "_spacing"), optional("_slant"),
                    optional("_weight"));
}

// Four values only: 3 background, 4 the large lettering, 2 the front lettering, 1 where the
// front lettering covers the large one. The show's palette fades reveal the layers by index.
std::vector<uint8_t> MakeLogo(FT_Library ft, const Sources& src) {
  const Coverage large = SectionText(ft, src, "logo", "large");
  const Coverage front = SectionText(ft, src, "logo", "front");
  // The large letters carry an inline: a background line following the outline inside.
  const Coverage large_in = DistanceInside(large);
  const double inline_at = src.Number("logo", "inline", 0) * kScale;
  const double inline_width = src.Number("logo", "inline", 1) * kScale;
  // The front letters are drawn as an outline of the given stroke, hollow inside.
  const Coverage front_in = DistanceInside(front);
  const double stroke = src.Number("logo", "front_stroke") * kScale;

  // Horizontal cuts through the lower part of the large letters (top row, rows).
  const auto& cut_values = src.Values("logo", "large_cuts");
  std::vector<bool> cut_row(kBigHeight);
  for (size_t i = 0; i + 1 < cut_values.size(); i += 2) {
    const int top = std::stoi(cut_values[i]) * kScale;
    const int rows = std::stoi(cut_values[i + 1]) * kScale;
    for (int y = top; y < top + rows && y < kBigHeight; ++y) cut_row[y] = true;
  }

  Coverage large_mask, front_mask;
  for (size_t i = 0; i < large.v.size(); ++i) {
    const double d = large_in.v[i];
    const bool cut = cut_row[i / kBigWidth] || (d > inline_at && d <= inline_at + inline_width);
    large_mask.v[i] = d > 0 && !cut ? 1.0f : 0.0f;
    front_mask.v[i] = front_in.v[i] > 0 && front_in.v[i] <= stroke ? 1.0f : 0.0f;
  }
  std::vector<uint8_t> pixels(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double l = 0, f = 0;
      for (int j = 0; j < kScale; ++j) {
        for (int i = 0; i < kScale; ++i) {
          l += large_mask.At(x * kScale + i, y * kScale + j);
          f += front_mask.At(x * kScale + i, y * kScale + j);
        }
      }
      const bool in_large = l >= kScale * kScale / 2, in_front = f >= kScale * kScale / 2;
      pixels[y * kWidth + x] = in_large && in_front ? 1 : in_large ? 4 : in_front ? 2 : 3;
    }
  }
  return pixels;
}

// Shades lettering as polished metal over its own box.
void PaintMetalLettering(BigImage& image, const Coverage& shape, const Box& box,
                         const Gradient& env, double bevel, double glint, double rim,
                         Rgb rim_colour) {
  const Plane<Vec3> normals = BevelNormals(shape, bevel);
  const double top = box.y0 * kScale, height = (box.y1 - box.y0) * kScale;
  PaintShape(image, shape, rim, rim_colour,
             [&](int x, int y) { return Metal(env, (y - top) / height, normals.At(x, y), glint); });
}

Indexed MakePresents(FT_Library ft, const Sources& src) {
  const std::string s = "presents";
  BigImage image;

  // Thin rails across the screen above and below the banner, brightest in the middle.
  const Gradient rail = ReadGradient(src, s, "rail_colours");
  for (int r = 0; r < 2; ++r) {
    const double ry = src.Number(s, "rails", r) * kScale;
    for (int y = static_cast<int>(ry); y < ry + kScale; ++y) {
      for (int x = 0; x < kBigWidth; ++x) {
        const double t = 1 - std::abs(x - kBigWidth / 2.0) / (kBigWidth / 2.0);
        image.Over(x, y, rail.At(t), 1);
      }
    }
  }

  // The banner: a gradient field inside a bevelled metal frame.
  const Box banner = ReadBox(src, s, "banner");
  const double frame = src.Number(s, "frame_width") * kScale;
  const Gradient field = ReadGradient(src, s, "field_colours");
  Coverage frame_shape, field_shape;
  for (int y = 0; y < kBigHeight; ++y) {
    for (int x = 0; x < kBigWidth; ++x) {
      const double fx = x + 0.5, fy = y + 0.5;
      const bool in_outer = fx >= banner.x0 * kScale && fx < banner.x1 * kScale &&
                            fy >= banner.y0 * kScale && fy < banner.y1 * kScale;
      const bool in_inner = fx >= banner.x0 * kScale + frame && fx < banner.x1 * kScale - frame &&
                            fy >= banner.y0 * kScale + frame && fy < banner.y1 * kScale - frame;
      frame_shape.At(x, y) = in_outer && !in_inner ? 1.0f : 0.0f;
      field_shape.At(x, y) = in_inner ? 1.0f : 0.0f;
    }
  }
  const double field_top = banner.y0 * kScale + frame;
  const double field_height = (banner.y1 - banner.y0) * kScale - 2 * frame;
  const int stripe = static_cast<int>(src.Number(s, "field_stripes") * kScale);
  for (int y = 0; y < kBigHeight; ++y) {
    for (int x = 0; x < kBigWidth; ++x) {
      if (field_shape.At(x, y) == 0) continue;
      Rgb c = field.At((y - field_top) / field_height);
      // Darker scan lines across the field, as on a monitor.
      if ((y - static_cast<int>(field_top)) % stripe >= stripe - kScale) c = c * 0.72;
      image.Over(x, y, c, 1);
    }
  }
  PaintMetalLettering(image, frame_shape, banner, ReadGradient(src, s, "frame_colours"),
                      src.Number(s, "frame_bevel"), 24, 0, {});

  // The word, with a drop shadow onto the field.
  const Coverage word = SectionText(ft, src, s, "word");
  const Box word_box = ReadBox(src, s, "word_box");
  PaintShadow(image, word, static_cast<int>(src.Number(s, "shadow", 0)),
              static_cast<int>(src.Number(s, "shadow", 1)), ReadColour(src, s, "shadow_colour"));
  PaintMetalLettering(image, word, word_box, ReadGradient(src, s, "word_colours"),
                      src.Number(s, "word_bevel"), 30, src.Number(s, "word_rim"),
                      ReadColour(src, s, "word_rim_colour"));
  const auto& sparkles = src.Values(s, "sparkles");
  for (size_t i = 0; i + 2 < sparkles.size(); i += 3) {
    PaintSparkle(image, std::stod(sparkles[i]), std::stod(sparkles[i + 1]),
                 std::stod(sparkles[i + 2]));
  }
  return Quantize(image.Reduced(), static_cast<int>(src.Number(s, "colours")));
}

Indexed MakeTitle(FT_Library ft, const Sources& src) {
  const std::string s = "title";
  BigImage image;
  const Coverage name = SectionText(ft, src, s, "name");
  const Coverage demo = SectionText(ft, src, s, "demo");
  Coverage both;
  for (size_t i = 0; i < both.v.size(); ++i) both.v[i] = std::max(name.v[i], demo.v[i]);
  // Keep the stars clear of the lettering and its shadow.
  const Coverage near = DistanceInside(Inverted(both));
  Coverage keep_out;
  for (size_t i = 0; i < near.v.size(); ++i) keep_out.v[i] = near.v[i] < 8 * kScale ? 1.f : 0.f;
  PaintStars(image, static_cast<int>(src.Number(s, "stars", 0)),
             static_cast<uint32_t>(src.Number(s, "stars", 1)), keep_out);

  const Rgb shadow = ReadColour(src, s, "shadow_colour");
  const int sx = static_cast<int>(src.Number(s, "shadow", 0));
  const int sy = static_cast<int>(src.Number(s, "shadow", 1));
  PaintShadow(image, both, sx, sy, shadow);
  PaintMetalLettering(image, name, ReadBox(src, s, "name_box"),
                      ReadGradient(src, s, "name_colours"), src.Number(s, "name_bevel"), 40,
                      src.Number(s, "rim"), ReadColour(src, s, "rim_colour"));
  PaintMetalLettering(image, demo, ReadBox(src, s, "demo_box"),
                      ReadGradient(src, s, "demo_colours"), src.Number(s, "demo_bevel"), 40,
                      src.Number(s, "rim"), ReadColour(src, s, "rim_colour"));
  const auto& sparkles = src.Values(s, "sparkles");
  for (size_t i = 0; i + 2 < sparkles.size(); i += 3) {
    PaintSparkle(image, std::stod(sparkles[i]), std::stod(sparkles[i + 1]),
                 std::stod(sparkles[i + 2]));
  }
  Indexed out = Quantize(image.Reduced(), static_cast<int>(src.Number(s, "colours")));
  LiftBrightest(out);
  return out;
}

// ---------------------------------------------------------------------------------------
// Output.

// The show's decoder, to prove every stream before it is written.
std::vector<uint8_t> Unpack(const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> out;
  for (size_t p = 0; p < stream.size();) {
    const uint8_t b = stream[p];
    if ((b & kPackRunFlag) == kPackRunFlag) {
      out.insert(out.end(), b & kPackMaxRun, stream.at(p + 1));
      p += 2;
    } else {
      out.push_back(b);
      p += 1;
    }
  }
  return out;
}

std::vector<uint8_t> PackChecked(const std::string& name, const std::vector<uint8_t>& pixels,
                                 int extra_zeros) {
  std::vector<uint8_t> packed = PackPixels(pixels, kWidth, extra_zeros);
  std::vector<uint8_t> expected = pixels;
  expected.insert(expected.end(), extra_zeros, 0);
  expected.push_back(kPackMarker);
  if (Unpack(packed) != expected) Fail(name + ": the packed stream does not unpack");
  return packed;
}

std::array<uint8_t, 768> StoredPalette(const std::array<Colour6, 256>& palette) {
  std::array<uint8_t, 768> out{};
  // 8-bit components whose top six bits are the DAC value.
  for (int i = 0; i < 256; ++i) {
    out[3 * i] = png::Widen6(palette[i].r);
    out[3 * i + 1] = png::Widen6(palette[i].g);
    out[3 * i + 2] = png::Widen6(palette[i].b);
  }
  return out;
}

void WriteArray(std::ostream& out, const std::string& name, const uint8_t* data, size_t n) {
  out << "const uint8_t " << name << "[" << n << "] = {";
  char hex[8];
  for (size_t i = 0; i < n; ++i) {
    if (i % 16 == 0) out << "\n   ";
    std::snprintf(hex, sizeof hex, " 0x%02X,", data[i]);
    out << hex;
  }
  out << "\n};\n\n";
}

// A preview at the shape the screen shows it: every pixel two scan lines high and two wide.
void WritePreview(const std::string& path, const std::vector<uint8_t>& pixels,
                  const std::array<Colour6, 256>& palette) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * 2 * kHeight * 2 * 3);
  uint8_t* out = rgb.data();
  for (int y = 0; y < kHeight * 2; ++y) {
    for (int x = 0; x < kWidth * 2; ++x) {
      const Colour6& c = palette[pixels[(y / 2) * kWidth + x / 2]];
      *out++ = png::Widen6(c.r);
      *out++ = png::Widen6(c.g);
      *out++ = png::Widen6(c.b);
    }
  }
  std::string error;
  if (!png::WriteRgb(path, kWidth * 2, kHeight * 2, rgb.data(), &error)) Fail(error);
}

int DistinctValues(const std::vector<uint8_t>& pixels) {
  std::array<bool, 256> seen{};
  for (uint8_t p : pixels) seen[p] = true;
  return static_cast<int>(std::count(seen.begin(), seen.end(), true));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Fail("usage: vortalo_pictures <pictures.txt> <output folder> <preview folder>");
  const Sources src(argv[1]);
  const std::string out_dir = argv[2], preview_dir = argv[3];

  FT_Library ft;
  if (FT_Init_FreeType(&ft) != 0) Fail("FreeType did not start");
  const std::vector<uint8_t> logo = MakeLogo(ft, src);
  const Indexed presents = MakePresents(ft, src);
  const Indexed title = MakeTitle(ft, src);
  FT_Done_FreeType(ft);

  const auto logo_packed = PackChecked("logo", logo, 0);
  const auto presents_packed = PackChecked("presents", presents.pixels, 0);
  const auto title_packed = PackChecked("title", title.pixels, 5);
  const auto presents_palette = StoredPalette(presents.palette);
  const auto title_palette = StoredPalette(title.palette);

  const int title_black = static_cast<int>(std::count(title.pixels.begin(), title.pixels.end(), 0));
  const int logo_background = static_cast<int>(std::count(logo.begin(), logo.end(), 3));
  std::printf("logo: %zu bytes, %d values, background %.0f%%\n", logo_packed.size(),
              DistinctValues(logo), 100.0 * logo_background / logo.size());
  std::printf("presents: %zu bytes, %d values\n", presents_packed.size(),
              DistinctValues(presents.pixels));
  std::printf("title: %zu bytes, %d values, black %.0f%%\n", title_packed.size(),
              DistinctValues(title.pixels), 100.0 * title_black / title.pixels.size());

  std::ofstream header(out_dir + "/picture_data.h");
  header << "// Made by vortalo_pictures from assets/pictures; do not edit.\n"
            "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\n"
         << "inline constexpr size_t kGroupLogoPictureLength = " << logo_packed.size() << ";\n"
         << "inline constexpr size_t kPresentsPictureLength = " << presents_packed.size() << ";\n"
         << "inline constexpr size_t kTitlePictureLength = " << title_packed.size() << ";\n\n"
         << "extern const uint8_t GroupLogoPicture[kGroupLogoPictureLength];\n"
         << "extern const uint8_t PresentsPicture[kPresentsPictureLength];\n"
         << "extern const uint8_t PresentsPalette[768];\n"
         << "extern const uint8_t TitlePicture[kTitlePictureLength];\n"
         << "extern const uint8_t TitlePalette[768];\n";
  std::ofstream source(out_dir + "/picture_data.cpp");
  source << "// Made by vortalo_pictures from assets/pictures; do not edit.\n"
            "#include \"title_pictures/picture_data.h\"\n\n";
  WriteArray(source, "GroupLogoPicture", logo_packed.data(), logo_packed.size());
  WriteArray(source, "PresentsPicture", presents_packed.data(), presents_packed.size());
  WriteArray(source, "PresentsPalette", presents_palette.data(), presents_palette.size());
  WriteArray(source, "TitlePicture", title_packed.data(), title_packed.size());
  WriteArray(source, "TitlePalette", title_palette.data(), title_palette.size());
  if (!header || !source) Fail("cannot write into " + out_dir);

  // The logo's preview shows its layers in colour: background, large, front, overlap.
  std::array<Colour6, 256> layers{};
  layers[1] = {63, 56, 20};
  layers[2] = {63, 30, 8};
  layers[3] = {4, 6, 18};
  layers[4] = {40, 44, 52};
  WritePreview(preview_dir + "/title_logo_layers.png", logo, layers);
  WritePreview(preview_dir + "/title_presents.png", presents.pixels, presents.palette);
  WritePreview(preview_dir + "/title_title.png", title.pixels, title.palette);
  return 0;
}
