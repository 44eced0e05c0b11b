// textpages: builds the constant data of the text pages from their readable sources.
//
//   textpages <assets/text_pages> <font folder> <out.cpp> <preview folder>
//
// Reads font.txt (the 48 glyphs as 9x9 text art), pages.txt (the 13 pages of 7 lines) and
// logo.txt (the logo's name, face and colours), renders the logo through FreeType with its
// own shading, and writes LogoPicture, LogoPalette, PageFont and PageText as C++ arrays, plus
// PNG previews of the logo and of the first page as the screen shows them. The output depends
// only on the inputs: no clock, no randomness.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/png.h"
#include "parts/text_pages/page_font_codes.h"

namespace {

constexpr int kWidth = 320;
constexpr int kLogoRows = 75;
constexpr int kPages = 13;
constexpr int kLines = 7;
constexpr int kLineWidth = 20;
constexpr int kBackground = 33;
constexpr int kOrangeFirst = 35;
constexpr int kOrangeLast = 107;
constexpr int kGreyFirst = 108;
constexpr int kGreyLast = 114;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "textpages: %s\n", message.c_str());
  std::exit(1);
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail("cannot read " + path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// UTF-8 text to code page 437: ASCII as it is, and the three Nordic letters of the font.
std::string ToCp437(const std::string& utf8, const std::string& where) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (c == 0xC3 && i + 1 < utf8.size()) {
      const auto d = static_cast<unsigned char>(utf8[++i]);
      if (d == 0xA5)
        out += static_cast<char>(0x86);  // a with ring
      else if (d == 0xA4)
        out += static_cast<char>(0x84);  // a with diaeresis
      else if (d == 0xB6)
        out += static_cast<char>(0x94);  // o with diaeresis
      else
        Fail(where + ": letter outside the font");
      continue;
    }
    Fail(where + ": letter outside the font");
  }
  return out;
}

int GlyphOf(uint8_t code) {
  for (int g = 0; g < kPageGlyphs; ++g) {
    if (kPageFontCodes[g] == code) return g;
  }
  return -1;
}

// ---- font -------------------------------------------------------------------------------

using Glyph = std::array<uint8_t, 81>;

std::vector<Glyph> ReadFont(const std::string& path) {
  const auto lines = ReadLines(path);
  std::vector<Glyph> font(kPageGlyphs);
  std::vector<bool> seen(kPageGlyphs, false);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("glyph ", 0) != 0) continue;
    const std::string where = path + ":" + std::to_string(i + 1);
    const std::string ch = ToCp437(lines[i].substr(6), where);
    if (ch.size() != 1) Fail(where + ": one character per glyph");
    const int g = GlyphOf(static_cast<uint8_t>(ch[0]));
    if (g < 0) Fail(where + ": no glyph number for this character");
    if (seen[g]) Fail(where + ": glyph given twice");
    seen[g] = true;
    for (int r = 0; r < 9; ++r) {
      if (i + 1 + r >= lines.size()) Fail(where + ": glyph cut short");
      const std::string& row = lines[i + 1 + r];
      if (row.size() != 9) Fail(where + ": rows are 9 pixels wide");
      for (int s = 0; s < 9; ++s) {
        if (row[s] != '#' && row[s] != '.') Fail(where + ": pixels are '#' or '.'");
        font[g][r * 9 + s] = row[s] == '#';
      }
    }
  }
  for (int g = 0; g < kPageGlyphs; ++g) {
    if (!seen[g]) Fail(path + ": glyph " + std::to_string(g) + " missing");
  }
  return font;
}

// ---- pages ------------------------------------------------------------------------------

using Page = std::vector<std::string>;

