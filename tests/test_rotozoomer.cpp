#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "hardware/pc.h"
#include "parts/rotozoomer/rotozoom_data.h"
#include "parts/rotozoomer/rotozoomer.h"
#include "shell/dos.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

uint8_t PlaneByte(int plane, uint16_t offset) {
  Out(kGcIndex, kGcReadMapSelect);
  Out(kGcData, static_cast<uint8_t>(plane));
  return Peek(offset);
}

// Fills WorkBuffer with texel(u, v) = fill(u, v).
void FillTexture(const std::function<uint8_t(int, int)>& fill) {
  for (int v = 0; v < 256; ++v) {
    for (int u = 0; u < 256; ++u) {
      if (256 * v + u < static_cast<int>(kWorkBufferSize)) WorkBuffer[256 * v + u] = fill(u, v);
    }
  }
}

// Where sample n (counted in single steps from the row start) of row r lands, worked out with
// wide integers instead of a packed accumulator. A pass adds its step n times (pass A) or
// n / 2 doubled steps (pass B); whatever overflows V's 16 bits is added to U.
struct Position {
  int u, v;  // texel column and row
};
Position Expected(int r, int n, int su, int sv, bool pass_b, bool carry = true) {
  uint16_t u0 = static_cast<uint16_t>(su), v0 = static_cast<uint16_t>(9 * sv);
  for (int i = 0; i < r; ++i) {
    const uint16_t u = static_cast<uint16_t>(u0 - sv);
    v0 = static_cast<uint16_t>(v0 + su);
    u0 = u;
  }
  const int64_t count = pass_b ? n / 2 : n;
  const int64_t du = pass_b ? static_cast<uint16_t>(2 * su) : static_cast<uint16_t>(su);
  const int64_t dv = pass_b ? static_cast<uint16_t>(2 * sv) : static_cast<uint16_t>(sv);
  const int64_t v_total = v0 + count * dv;
  const int64_t u_total = u0 + count * du + (carry ? v_total >> 16 : 0);
  return {static_cast<int>((u_total >> 8) & 255), static_cast<int>((v_total >> 8) & 255)};
}

