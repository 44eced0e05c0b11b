// make_texture SOURCE OUT_DAT OUT_CPP PREVIEW_DIR
//
// Draws the rotozoomer's 256x256 texture from assets/texture/texture.txt and writes:
//   OUT_DAT   kvgraph1.dat: a 778-byte header (text, then zeros), then texels (0, 0) to
//             (254, 255), row by row, one palette index each; texel (255, 255) does not fit
//   OUT_CPP   RotozoomPalette (768 bytes, 6-bit) and RotozoomLastTexel
//   previews  texture.png (the tile), texture_tiled.png (2x2 tiles), texture_turned.png (the
//             tile turned and zoomed out as the effect shows it)
// The tile repeats seamlessly: every shape is drawn with wrap-around.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/png.h"

namespace {

constexpr int kSize = 256;
constexpr int kHeaderBytes = 778;

struct Ramp {
  int first = 0;
  int count = 0;
};

struct Vec {
  double x = 0, y = 0;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }

struct Source {
  std::vector<std::string> header;
  std::map<std::string, Ramp> ramps;
  std::array<std::array<uint8_t, 3>, 256> palette{};
  double scale_w = 32, scale_h = 16, scale_r = 19;
  double light[3] = {-0.5, -0.6, 0.6};
  Vec ring_centre;
  double ring_radius = 0, ring_half = 0;
  Vec quill[3];
  double quill_width = 0, quill_vane = 0;
  Vec shadow;
  std::vector<double> gem_angles;
  double gem_radius = 0;
  Vec text_at;
  int text_scale = 2;
  std::string text;
  std::map<char, std::vector<std::string>> glyphs;
};

bool Fail(const std::string& what) {
  std::fprintf(stderr, "make_texture: %s\n", what.c_str());
  return false;
}

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  std::string error;
  return png::WriteRgb(path, width, height, rgb.data(), &error) || Fail(error);
}

bool ReadSource(const std::string& path, Source& s) {
  std::ifstream in(path);
  if (!in) return Fail("cannot read " + path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string key;
    f >> key;
    if (key == "header") {
      s.header.push_back(line.size() > 7 ? line.substr(7) : "");
    } else if (key == "ramp") {
      std::string name;
      Ramp r;
      f >> name >> r.first >> r.count;
      if (r.first < 1 || r.count < 2 || r.first + r.count > 256) return Fail("bad ramp " + name);
      std::vector<std::pair<double, std::array<double, 3>>> keys;
      std::string k;
      while (f >> k) {
        double pos, c[3];
        if (std::sscanf(k.c_str(), "%lf:%lf,%lf,%lf", &pos, &c[0], &c[1], &c[2]) != 4) {
          return Fail("bad key " + k);
        }
        keys.push_back({pos, {c[0], c[1], c[2]}});
      }
      if (keys.size() < 2) return Fail("ramp " + name + " needs two keys");
      for (int i = 0; i < r.count; ++i) {
        const double t = static_cast<double>(i) / (r.count - 1);
        size_t j = 0;
        while (j + 2 < keys.size() && t > keys[j + 1].first) ++j;
        const double span = keys[j + 1].first - keys[j].first;
        const double a = std::clamp((t - keys[j].first) / span, 0.0, 1.0);
        for (int c = 0; c < 3; ++c) {
          const double v = keys[j].second[c] + a * (keys[j + 1].second[c] - keys[j].second[c]);
          s.palette[r.first + i][c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 63L));
        }
      }
      s.ramps[name] = r;
    } else if (key == "scales") {
      f >> s.scale_w >> s.scale_h >> s.scale_r;
    } else if (key == "light") {
      f >> s.light[0] >> s.light[1] >> s.light[2];
      const double n =
          std::sqrt(s.light[0] * s.light[0] + s.light[1] * s.light[1] + s.light[2] * s.light[2]);
      for (double& c : s.light) c /= n;
    } else if (key == "ring") {
      f >> s.ring_centre.x >> s.ring_centre.y >> s.ring_radius >> s.ring_half;
    } else if (key == "quill") {
      for (Vec& p : s.quill) f >> p.x >> p.y;
      f >> s.quill_width >> s.quill_vane;
    } else if (key == "gems") {
      f >> s.gem_radius;
      double a;
      while (f >> a) s.gem_angles.push_back(a);
    } else if (key == "shadow") {
      f >> s.shadow.x >> s.shadow.y;
    } else if (key == "text") {
      f >> s.text_at.x >> s.text_at.y >> s.text_scale >> s.text;
    } else if (key == "glyph") {
      std::string c;
      f >> c;
      std::vector<std::string> rows(7);
      for (auto& row : rows) {
        if (!std::getline(in, row) || row.size() != 5) return Fail("glyph " + c + " needs 7x5");
      }
      s.glyphs[c[0]] = rows;
    } else {
      return Fail("unknown line: " + line);
    }
  }
  for (const char* name : {"outline", "ground", "gold", "quill", "accent"}) {
    if (!s.ramps.count(name)) return Fail(std::string("missing ramp ") + name);
  }
  for (char c : s.text) {
    if (!s.glyphs.count(c)) return Fail(std::string("missing glyph ") + c);
  }
  return true;
}