std::vector<Page> ReadPages(const std::string& path) {
  const auto lines = ReadLines(path);
  std::vector<Page> pages;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string where = path + ":" + std::to_string(i + 1);
    if (line.rfind("page ", 0) == 0) {
      if (std::stoi(line.substr(5)) != static_cast<int>(pages.size()) + 1) {
        Fail(where + ": pages are numbered in order from 1");
      }
      pages.emplace_back();
      continue;
    }
    if (line.empty() || line[0] != '|') continue;
    if (pages.empty() || line.size() < 2 || line.back() != '|') Fail(where + ": |line| in a page");
    const std::string text = ToCp437(line.substr(1, line.size() - 2), where);
    if (text.size() > kLineWidth) Fail(where + ": more than 20 characters");
    for (char c : text) {
      if (c != ' ' && GlyphOf(static_cast<uint8_t>(c)) < 0)
        Fail(where + ": character has no glyph");
    }
    pages.back().push_back(text);
  }
  if (pages.size() != kPages) Fail(path + ": 13 pages expected");
  for (const Page& p : pages) {
    if (p.size() != kLines) Fail(path + ": 7 lines a page expected");
  }
  return pages;
}

// ---- logo -------------------------------------------------------------------------------

struct Stop {
  double at;
  double rgb[3];
};

struct LogoSource {
  std::string text;
  std::string font;
  int size = 52;
  int spacing = 2;
  int depth = 4;
  std::vector<Stop> orange;
  std::vector<Stop> grey;
};

LogoSource ReadLogo(const std::string& path) {
  LogoSource logo;
  const auto lines = ReadLines(path);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty() || lines[i][0] == '#') continue;
    std::istringstream in(lines[i]);
    std::string key;
    in >> key;
    if (key == "text")
      in >> logo.text;
    else if (key == "font")
      in >> logo.font;
    else if (key == "size")
      in >> logo.size;
    else if (key == "spacing")
      in >> logo.spacing;
    else if (key == "depth")
      in >> logo.depth;
    else if (key == "orange" || key == "grey") {
      Stop s;
      in >> s.at >> s.rgb[0] >> s.rgb[1] >> s.rgb[2];
      (key == "orange" ? logo.orange : logo.grey).push_back(s);
    } else {
      Fail(path + ":" + std::to_string(i + 1) + ": unknown key " + key);
    }
    if (in.fail()) Fail(path + ":" + std::to_string(i + 1) + ": bad value");
  }
  if (logo.text.empty() || logo.font.empty() || logo.orange.size() < 2 || logo.grey.size() < 2) {
    Fail(path + ": text, font and two stops of each ramp are needed");
  }
  return logo;
}

uint8_t RampComponent(const std::vector<Stop>& stops, double t, int c) {
  t = std::clamp(t, 0.0, 1.0);
  size_t k = 1;
  while (k + 1 < stops.size() && stops[k].at < t) ++k;
  const Stop& a = stops[k - 1];
  const Stop& b = stops[k];
  const double u = b.at > a.at ? std::clamp((t - a.at) / (b.at - a.at), 0.0, 1.0) : 1.0;
  return static_cast<uint8_t>(std::lround(a.rgb[c] + (b.rgb[c] - a.rgb[c]) * u));
}

std::array<uint8_t, 768> MakePalette(const LogoSource& logo) {
  std::array<uint8_t, 768> pal{};  // black wherever the logo has no colour
  for (int n = kOrangeFirst; n <= kOrangeLast; ++n) {
    const double t = double(n - kOrangeFirst) / (kOrangeLast - kOrangeFirst);
    for (int c = 0; c < 3; ++c) pal[n * 3 + c] = RampComponent(logo.orange, t, c);
  }
  for (int n = kGreyFirst; n <= kGreyLast; ++n) {
    const double t = double(n - kGreyFirst) / (kGreyLast - kGreyFirst);
    for (int c = 0; c < 3; ++c) pal[n * 3 + c] = RampComponent(logo.grey, t, c);
  }
  return pal;
}

// Coverage of the logo's letters, supersampled kSuper times in each direction.
constexpr int kSuper = 4;
constexpr int kHiW = kWidth * kSuper;
constexpr int kHiH = kLogoRows * kSuper;

struct Layout {
  std::vector<float> cover;  // kHiW x kHiH, 0..1
  int top = 0;               // cap top and baseline, in logo rows
  int base = 0;
};