TEST(Rotozoomer, StepTables) {
  Harness h;
  SetupRotozoom();
  struct Case {
    int f, su, sv;
  };
  const Case cases[] = {{0, 0, 0},   {1, 0, 9},         {256, 0, -1500},
                        {512, 0, 0}, {800, -563, 1359}, {128, -1061, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(RotozoomStepU[c.f], c.su) << "f " << c.f;
    EXPECT_EQ(RotozoomStepV[c.f], c.sv) << "f " << c.f;
  }
  // Four scan lines per row.
  Out(kCrtcIndex, kMaxScanLine);
  EXPECT_EQ(In(kCrtcData), 0x03);
}

// Pages drawn with the texture's column in one run and its row in another give every sample's
// texel coordinates; each pixel pair j of a row is sample j + 1 from the row start.
TEST(Rotozoomer, SampleAddressingWithCarries) {
  Harness h;
  ASSERT_TRUE(ReserveWorkBuffer());
  SetupRotozoom();
  struct Case {
    const char* what;
    int su, sv;
  };
  const Case cases[] = {
      {"f = 1", 0, 9},
      {"f = 256", 0, -1500},
      {"f = 800", -563, 1359},
      {"f = 100", RotozoomStepU[100], RotozoomStepV[100]},
      {"f = 700", RotozoomStepU[700], RotozoomStepV[700]},
      {"negative V step carries on most steps", 300, -77},
      {"large positive V step", -1155, 1500},
  };
  for (const Case& c : cases) {
    std::vector<int> got_u(16000 * 2), got_v(16000 * 2);
    for (int coordinate = 0; coordinate < 2; ++coordinate) {
      FillTexture([&](int u, int v) { return static_cast<uint8_t>(coordinate ? v : u); });
      DrawRotozoomPage(kRotozoomPage1, static_cast<int16_t>(c.su), static_cast<int16_t>(c.sv));
      for (int r = 0; r < 100; ++r) {
        for (int k = 0; k < 80; ++k) {
          const uint16_t at = static_cast<uint16_t>(kRotozoomPage1 + 80 * r + k);
          // Planes 0 and 1 hold pass A's sample, 2 and 3 pass B's.
          ASSERT_EQ(PlaneByte(0, at), PlaneByte(1, at)) << c.what;
          ASSERT_EQ(PlaneByte(2, at), PlaneByte(3, at)) << c.what;
          auto& got = coordinate ? got_v : got_u;
          got[2 * (80 * r + k)] = PlaneByte(0, at);
          got[2 * (80 * r + k) + 1] = PlaneByte(2, at);
        }
      }
    }
    int wrong = 0, carry_matters = 0;
    for (int r = 0; r < 100; ++r) {
      for (int j = 0; j < 160; ++j) {
        const bool pass_b = j % 2 == 1;
        const Position want = Expected(r, j + 1, c.su, c.sv, pass_b);
        const Position no_carry = Expected(r, j + 1, c.su, c.sv, pass_b, false);
        const int at = 2 * (80 * r + j / 2) + (pass_b ? 1 : 0);
        // Texel (255, 255) lies beyond the file's texels: its value is the compiled-in one.
        if (want.u == 255 && want.v == 255) continue;
        wrong += got_u[at] != want.u || got_v[at] != want.v;
        carry_matters += no_carry.u != want.u;
      }
    }
    EXPECT_EQ(wrong, 0) << c.what;
    if (c.sv < 0) {
      EXPECT_GT(carry_matters, 0) << c.what << ": the case should exercise carries";
    }
  }
}

TEST(Rotozoomer, ZeroStepShowsOneTexel) {
  Harness h;
  ASSERT_TRUE(ReserveWorkBuffer());
  SetupRotozoom();
  FillTexture([](int u, int v) { return static_cast<uint8_t>(u * 7 + v * 13 + 5); });
  DrawRotozoomPage(kRotozoomPage0, RotozoomStepU[512], RotozoomStepV[512]);
  int other = 0;
  for (int plane = 0; plane < 4; ++plane) {
    for (uint16_t o = 0; o < 8000; ++o) other += PlaneByte(plane, o) != 5;
  }
  EXPECT_EQ(other, 0);
}

TEST(Rotozoomer, LastTexelIsReadable) {
  Harness h;
  ASSERT_TRUE(ReserveWorkBuffer());
  const uint8_t fill = static_cast<uint8_t>(RotozoomLastTexel + 1);
  FillTexture([&](int, int) { return fill; });
  EXPECT_EQ(RotozoomTexel(255, 255), RotozoomLastTexel);
  EXPECT_EQ(RotozoomTexel(254, 255), fill);
  EXPECT_EQ(RotozoomTexel(255, 254), fill);
  // Row 0 starts at U = FFFFh, V = FF4Ch; pass A's first sample, one step of (-1, -20) on,
  // carries out of V and stays at U = FFFFh, V = FF38h: texel (255, 255).
  DrawRotozoomPage(kRotozoomPage0, -1, -20);
  EXPECT_EQ(PlaneByte(0, 0), RotozoomLastTexel);
  EXPECT_EQ(PlaneByte(1, 0), RotozoomLastTexel);
}

TEST(Rotozoomer, BrightenPaletteStopsAt63) {
  Harness h;
  SetVideoMode(0x13);
  const uint8_t levels[][3] = {{0, 0, 0}, {62, 63, 0}, {63, 63, 63}, {30, 1, 62}};
  for (int e = 0; e < 256; ++e) {
    const uint8_t* l = levels[e % 4];
    SetColor(static_cast<uint8_t>(e), l[0], l[1], l[2]);
  }
  BrightenPalette();
  for (int e = 0; e < 256; ++e) {
    const uint8_t* l = levels[e % 4];
    uint8_t rgb[3];
    GetColor(static_cast<uint8_t>(e), rgb[0], rgb[1], rgb[2]);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[c], l[c] < 63 ? l[c] + 1 : 63) << e << "/" << c;
  }
}