// Shade 0..1 to an entry of a ramp.
uint8_t RampEntry(const Ramp& r, double shade) {
  const double t = std::clamp(shade, 0.0, 1.0);
  return static_cast<uint8_t>(r.first + std::lround(t * (r.count - 1)));
}

// Position wrapped into the tile's period around a reference, so shapes cross the edges.
Vec Nearest(Vec p, Vec ref) {
  auto wrap = [](double d) { return d - kSize * std::round(d / kSize); };
  return {ref.x + wrap(p.x - ref.x), ref.y + wrap(p.y - ref.y)};
}

// What a shape says about one point: inside (distance < 0) with a shade, or how far outside.
struct Hit {
  double distance = 1e9;
  uint8_t entry = 0;
};

class Emblem {
 public:
  explicit Emblem(const Source& s) : s_(s) {
    for (int i = 0; i <= kCurveSteps; ++i) {
      const double t = static_cast<double>(i) / kCurveSteps;
      const Vec a = s.quill[0] * ((1 - t) * (1 - t));
      const Vec b = s.quill[1] * (2 * t * (1 - t));
      const Vec c = s.quill[2] * (t * t);
      curve_.push_back(a + b + c);
    }
  }

  // Light from a surface normal (nx, ny, nz): diffuse and a tight highlight.
  double Light(double nx, double ny, double nz, double shine) const {
    const double* l = s_.light;
    const double d = std::max(0.0, nx * l[0] + ny * l[1] + nz * l[2]);
    // Reflection of the light about the normal, seen from straight above.
    const double rz = 2 * d * nz - l[2];
    const double spec = std::pow(std::max(0.0, rz), shine);
    return 0.12 + 0.62 * d + 0.45 * spec;
  }

  // The gold ring of the "Q", shaded as a round tube.
  Hit Ring(Vec p) const {
    p = Nearest(p, s_.ring_centre);
    const Vec d = p - s_.ring_centre;
    const double r = Length(d);
    const double across = (r - s_.ring_radius) / s_.ring_half;
    Hit h;
    h.distance = (std::abs(across) - 1) * s_.ring_half;
    if (h.distance >= 0) return h;
    const double nz = std::sqrt(1 - across * across);
    const double nx = d.x / r * across, ny = d.y / r * across;
    // A thin engraved groove along the middle of the tube.
    const double groove = std::abs(across) < 0.08 ? 0.55 : 1.0;
    h.entry = RampEntry(s_.ramps.at("gold"), Light(nx, ny, nz, 24) * groove);
    return h;
  }

