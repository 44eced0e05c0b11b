// make_landscape SETTINGS OUT_CPP PREVIEW_DIR
//
// Builds the dot landscape's stored block: a 320x200 height map of fractal gradient noise
// (heights 1..255, smooth and cloud-like) followed by the 256-entry colour-cycle palette
// (entry 0 black, then blue to green, green to red, red to blue in three runs of 85). Writes
// it as a C++ array and previews the map in grey and in its palette.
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

constexpr int kWidth = 320;
constexpr int kHeight = 200;

std::map<std::string, double> ReadSettings(const std::string& path) {
  std::map<std::string, double> s;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    double value;
    if (fields >> key >> value) s[key] = value;
  }
  return s;
}

// Gradient noise on an integer lattice with 256 hashed gradient directions.
class GradientNoise {
 public:
  explicit GradientNoise(uint32_t seed) {
    uint32_t x = seed ? seed : 1;
    auto next = [&x] {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x;
    };
    for (int i = 0; i < 256; ++i) perm_[i] = static_cast<uint8_t>(i);
    for (int i = 255; i > 0; --i) std::swap(perm_[i], perm_[next() % (i + 1)]);
    for (int i = 0; i < 256; ++i) {
      const double a = (next() % 65536) / 65536.0 * 2.0 * M_PI;
      gx_[i] = std::cos(a);
      gy_[i] = std::sin(a);
    }
  }

  double At(double x, double y) const {
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    auto corner = [&](int cx, int cy) {
      const int h = perm_[(perm_[cx & 255] + cy) & 255];
      return gx_[h] * (x - cx) + gy_[h] * (y - cy);
    };
    const double u = fade(fx);
    const double v = fade(fy);
    const double a = corner(x0, y0) + u * (corner(x0 + 1, y0) - corner(x0, y0));
    const double b = corner(x0, y0 + 1) + u * (corner(x0 + 1, y0 + 1) - corner(x0, y0 + 1));
    return a + v * (b - a);
  }

 private:
  uint8_t perm_[256];
  double gx_[256];
  double gy_[256];
};

double Fractal(const GradientNoise& noise, double x, double y, int octaves, double persistence) {
  double sum = 0;
  double amplitude = 1;
  double total = 0;
  for (int o = 0; o < octaves; ++o) {
    // Each octave is shifted so that lattice points of different octaves do not line up.
    sum += amplitude * noise.At(x + 17.3 * o, y + 31.7 * o);
    total += amplitude;
    amplitude *= persistence;
    x *= 2;
    y *= 2;
  }
  return sum / total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_landscape SETTINGS OUT_CPP PREVIEW_DIR\n");
    return 2;
  }
  auto s = ReadSettings(argv[1]);
  const uint32_t seed = static_cast<uint32_t>(s["seed"]);
  const int octaves = static_cast<int>(s["octaves"]);
  const double period = s["period"];
  const double persistence = s["persistence"];
  const double warp = s["warp"];
  const double gamma = s["gamma"];
  const double lift = s["lift"];
  const double lift_u = s["lift_u"];
  const double lift_v = s["lift_v"];
  const double lift_radius = s["lift_radius"];
  const double low = s["low"];
  const double high = s["high"];
  if (octaves < 1 || period <= 0 || gamma <= 0 || lift_radius <= 0 || low < 1 || high > 255 ||
      low >= high) {
    std::fprintf(stderr, "make_landscape: bad settings in %s\n", argv[1]);
    return 1;
  }

  const GradientNoise noise(seed);
  const GradientNoise warp_x(seed * 2654435761u + 1);
  const GradientNoise warp_y(seed * 2246822519u + 7);
  std::vector<double> field(kWidth * kHeight);
  double lo = 1e9, hi = -1e9;
  for (int v = 0; v < kHeight; ++v) {
    for (int u = 0; u < kWidth; ++u) {
      // A gentle domain warp curls the noise into billowing, cloud-like shapes.
      const double px = u + warp * Fractal(warp_x, u / period, v / period, 3, 0.5);
      const double py = v + warp * Fractal(warp_y, u / period, v / period, 3, 0.5);
      // A broad swell raises the part of the map that the landscape looks at, so that its
      // clouds stand within the view rather than sink below it.
      const double d2 =
          ((u - lift_u) * (u - lift_u) + (v - lift_v) * (v - lift_v)) / (lift_radius * lift_radius);
      const double h =
          Fractal(noise, px / period, py / period, octaves, persistence) + lift * std::exp(-d2);
      field[v * kWidth + u] = h;
      lo = std::min(lo, h);
      hi = std::max(hi, h);
    }
  }

  std::vector<uint8_t> block(64768);
  for (int k = 0; k < kWidth * kHeight; ++k) {
    const double t = std::pow((field[k] - lo) / (hi - lo), gamma);
    block[k] = static_cast<uint8_t>(std::lround(low + t * (high - low)));
  }
  // Palette: entry 0 black, then three runs of 85 with one component rising and one falling.
  uint8_t* pal = block.data() + 64000;
  for (int s3 = 0; s3 < 3; ++s3) {
    for (int j = 1; j <= 85; ++j) {
      const uint8_t r = static_cast<uint8_t>(63 * j / 85);
      const uint8_t f = static_cast<uint8_t>(63 * (86 - j) / 85);
      uint8_t* e = pal + 3 * (85 * s3 + j);
      // Components: rising, falling (red, green, blue index).
      static const int kRise[3] = {1, 0, 2};
      static const int kFall[3] = {2, 1, 0};
      e[kRise[s3]] = r;
      e[kFall[s3]] = f;
    }
  }

  std::ofstream out(argv[2]);
  out << "// Generated by make_landscape from assets/landscape/landscape.txt. Do not edit.\n"
         "#include \"parts/dot_landscape/landscape_data.h\"\n\n"
         "const uint8_t LandscapeData[kLandscapeDataSize] = {\n";
  for (size_t k = 0; k < block.size(); ++k) {
    out << static_cast<int>(block[k]) << (k + 1 == block.size() ? "" : ",");
    if (k % 32 == 31) out << "\n";
  }
  out << "};\n";
  if (!out) return 1;

  const std::string dir = argv[3];
  std::vector<uint8_t> grey(kWidth * kHeight * 3), colour(kWidth * kHeight * 3);
  for (int k = 0; k < kWidth * kHeight; ++k) {
    for (int c = 0; c < 3; ++c) {
      grey[3 * k + c] = block[k];
      colour[3 * k + c] = png::Widen6(pal[3 * block[k] + c]);
    }
  }
  std::string error;
  if (!png::WriteRgb(dir + "/landscape_map.png", kWidth, kHeight, grey.data(), &error) ||
      !png::WriteRgb(dir + "/landscape_map_colour.png", kWidth, kHeight, colour.data(), &error)) {
    std::fprintf(stderr, "make_landscape: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
