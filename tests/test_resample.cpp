// Show frames resampled to a display's or a video's rate: blends are the time-weighted mean
// of the frames in each period, still pictures pass bit for bit, and the number of frames
// follows the rate exactly, here on small pictures and over the whole show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "host/resample.h"

namespace {

constexpr double kShowRate = 25'175'000.0 / 8 / (100 * 449);

struct Picture {
  int width = 8, height = 4;
  std::vector<uint32_t> pixels;
  hw::Frame AsFrame(uint64_t number) const {
    hw::Frame f;
    f.width = width;
    f.height = height;
    f.pixels = pixels.data();
    f.number = number;
    return f;
  }
};

Picture Filled(uint32_t colour, int width = 8, int height = 4) {
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<size_t>(width) * height, colour);
  return p;
}

// Weight of show frame n in output frame k at `rate` Hz, from the two time intervals.
double Overlap(uint64_t n, uint64_t k, double rate) {
  const long double a0 = n / static_cast<long double>(kShowRate), a1 = (n + 1) / kShowRate;
  const long double b0 = k / static_cast<long double>(rate), b1 = (k + 1) / rate;
  const long double o = std::min(a1, b1) - std::max(a0, b0);
  return o > 0 ? static_cast<double>(o * rate) : 0.0;
}

double Channel(uint32_t p, int shift) { return (p >> shift) & 0xFF; }

struct Output {
  uint64_t number;
  int width, height;
  std::vector<uint32_t> pixels;
};

std::vector<Output> Resample(const std::vector<const Picture*>& frames, int64_t millihz,
                             host::FrameResampler::Mode mode) {
  host::FrameResampler r(millihz, mode);
  std::vector<Output> out;
  for (size_t n = 0; n < frames.size(); ++n) {
    r.Add(frames[n]->AsFrame(n), [&](const hw::Frame& f) {
      out.push_back({f.number, f.width, f.height,
                     std::vector<uint32_t>(f.pixels, f.pixels + f.width * f.height)});
    });
  }
  EXPECT_EQ(r.Outputs(), out.size());
  return out;
}

}  // namespace

TEST(FrameResampler, BlendIsTheTimeWeightedMeanAndFollowsTheRate) {
  // Two pictures alternating every retrace, as the flicker colour mix does, with a third
  // now and then; each output must be their mean weighted by the time each was shown.
  // Then the same pictures each held for one to four retraces, as parts that stand still
  // or move at a slower rate do.
  const Picture a = Filled(0x00FF2000), b = Filled(0x000040FF), c = Filled(0x00808080);
  std::vector<const Picture*> alternating, runs;
  for (int n = 0; n < 701; ++n) alternating.push_back(n % 7 == 6 ? &c : (n & 1) ? &b : &a);
  const Picture* const abc[] = {&a, &b, &c};
  for (int run = 0; runs.size() < 701; ++run) runs.insert(runs.end(), 1 + run % 4, abc[run % 3]);
  for (const auto* sequence : {&alternating, &runs})
    for (int64_t millihz : {60'000, 59'940, 50'000, 24'000, 144'000, 10'000}) {
      SCOPED_TRACE(millihz);
      const std::vector<const Picture*>& frames = *sequence;
      const double rate = millihz / 1000.0;
      const auto out = Resample(frames, millihz, host::FrameResampler::Mode::kBlend);
      EXPECT_EQ(out.size(), static_cast<size_t>(std::floor(frames.size() * rate / kShowRate)));
      for (const Output& o : out) {
        ASSERT_EQ(o.width, 8);
        for (int shift : {16, 8, 0}) {
          double mean = 0, total = 0;
          for (uint64_t n = 0; n < frames.size(); ++n) {
            const double w = Overlap(n, o.number, rate);
            mean += w * Channel(frames[n]->pixels[0], shift);
            total += w;
          }
          ASSERT_NEAR(total, 1.0, 1e-9);
          ASSERT_NEAR(Channel(o.pixels[5], shift), mean, 0.51) << "frame " << o.number;
        }
      }
    }
}