  // Round red gems set into the ring.
  Hit Gem(Vec p) const {
    Hit h;
    for (double degrees : s_.gem_angles) {
      const double a = degrees * M_PI / 180;
      const Vec c = s_.ring_centre + Vec{std::cos(a), std::sin(a)} * s_.ring_radius;
      const Vec d = Nearest(p, c) - c;
      const double r = Length(d) / s_.gem_radius;
      const double distance = (r - 1) * s_.gem_radius;
      if (distance >= 0) {
        h.distance = std::min(h.distance, distance);
        continue;
      }
      const double nz = std::sqrt(1 - r * r);
      h.distance = distance;
      h.entry =
          RampEntry(s_.ramps.at("accent"), Light(d.x / s_.gem_radius, d.y / s_.gem_radius, nz, 30));
      return h;
    }
    return h;
  }

  // The quill: a curved shaft, a barbed vane with two notches, a bare nib at the end.
  Hit Quill(Vec p) const {
    p = Nearest(p, s_.quill[1]);
    double best = 1e9;
    int bi = 0;
    for (int i = 0; i <= kCurveSteps; ++i) {
      const double d = Length(p - curve_[i]);
      if (d < best) best = d, bi = i;
    }
    const double t = static_cast<double>(bi) / kCurveSteps;
    const Vec tangent = curve_[std::min(bi + 1, kCurveSteps)] - curve_[std::max(bi - 1, 0)];
    const Vec unit = tangent * (1 / Length(tangent));
    const Vec off = p - curve_[bi];
    const double side = unit.x * off.y - unit.y * off.x >= 0 ? 1 : -1;
    const double vane = s_.quill_vane;
    double width;
    if (t < vane) {
      width =
          s_.quill_width * std::pow(std::sin(M_PI * std::min(1.0, t / vane * 0.92 + 0.04)), 0.55);
      if (side < 0) width *= 0.78;  // the vane is wider on one side
      // Notches where barbs have parted.
      if (side > 0 && std::abs(t - 0.34) < 0.025) width *= 0.45;
      if (side < 0 && std::abs(t - 0.55) < 0.02) width *= 0.5;
    } else {
      width = 3.2 * (1 - (t - vane) / (1 - vane)) + 0.6;  // the nib tapers to a point
    }
    Hit h;
    h.distance = best - width;
    if (h.distance >= 0) return h;
    const double across = best / width;
    if (t >= vane) {
      // The nib: gold, lit along its length.
      h.entry = RampEntry(s_.ramps.at("gold"), 0.35 + 0.5 * (1 - across) + 0.2 * (side > 0));
    } else if (best < 1.4) {
      h.entry = RampEntry(s_.ramps.at("quill"), 0.95 - 0.25 * t);  // the shaft
    } else {
      // Barbs run slanted from the shaft towards the tip; the vane curves down to its edge.
      const double along = t * 150;
      const double barb = 0.5 + 0.5 * std::cos((along + best * 0.9) * 2 * M_PI / 4.5);
      const double tilt = across * 0.8 * side;
      const double nz = std::sqrt(1 - tilt * tilt * 0.8);
      const double lit = Light(-unit.y * tilt, unit.x * tilt, nz, 10);
      h.entry = RampEntry(s_.ramps.at("quill"),
                          0.18 + 0.55 * lit * (1 - 0.45 * across) + 0.22 * barb - 0.1 * t);
    }
    return h;
  }