TEST(Rotozoomer, RunAndEndingFrameByFrame) {
  Harness h;
  ASSERT_TRUE(ReserveWorkBuffer());
  FillTexture([](int u, int v) { return static_cast<uint8_t>(1 + (u ^ v) % 200); });
  ScreenOff();
  ClearScreen();
  SetupRotozoom();
  LoadRotozoomPalette();
  ScreenOn();
  for (int e = 0; e < 256; ++e) {
    uint8_t rgb[3];
    GetColor(static_cast<uint8_t>(e), rgb[0], rgb[1], rgb[2]);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[c], RotozoomPalette[3 * e + c]) << e;
  }
  const uint64_t start = RetraceCount();
  // The page drawn for f is shown from frame f + 1 on.
  h.Keep(start + 513);
  h.Keep(start + 600);
  RunSteps(StepRotozoom);
  EXPECT_EQ(RetraceCount() - start, 800u);
  // 75 brightenings from entry (0, 0, 0): every component reaches 63.
  for (int e = 0; e < 256; ++e) {
    uint8_t r, g, b;
    GetColor(static_cast<uint8_t>(e), r, g, b);
    ASSERT_EQ(r + g + b, 3 * 63) << e;
  }
  h.Keep(start + 802);
  h.Keep(start + 803);
  h.Keep(start + 866);
  RunSteps(StepEndRotozoom);
  EXPECT_EQ(RetraceCount() - start, 866u);
  EXPECT_TRUE(IsPaletteBlack());
  for (int plane = 0; plane < 4; ++plane) {
    for (uint32_t o = 16000; o <= 32001; o += 97)
      EXPECT_EQ(PlaneByte(plane, static_cast<uint16_t>(o)), 0);
  }
  WaitRetrace();

  // f = 512: one texel over the whole screen.
  const uint32_t one = h.Pixel(start + 513, 0, 0);
  int differ = 0;
  for (int line = 0; line < 400; ++line) {
    for (int x = 0; x < 320; ++x) differ += h.Pixel(start + 513, x, line) != one;
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(one,
            Rgb6(RotozoomPalette[3 * 1], RotozoomPalette[3 * 1 + 1], RotozoomPalette[3 * 1 + 2]));
  // Each sample is two pixels wide and four scan lines tall.
  for (int line = 0; line < 400; line += 4) {
    for (int x = 0; x < 320; x += 2) {
      ASSERT_EQ(h.Pixel(start + 600, x, line), h.Pixel(start + 600, x + 1, line + 3));
    }
  }
  // The ending: black, then colour 0 white, then fading to black.
  EXPECT_EQ(h.Pixel(start + 802, 160, 200), 0u);
  EXPECT_EQ(h.Pixel(start + 803, 160, 200), Rgb6(63, 63, 63));
  EXPECT_EQ(h.Pixel(start + 866, 160, 200), 0u);
}

TEST(Rotozoomer, TextureFileLayout) {
  std::ifstream in(VORTALO_SHOW_DIR "/kvgraph1.dat", std::ios::binary);
  ASSERT_TRUE(in) << "kvgraph1.dat is built into the show folder";
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(bytes.size(), 66313u);
  // Entry 0 of the palette is black; the texture uses more than a handful of colours.
  EXPECT_EQ(RotozoomPalette[0] + RotozoomPalette[1] + RotozoomPalette[2], 0);
  std::vector<int> used(256);
  for (size_t i = 778; i < bytes.size(); ++i) used[static_cast<uint8_t>(bytes[i])] = 1;
  int colours = 0;
  for (int u : used) colours += u;
  EXPECT_GT(colours, 100);
  for (int c = 0; c < 768; ++c) EXPECT_LE(RotozoomPalette[c], 63) << c;
}

}  // namespace