Layout RenderLetters(const LogoSource& logo, const std::string& font_dir) {
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib)) Fail("FreeType does not start");
  const std::string font_path = font_dir + "/" + logo.font;
  if (FT_New_Face(lib, font_path.c_str(), 0, &face)) Fail("cannot open " + font_path);

  // Pixel size whose capital I is `size` rows tall.
  FT_Set_Pixel_Sizes(face, 0, 100 * kSuper);
  if (FT_Load_Char(face, 'I', FT_LOAD_RENDER)) Fail("no I in the face");
  const double cap100 = face->glyph->bitmap.rows;
  const int px = static_cast<int>(std::lround(100.0 * kSuper * logo.size * kSuper / cap100));

  // Lay the letters out once to measure, narrow them if they do not fit in 304 columns.
  auto measure = [&](double squeeze) {
    FT_Matrix m{static_cast<FT_Fixed>(squeeze * 65536), 0, 0, 0x10000};
    FT_Set_Transform(face, &m, nullptr);
    FT_Set_Pixel_Sizes(face, 0, px);
    double pen = 0;
    for (char c : logo.text) {
      if (FT_Load_Char(face, c, FT_LOAD_DEFAULT)) Fail("letter missing from the face");
      pen += face->glyph->advance.x / 64.0 + logo.spacing * kSuper;
    }
    return pen - logo.spacing * kSuper;
  };
  double squeeze = 1.0;
  const double room = 304.0 * kSuper - logo.depth * kSuper;
  if (const double w = measure(1.0); w > room) squeeze = room / w;
  const double width = measure(squeeze);

  Layout out;
  out.cover.assign(static_cast<size_t>(kHiW) * kHiH, 0.0f);
  // Caps from row 6 down to row 7 + size; the extrusion and the rule fit below.
  out.top = 6;
  out.base = out.top + logo.size;
  double pen = (kHiW - logo.depth * kSuper - width) / 2.0;
  for (char c : logo.text) {
    if (FT_Load_Char(face, c, FT_LOAD_RENDER)) Fail("letter missing from the face");
    const FT_GlyphSlot g = face->glyph;
    const int x0 = static_cast<int>(std::lround(pen)) + g->bitmap_left;
    const int y0 = out.base * kSuper - g->bitmap_top;
    for (unsigned r = 0; r < g->bitmap.rows; ++r) {
      for (unsigned s = 0; s < g->bitmap.width; ++s) {
        const int x = x0 + static_cast<int>(s);
        const int y = y0 + static_cast<int>(r);
        if (x < 0 || y < 0 || x >= kHiW || y >= kHiH) continue;
        float& v = out.cover[static_cast<size_t>(y) * kHiW + x];
        v = std::max(v, g->bitmap.buffer[r * g->bitmap.pitch + s] / 255.0f);
      }
    }
    pen += g->advance.x / 64.0 + logo.spacing * kSuper;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return out;
}

// Distance from each inside pixel to the nearest outside one (chamfer 1, sqrt 2).
std::vector<float> InsideDistance(const std::vector<float>& cover) {
  const float big = 1e6f;
  std::vector<float> d(cover.size());
  for (size_t i = 0; i < cover.size(); ++i) d[i] = cover[i] >= 0.5f ? big : 0.0f;
  auto at = [&](int x, int y) -> float {
    if (x < 0 || y < 0 || x >= kHiW || y >= kHiH) return 0.0f;
    return d[static_cast<size_t>(y) * kHiW + x];
  };
  const float diag = std::sqrt(2.0f);
  for (int y = 0; y < kHiH; ++y) {
    for (int x = 0; x < kHiW; ++x) {
      float& v = d[static_cast<size_t>(y) * kHiW + x];
      if (v == 0.0f) continue;
      v = std::min({v, at(x - 1, y) + 1, at(x, y - 1) + 1, at(x - 1, y - 1) + diag,
                    at(x + 1, y - 1) + diag});
    }
  }
  for (int y = kHiH - 1; y >= 0; --y) {
    for (int x = kHiW - 1; x >= 0; --x) {
      float& v = d[static_cast<size_t>(y) * kHiW + x];
      if (v == 0.0f) continue;
      v = std::min({v, at(x + 1, y) + 1, at(x, y + 1) + 1, at(x + 1, y + 1) + diag,
                    at(x - 1, y + 1) + diag});
    }
  }
  return d;
}