  // The group's name in block letters with a chrome-like vertical gradient.
  Hit Text(Vec p) const {
    const int scale = s_.text_scale;
    const double w = s_.text.size() * 6.0 * scale;
    p = Nearest(p, s_.text_at + Vec{w / 2, 3.5 * scale});
    const double gx = (p.x - s_.text_at.x) / scale;
    const double gy = (p.y - s_.text_at.y) / scale;
    Hit h;
    // Distance to the nearest set dot, in texels (dots are squares).
    for (size_t i = 0; i < s_.text.size(); ++i) {
      const auto& rows = s_.glyphs.at(s_.text[i]);
      for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 5; ++c) {
          if (rows[r][c] != '#') continue;
          const double x0 = i * 6.0 + c, y0 = r;
          const double dx = std::max({x0 - gx, 0.0, gx - (x0 + 1)});
          const double dy = std::max({y0 - gy, 0.0, gy - (y0 + 1)});
          const double d = std::sqrt(dx * dx + dy * dy) * scale;
          if (d == 0) {
            h.distance = -1;
            const double band = gy < 3.5 ? 1.0 - gy / 3.5 * 0.5 : 0.25 + (gy - 3.5) / 3.5 * 0.5;
            h.entry = RampEntry(s_.ramps.at("accent"), band);
            return h;
          }
          h.distance = std::min(h.distance, d);
        }
      }
    }
    return h;
  }

  // The topmost shape at p, drawn in the order text, ring, gems, quill.
  Hit At(Vec p) const {
    const Hit q = Quill(p);
    if (q.distance < 0) return q;
    const Hit g = Gem(p);
    if (g.distance < 0) return g;
    const Hit r = Ring(p);
    if (r.distance < 0) return r;
    const Hit t = Text(p);
    if (t.distance < 0) return t;
    return {std::min({q.distance, r.distance, t.distance}), 0};
  }

 private:
  static constexpr int kCurveSteps = 240;
  const Source& s_;
  std::vector<Vec> curve_;
};

// The ground: overlapping scales, each row drawn over the one above it, lit from the top-left.
double Ground(const Source& s, Vec p) {
  const int rows = static_cast<int>(kSize / s.scale_h);
  const int cols = static_cast<int>(kSize / s.scale_w);
  double shade = 0;
  bool found = false;
  // The row whose circle covers p and lies lowest wins. The pattern's periods divide the
  // tile, so working with unwrapped rows and columns keeps it seamless.
  const int row0 = static_cast<int>(std::floor(p.y / s.scale_h));
  for (int j = row0 + 2; j >= row0 - 2 && !found; --j) {
    const double cy = j * s.scale_h;
    const double shift = (j & 1) ? s.scale_w / 2 : 0;
    const int col0 = static_cast<int>(std::floor((p.x - shift) / s.scale_w));
    for (int i = col0 - 1; i <= col0 + 2; ++i) {
      const Vec c{i * s.scale_w + shift, cy};
      const Vec d = p - c;
      const double r = Length(d) / s.scale_r;
      if (r >= 1 || d.y > 2) continue;  // only the upper part of each scale shows
      found = true;
      // A domed scale: bright towards its top-left, a dark rim, a faint central vein.
      const double nz = std::sqrt(std::max(0.0, 1 - r * r * 0.85));
      const double nx = d.x / s.scale_r, ny = d.y / s.scale_r;
      const double lit = std::max(0.0, nx * s.light[0] + ny * s.light[1] + nz * s.light[2]);
      const double rim = r > 0.86 ? (r - 0.86) / 0.14 : 0;
      const double vein = std::abs(d.x) < 0.7 ? 0.1 : 0;
      const uint32_t id =
          static_cast<uint32_t>(((i % cols) + cols) % cols * 31 + ((j % rows) + rows) % rows * 17);
      const double tint = ((id * 2654435761u) >> 28) / 15.0 * 0.16;
      shade = 0.12 + 0.72 * lit - 0.45 * rim + vein + tint;
      break;
    }
  }
  return found ? shade : 0.1;
}