TEST(FrameResampler, StillPicturesAndWholeFramesPassBitForBit) {
  // A picture with every kind of colour in it, repeated: blended or held, at any rate, the
  // output is the picture itself.
  Picture still = Filled(0, 64, 16);
  for (size_t i = 0; i < still.pixels.size(); ++i)
    still.pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  const std::vector<const Picture*> frames(300, &still);
  for (auto mode : {host::FrameResampler::Mode::kBlend, host::FrameResampler::Mode::kHold}) {
    for (int64_t millihz : {60'000, 70'086, 75'000, 1'000, 1'000'000}) {
      SCOPED_TRACE(millihz);
      const auto out = Resample(frames, millihz, mode);
      ASSERT_FALSE(out.empty());
      for (const Output& o : out) ASSERT_EQ(o.pixels, still.pixels) << o.number;
    }
  }
  // Held frames are whole show frames, never a mix, even where the pictures alternate.
  const Picture a = Filled(0x00112233), b = Filled(0x00445566);
  std::vector<const Picture*> alternating;
  for (int n = 0; n < 100; ++n) alternating.push_back((n & 1) ? &b : &a);
  for (const Output& o : Resample(alternating, 60'000, host::FrameResampler::Mode::kHold)) {
    const uint64_t first = static_cast<uint64_t>(o.number * kShowRate / 60.0);
    EXPECT_EQ(o.pixels, alternating[first]->pixels) << o.number;
  }
}

TEST(FrameResampler, FramesKnownToBeTheSameGiveTheSameOutputs) {
  // Frames marked the same as the one before (as the scan-out marks a still picture) give
  // the outputs of the same frames unmarked, and an output marked the same as the one
  // before is it, pixel for pixel.
  const Picture a = Filled(0x00FF2000), b = Filled(0x000040FF), c = Filled(0x00808080);
  const Picture* const abc[] = {&a, &b, &c};
  std::vector<const Picture*> runs;
  for (int run = 0; runs.size() < 701; ++run) runs.insert(runs.end(), 1 + run % 5, abc[run % 3]);
  for (int64_t millihz : {60'000, 50'000, 144'000, 24'000}) {
    SCOPED_TRACE(millihz);
    const auto plain = Resample(runs, millihz, host::FrameResampler::Mode::kBlend);
    host::FrameResampler r(millihz, host::FrameResampler::Mode::kBlend);
    std::vector<Output> hinted;
    std::vector<bool> marked;
    for (size_t n = 0; n < runs.size(); ++n) {
      hw::Frame f = runs[n]->AsFrame(n);
      f.same_as_before = n > 0 && runs[n] == runs[n - 1];
      r.Add(f, [&](const hw::Frame& o) {
        hinted.push_back({o.number, o.width, o.height,
                          std::vector<uint32_t>(o.pixels, o.pixels + o.width * o.height)});
        marked.push_back(o.same_as_before);
      });
    }
    ASSERT_EQ(hinted.size(), plain.size());
    int same = 0;
    for (size_t k = 0; k < hinted.size(); ++k) {
      ASSERT_EQ(hinted[k].pixels, plain[k].pixels) << k;
      if (!marked[k]) continue;
      ++same;
      ASSERT_GT(k, 0u);
      EXPECT_EQ(hinted[k].pixels, hinted[k - 1].pixels) << k;
    }
    if (millihz >= 50'000) {
      EXPECT_GT(same, 0) << "a picture held over whole periods";
    }
  }
}

TEST(FrameResampler, RowsKnownToStayTheSameAreMarkedInTheOutputs) {
  // Frames whose rows change now and then, each frame telling which rows are the same as
  // in the frame before (some unchanged rows not told, as a scan-out may not know): the
  // outputs are those of the frames told nothing, and every output row marked the same as
  // in the output before is it.
  std::vector<Picture> frames(600, Filled(0, 8, 16));
  std::vector<std::vector<uint8_t>> same(frames.size(), std::vector<uint8_t>(16, 0));
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (size_t n = 1; n < frames.size(); ++n) {
    frames[n] = frames[n - 1];
    for (int y = 0; y < 16; ++y) {
      const uint32_t roll = next() >> 16;
      if (roll % 10 < 2) {
        for (int x = 0; x < 8; ++x) frames[n].pixels[y * 8 + x] = next() & 0xFFFFFF;
      } else {
        same[n][y] = roll % 10 != 9;  // one unchanged row in eight is not told
      }
    }
  }
  std::vector<const Picture*> plain_frames;
  for (const Picture& p : frames) plain_frames.push_back(&p);
  for (int64_t millihz : {60'000, 50'000, 144'000, 24'000, 5'000}) {
    SCOPED_TRACE(millihz);
    const auto plain = Resample(plain_frames, millihz, host::FrameResampler::Mode::kBlend);
    host::FrameResampler r(millihz, host::FrameResampler::Mode::kBlend);
    std::vector<Output> hinted;
    int marked = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
      hw::Frame f = frames[n].AsFrame(n);
      if (n > 0) f.rows_same = same[n].data();
      r.Add(f, [&](const hw::Frame& o) {
        hinted.push_back({o.number, o.width, o.height,
                          std::vector<uint32_t>(o.pixels, o.pixels + o.width * o.height)});
        if (!o.rows_same) return;
        ASSERT_GT(hinted.size(), 1u);
        const Output& before = hinted[hinted.size() - 2];
        for (int y = 0; y < o.height; ++y) {
          if (!o.rows_same[y]) continue;
          ++marked;
          for (int x = 0; x < o.width; ++x)
            ASSERT_EQ(o.pixels[y * o.width + x], before.pixels[y * o.width + x])
                << "output " << o.number << " row " << y;
        }
      });
    }
    ASSERT_EQ(hinted.size(), plain.size());
    for (size_t k = 0; k < hinted.size(); ++k) ASSERT_EQ(hinted[k].pixels, plain[k].pixels) << k;
    if (millihz >= 24'000) {
      EXPECT_GT(marked, 0);
    }
  }
}

TEST(FrameResampler, PicturesOfTwoSizesAreNotMixed) {
  // Text mode (720x400) changing to 320x400 inside an output period: the output is one of
  // them whole, the one that was on the screen longer.
  const Picture text = Filled(0x00AAAAAA, 72, 4), graphics = Filled(0x00000000, 32, 4);
  struct Case {
    int text_frames;  // then graphics
    size_t output;    // an output frame at 60 Hz whose period holds the change
    int width;        // its width
  };
  // Output periods at 60 Hz: number 0 holds 86 % of show frame 0, number 3 holds 43 % of
  // show frame 3 and 57 % of frame 4, number 2 holds 57 % of frame 2 and 43 % of frame 3.
  for (Case c : {Case{1, 0, 72}, Case{4, 3, 32}, Case{3, 2, 72}}) {
    SCOPED_TRACE(c.text_frames);
    std::vector<const Picture*> frames(static_cast<size_t>(c.text_frames), &text);
    frames.resize(6, &graphics);
    const auto out = Resample(frames, 60'000, host::FrameResampler::Mode::kBlend);
    ASSERT_GT(out.size(), c.output);
    EXPECT_EQ(out[c.output].width, c.width);
    EXPECT_EQ(out[c.output].pixels, (c.width == 72 ? text : graphics).pixels);
  }
}

TEST(FrameResampler, WholeShowAt60HzMixesTheFlickerColoursAndKeepsTheCount) {
  const std::string show = VORTALO_SHOW_DIR;
  if (access((show + "/kvgraph1.dat").c_str(), R_OK) != 0) GTEST_SKIP() << "no show data";
  // The flicker colour mix alternates two pictures every retrace from about retrace 5105:
  // keep the show frames around one output frame there and check it pixel by pixel.
  constexpr uint64_t kOut = 4452;
  const uint64_t first = static_cast<uint64_t>(kOut * kShowRate / 60.0);
  std::map<uint64_t, std::vector<uint32_t>> sources;
  std::vector<uint32_t> blended;
  host::FrameResampler resampler(60'000, host::FrameResampler::Mode::kBlend);
  uint64_t shown = 0;
  CaptureOptions options;
  options.data_dir = show;
  options.params = {"nomusic"};
  options.on_frame = [&](const hw::Frame& frame) {
    ++shown;
    if (frame.number >= first && frame.number <= first + 2) {
      sources[frame.number].assign(frame.pixels, frame.pixels + frame.width * frame.height);
    }
    resampler.Add(frame, [&](const hw::Frame& out) {
      if (out.number == kOut) blended.assign(out.pixels, out.pixels + out.width * out.height);
    });
  };
  options.on_final = [](const hw::Frame&) {};
  const CaptureResult r = RunCapture(options);
  EXPECT_EQ(shown, r.retraces);
  EXPECT_EQ(resampler.Outputs(), static_cast<uint64_t>(std::floor(r.retraces * 60 / kShowRate)));
  ASSERT_EQ(blended.size(), 320u * 400u);
  ASSERT_EQ(sources.size(), 3u);
  ASSERT_NE(sources[first], sources[first + 1]) << "not alternating pictures here";
  int mixed = 0;
  for (size_t i = 0; i < blended.size(); ++i) {
    for (int shift : {16, 8, 0}) {
      double mean = 0;
      for (const auto& [n, pixels] : sources)
        mean += Overlap(n, kOut, 60) * Channel(pixels[i], shift);
      ASSERT_NEAR(Channel(blended[i], shift), mean, 0.51) << "pixel " << i;
    }
    mixed += blended[i] != sources[first][i] && blended[i] != sources[first + 1][i];
  }
  EXPECT_GT(mixed, 1000);  // a mixed colour, not one of the two pictures
}