std::vector<uint8_t> MakeLogo(const LogoSource& logo, const std::string& font_dir) {
  const Layout lay = RenderLetters(logo, font_dir);
  const std::vector<float> dist = InsideDistance(lay.cover);

  // Bevel: height rises over the first 2.5 pixels inside the edge.
  const float bevel = 2.5f * kSuper;
  std::vector<float> height(dist.size());
  for (size_t i = 0; i < dist.size(); ++i) {
    const float t = std::min(dist[i] / bevel, 1.0f);
    height[i] = t * t * (3 - 2 * t);
  }
  auto h = [&](int x, int y) {
    x = std::clamp(x, 0, kHiW - 1);
    y = std::clamp(y, 0, kHiH - 1);
    return height[static_cast<size_t>(y) * kHiW + x];
  };
  const double lx = -0.55, ly = -0.75, lz = 0.9;  // light from the upper left, y down
  const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
  const double flat = lz / ll;

  // Shade of each supersampled letter pixel, 0..1.
  std::vector<float> shade(dist.size(), 0.0f);
  const double span = (lay.base - lay.top) * kSuper;
  for (int y = 0; y < kHiH; ++y) {
    for (int x = 0; x < kHiW; ++x) {
      const size_t i = static_cast<size_t>(y) * kHiW + x;
      if (lay.cover[i] <= 0.0f) continue;
      // The chrome band: bright sky fading to the horizon, a dark ground brightening below.
      const double v = (y - lay.top * kSuper) / span;
      double band;
      if (v < 0.56)
        band = 0.98 - 0.5 * std::clamp(v, 0.0, 0.56) / 0.56;
      else
        band = 0.22 + 0.5 * std::min((v - 0.56) / 0.44, 1.2);
      const double gx = (h(x + 1, y) - h(x - 1, y)) * kSuper * 0.9;
      const double gy = (h(x, y + 1) - h(x, y - 1)) * kSuper * 0.9;
      const double nl = std::sqrt(gx * gx + gy * gy + 1);
      const double nx = -gx / nl, ny = -gy / nl, nz = 1 / nl;
      const double lambert = std::max(0.0, (nx * lx + ny * ly + nz * lz) / ll) / flat;
      // Specular: the light reflected towards a viewer straight in front.
      const double dot = (nx * lx + ny * ly + nz * lz) / ll;
      const double rz = 2 * dot * nz - lz / ll;
      const double spec = std::pow(std::max(0.0, rz), 24.0) * (1.0 - height[i]);
      shade[i] =
          static_cast<float>(std::clamp(band * (0.35 + 0.65 * lambert) + 0.6 * spec, 0.0, 1.0));
    }
  }

  // Down to the logo's pixels: coverage and mean shade.
  std::vector<float> cover(kWidth * kLogoRows), lit(kWidth * kLogoRows);
  for (int y = 0; y < kLogoRows; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double c = 0, s = 0;
      for (int v = 0; v < kSuper; ++v) {
        for (int u = 0; u < kSuper; ++u) {
          const size_t i = static_cast<size_t>(y * kSuper + v) * kHiW + x * kSuper + u;
          c += lay.cover[i];
          s += lay.cover[i] * shade[i];
        }
      }
      c /= kSuper * kSuper;
      cover[y * kWidth + x] = static_cast<float>(c);
      lit[y * kWidth + x] = c > 0 ? static_cast<float>(s / (kSuper * kSuper) / c) : 0.0f;
    }
  }

  std::vector<uint8_t> pic(kWidth * kLogoRows, kBackground);
  const int greys = kGreyLast - kGreyFirst;

  // The rule beneath, brightest in the middle and fading out at its ends.
  const int rule_row = kLogoRows - 4;
  for (int x = 12; x < kWidth - 12; ++x) {
    const double t = 1.0 - std::abs(x - 159.5) / 148.0;
    const int g = static_cast<int>(std::lround(greys * std::pow(std::max(0.0, t), 0.8)));
    if (g > 0) pic[rule_row * kWidth + x] = static_cast<uint8_t>(kGreyFirst + g);
  }

  // The extrusion: the letters pushed back towards the lower right, darker with depth.
  auto covered = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kLogoRows) return 0.0f;
    return cover[y * kWidth + x];
  };
  for (int y = 0; y < kLogoRows; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int d = 1; d <= logo.depth; ++d) {
        if (covered(x - d, y - d) >= 0.5f) {
          const int g =
              std::max(0, greys - 1 - (d - 1) * (greys - 2) / std::max(1, logo.depth - 1));
          pic[y * kWidth + x] = static_cast<uint8_t>(kGreyFirst + g);
          break;
        }
      }
    }
  }
  // A dark rim where the extrusion meets the background, so the block reads as solid.
  std::vector<uint8_t> rimmed = pic;
  for (int y = 1; y < kLogoRows - 1; ++y) {
    for (int x = 1; x < kWidth - 1; ++x) {
      const uint8_t p = pic[y * kWidth + x];
      if (p < kGreyFirst + 2 || covered(x, y) >= 0.12f) continue;
      if (pic[(y + 1) * kWidth + x + 1] == kBackground || pic[y * kWidth + x + 1] == kBackground ||
          pic[(y + 1) * kWidth + x] == kBackground) {
        rimmed[y * kWidth + x] = static_cast<uint8_t>(p - 2);
      }
    }
  }
  pic = rimmed;

  // The letters, their edges blended towards the dark end of the copper ramp.
  const int oranges = kOrangeLast - kOrangeFirst;
  for (int i = 0; i < kWidth * kLogoRows; ++i) {
    const float c = cover[i];
    if (c < 0.12f) continue;
    const double value = lit[i] * std::min(1.0, c * 1.15);
    pic[i] = static_cast<uint8_t>(kOrangeFirst + std::lround(value * oranges));
  }

  // A four-pointed glint on the shoulder of the first letter: long arms along the axes,
  // short ones on the diagonals, fading out from a white-hot centre.
  int gx = -1, gy = -1;
  for (int y = 0; y < kLogoRows && gx < 0; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (cover[y * kWidth + x] >= 0.9f) {
        gx = x + 7;
        gy = y + 3;
        break;
      }
    }
  }
  auto brighten = [&](int x, int y, int v) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kLogoRows || v <= 0) return;
    uint8_t& p = pic[y * kWidth + x];
    const int now = p >= kOrangeFirst && p <= kOrangeLast ? p - kOrangeFirst : 0;
    p = static_cast<uint8_t>(kOrangeFirst + std::max(now, std::min(v, oranges)));
  };
  if (gx >= 0) {
    for (int d = -7; d <= 7; ++d) {
      const int v = oranges - std::abs(d) * oranges / 8;
      brighten(gx + d, gy, v);
      brighten(gx, gy + d, v);
      if (std::abs(d) <= 2) {
        brighten(gx + d, gy + d, oranges - std::abs(d) * oranges / 3);
        brighten(gx + d, gy - d, oranges - std::abs(d) * oranges / 3);
      }
    }
  }
  return pic;
}