void PaletteRgb(const Source& s, const std::vector<uint8_t>& tex, int w, int h,
                std::vector<uint8_t>& rgb) {
  rgb.resize(static_cast<size_t>(w) * h * 3);
  for (size_t k = 0; k < tex.size(); ++k) {
    for (int c = 0; c < 3; ++c) rgb[3 * k + c] = png::Widen6(s.palette[tex[k]][c]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_texture SOURCE OUT_DAT OUT_CPP PREVIEW_DIR\n");
    return 2;
  }
  Source s;
  if (!ReadSource(argv[1], s)) return 1;
  const Emblem emblem(s);
  const Ramp& ground = s.ramps.at("ground");
  const Ramp& outline = s.ramps.at("outline");

  std::vector<uint8_t> tex(kSize * kSize);
  for (int v = 0; v < kSize; ++v) {
    for (int u = 0; u < kSize; ++u) {
      const Vec p{u + 0.5, v + 0.5};
      const Hit hit = emblem.At(p);
      uint8_t entry;
      if (hit.distance < 0) {
        entry = hit.entry;
      } else if (hit.distance < 1.6) {
        entry = static_cast<uint8_t>(outline.first + 1);  // dark outline round every shape
      } else {
        double shade = Ground(s, p);
        // The emblem's shadow falls on the ground.
        const Hit caster = emblem.At(p - s.shadow);
        if (caster.distance < 0) shade *= 0.38;
        entry = RampEntry(ground, shade);
      }
      tex[v * kSize + u] = entry;
    }
  }

  // kvgraph1.dat
  std::vector<uint8_t> file(kHeaderBytes, 0);
  std::string text;
  for (const auto& line : s.header) text += line + "\r\n";
  text += '\x1A';
  if (text.size() > kHeaderBytes) {
    std::fprintf(stderr, "make_texture: header longer than %d bytes\n", kHeaderBytes);
    return 1;
  }
  std::copy(text.begin(), text.end(), file.begin());
  file.insert(file.end(), tex.begin(), tex.end() - 1);
  {
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    if (!out) return 1;
  }

  // The palette and the last texel, compiled into the program.
  {
    std::ofstream out(argv[3]);
    out << "// Generated by make_texture from assets/texture/texture.txt. Do not edit.\n"
           "#include \"parts/rotozoomer/rotozoom_data.h\"\n\n"
           "const uint8_t RotozoomPalette[768] = {\n";
    for (int i = 0; i < 256; ++i) {
      out << "    " << int(s.palette[i][0]) << ", " << int(s.palette[i][1]) << ", "
          << int(s.palette[i][2]) << ",\n";
    }
    out << "};\n\nconst uint8_t RotozoomLastTexel = " << int(tex.back()) << ";\n";
    if (!out) return 1;
  }

  // Previews.
  const std::string dir = argv[4];
  std::vector<uint8_t> rgb;
  PaletteRgb(s, tex, kSize, kSize, rgb);
  if (!WritePng(dir + "/texture.png", kSize, kSize, rgb)) return 1;
  std::vector<uint8_t> tiled(4 * kSize * kSize);
  for (int y = 0; y < 2 * kSize; ++y) {
    for (int x = 0; x < 2 * kSize; ++x)
      tiled[y * 2 * kSize + x] = tex[(y % kSize) * kSize + x % kSize];
  }
  PaletteRgb(s, tiled, 2 * kSize, 2 * kSize, rgb);
  if (!WritePng(dir + "/texture_tiled.png", 2 * kSize, 2 * kSize, rgb)) return 1;
  // Turned by 30 degrees and zoomed out to about 2.5 tiles across 320 pixels.
  std::vector<uint8_t> turned(320 * 200);
  const double zoom = 2.0, angle = M_PI / 6;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double tu = (x * std::cos(angle) - y * std::sin(angle)) * zoom;
      const double tv = (x * std::sin(angle) + y * std::cos(angle)) * zoom;
      const int iu = static_cast<int>(std::floor(tu)) & 255,
                iv = static_cast<int>(std::floor(tv)) & 255;
      turned[y * 320 + x] = tex[iv * kSize + iu];
    }
  }
  PaletteRgb(s, turned, 320, 200, rgb);
  if (!WritePng(dir + "/texture_turned.png", 320, 200, rgb)) return 1;
  return 0;
}
