// Test harness: a fresh machine for each test, frames kept as the beam finishes them.
//
//   Harness h;                    // machine reset, program variables zeroed, text mode
//   h.Keep(5);                    // keep the RGB of frame 5
//   SetVideoMode(0x13); ...       // drive the show's code directly
//   EXPECT_EQ(h.Pixel(5, x, line), 0x00FFFFFF);
//   int code = h.RunUntilEnd([] { ExitDemo(); });   // code of a program end, or -1
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "hardware/machine.h"
#include "hardware/pc.h"

class Harness : public hw::Presenter {
 public:
  explicit Harness(const hw::MachineConfig& config = {});
  ~Harness() override;

  // Keep the pixels of frame `number` (or every frame with KeepAll).
  void Keep(uint64_t number) { wanted_.insert(number); }
  void KeepAll() { keep_all_ = true; }
  bool Has(uint64_t number) const { return kept_.count(number) != 0; }
  const std::vector<uint32_t>& Pixels(uint64_t number) const { return kept_.at(number); }
  int Width(uint64_t number) const { return widths_.at(number); }
  // 0x00RRGGBB of pixel x on scan line `line` of a kept frame.
  uint32_t Pixel(uint64_t number, int x, int line) const {
    return kept_.at(number)[static_cast<size_t>(line) * widths_.at(number) + x];
  }
  // Frames presented so far.
  uint64_t FramesSeen() const { return frames_seen_; }

  // Stop the code under test when frame `number` has been presented (throws StopRun).
  void StopAt(uint64_t number) { stop_at_ = number; }
  struct StopRun {};

  // Runs `body`; returns the exit code when it ended the program, -1 when it returned,
  // -2 when StopAt stopped it.
  int RunUntilEnd(const std::function<void()>& body);

  void Present(const hw::Frame& frame) override;

 private:
  std::set<uint64_t> wanted_;
  bool keep_all_ = false;
  std::map<uint64_t, std::vector<uint32_t>> kept_;
  std::map<uint64_t, int> widths_;
  uint64_t frames_seen_ = 0;
  int64_t stop_at_ = -1;
};

// A harness that presses Escape, and keeps it down, once frame `frame` has been scanned out.
class EscapeAt : public Harness {
 public:
  explicit EscapeAt(uint64_t frame) : frame_(frame) {}
  void Present(const hw::Frame& frame) override {
    if (frame.number == frame_) hw::KeyEvent(kEscMake);
    Harness::Present(frame);
  }

 private:
  uint64_t frame_;
};

// Retraces that ExitDemo itself takes before the program has ended, on a fresh machine.
uint64_t ExitRetraces();

// 6-bit DAC components as the scan-out shows them: 8-bit, the top two bits repeated below.
constexpr uint32_t Rgb6(uint32_t r, uint32_t g, uint32_t b) {
  auto e = [](uint32_t c) { return (c << 2) | (c >> 4); };
  return (e(r) << 16) | (e(g) << 8) | e(b);
}