// ---- output -----------------------------------------------------------------------------

void WriteArray(std::ofstream& out, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out << static_cast<int>(data[i]) << (i + 1 < n ? "," : "");
    if (i % 24 == 23 || i + 1 == n) out << "\n";
  }
}

void WriteSource(const std::string& path, const std::vector<uint8_t>& logo,
                 const std::array<uint8_t, 768>& palette, const std::vector<Glyph>& font,
                 const std::vector<Page>& pages) {
  std::ofstream out(path);
  if (!out) Fail("cannot write " + path);
  out << "// Generated by textpages from assets/text_pages. Do not edit.\n";
  out << "#include \"parts/text_pages/text_pages_data.h\"\n\n";
  out << "const uint8_t LogoPicture[kLogoWidth * kLogoHeight] = {\n";
  WriteArray(out, logo.data(), logo.size());
  out << "};\n\nconst uint8_t LogoPalette[768] = {\n";
  WriteArray(out, palette.data(), palette.size());
  out << "};\n\nconst uint8_t PageFont[kPageGlyphs][81] = {\n";
  for (const Glyph& g : font) {
    out << "{";
    WriteArray(out, g.data(), g.size());
    out << "},\n";
  }
  out << "};\n\nconst uint8_t PageText[kPageCount][kPageLines][kPageLineWidth + 1] = {\n";
  for (const Page& p : pages) {
    out << "{\n";
    for (const std::string& line : p) {
      std::vector<uint8_t> bytes(1, static_cast<uint8_t>(line.size()));
      for (char c : line) bytes.push_back(static_cast<uint8_t>(c));
      out << "{";
      WriteArray(out, bytes.data(), bytes.size());
      out << "},\n";
    }
    out << "},\n";
  }
  out << "};\n";
  if (!out) Fail("cannot write " + path);
}

// Indexed picture to PNG, each pixel `sx` by `sy` pixels, 6-bit palette widened to 8 bits.
void WritePng(const std::string& path, const std::vector<uint8_t>& pic, int w, int h,
              const std::array<uint8_t, 768>& pal, int sx, int sy) {
  const int width = w * sx;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * h * sy * 3);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = rgb.data() + static_cast<size_t>(y) * sy * width * 3;
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < sx; ++k) {
        for (int c = 0; c < 3; ++c) {
          row[(x * sx + k) * 3 + c] = png::Widen6(pal[pic[y * w + x] * 3 + c] & 63);
        }
      }
    }
    for (int k = 1; k < sy; ++k) std::copy(row, row + width * 3, row + k * width * 3);
  }
  std::string error;
  if (!png::WriteRgb(path, width, h * sy, rgb.data(), &error)) Fail(error);
}

// The screen as it stands with `page` shown: logo, cleared text area, the page's glyphs.
std::vector<uint8_t> PageScreen(const std::vector<uint8_t>& logo, const std::vector<Glyph>& font,
                                const Page& page) {
  std::vector<uint8_t> screen(kWidth * 200, 0);
  std::copy(logo.begin(), logo.end(), screen.begin());
  for (int l = 1; l <= kLines; ++l) {
    const std::string& line = page[l - 1];
    for (int k = 1; k <= static_cast<int>(line.size()); ++k) {
      const int g = GlyphOf(static_cast<uint8_t>(line[k - 1]));
      if (g < 0) continue;
      for (int r = 1; r <= 9; ++r) {
        for (int s = 1; s <= 9; ++s) {
          screen[(15 * l + 75 + r) * kWidth + 15 * k + s] =
              static_cast<uint8_t>(r * font[g][(r - 1) * 9 + s - 1]);
        }
      }
    }
  }
  return screen;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) Fail("usage: textpages <assets/text_pages> <font folder> <out.cpp> <previews>");
  const std::string assets = argv[1];
  const std::vector<Glyph> font = ReadFont(assets + "/font.txt");
  const std::vector<Page> pages = ReadPages(assets + "/pages.txt");
  const LogoSource source = ReadLogo(assets + "/logo.txt");
  const std::vector<uint8_t> logo = MakeLogo(source, argv[2]);
  const std::array<uint8_t, 768> palette = MakePalette(source);
  WriteSource(argv[3], logo, palette, font, pages);

  const std::string previews = argv[4];
  WritePng(previews + "/text_pages_logo.png", logo, kWidth, kLogoRows, palette, 2, 2);
  std::array<uint8_t, 768> screen_pal = palette;
  for (int k = 1; k <= 10; ++k) {
    const auto fall = static_cast<uint8_t>(63 - std::lround(k / 10.0 * 63.0));
    screen_pal[k * 3] = screen_pal[k * 3 + 1] = fall;
    screen_pal[k * 3 + 2] = 63;
  }
  WritePng(previews + "/text_pages_page1.png", PageScreen(logo, font, pages[0]), kWidth, 200,
           screen_pal, 2, 2);
  WritePng(previews + "/text_pages_page5.png", PageScreen(logo, font, pages[4]), kWidth, 200,
           screen_pal, 2, 2);
  return 0;
}
