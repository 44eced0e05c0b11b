// The show's frames (70.086 a second) turned into frames at another rate, as a display of
// that rate or a video file shows them. Used by the window, the capture and the web page.
//
//   FrameResampler r(60'000, FrameResampler::Mode::kBlend);
//   for each show frame: r.Add(frame, [](const Frame& out) { show or store out; });
//
// Time runs on the VGA's own clock: show frame n covers [n, n+1) show periods, output frame
// k covers [k, k+1) output periods, both from the same start. In blend mode an output frame
// is the mean of the show frames in its period, each weighted by the time it covers there, so
// motion stays even and two pictures that alternate every retrace read as their mixed colour.
// In hold mode it is the whole show frame that was on the screen when its period began.
// A still picture passes unchanged, bit for bit, in both modes.
//
// Change marks (the contract is Frame's, hardware/machine.h): the resampler reads the marks
// of the frames added, to copy only changed rows into its buffers and to skip comparing rows
// when it blends, and puts marks on its outputs, relative to the output before, by the same
// rules, so the window after it need not compare pictures either.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "hardware/machine.h"

namespace host {

// Whether a display refreshing `hz` times a second shows the show's frames whole, one a
// refresh, rather than blended: one of about 70 Hz.
inline bool ShowsWholeFrames(double hz) { return hz >= 69 && hz <= 71; }

class FrameResampler {
 public:
  enum class Mode { kBlend, kHold };
  // `rate_millihz`: output frames per 1,000 seconds (60 Hz is 60,000), at least 1.
  FrameResampler(int64_t rate_millihz, Mode mode);

  // Adds the next show frame and calls `out` for every output frame that it completes
  // (none, one, or several when the output rate is above the show's).
  void Add(const hw::Frame& frame, const std::function<void(const hw::Frame&)>& out);

  // Output frames completed so far.
  uint64_t Outputs() const { return next_output_; }
  // The number of output frames that `show_frames` show frames complete.
  static uint64_t OutputsFor(uint64_t show_frames, int64_t rate_millihz);

 private:
  // What the frames added say about their rows (Frame's change marks): for frames of one
  // size, the show frame (counted from 0) in which each row last changed or may have.
  // The cache and the output marks both read it.
  struct RowHistory {
    std::vector<uint64_t> changed_at;
    int width = 0, height = 0;
    void Note(const hw::Frame& frame, uint64_t n);
    bool Fits(int w, int h) const { return w == width && h == height; }
    // Row y stayed the same through show frames after `n`.
    bool SameSince(size_t y, uint64_t n) const { return changed_at[y] <= n; }
  };

  // A picture of the current output period, with its weight in 65,536ths of the period.
  // Buffers are reused from one period to the next.
  struct Piece {
    int width = 0, height = 0;
    uint32_t weight = 0;
    std::vector<uint32_t> pixels;
    uint64_t frame = UINT64_MAX;  // the show frame the pixels are, when they are one whole
  };

  // Gathering: the part of the frame's time that lies in the current output period goes to
  // a piece; `continued`: the frame's earlier part went into the last period.
  void Take(const hw::Frame& frame, int64_t from, int64_t to, bool continued);
  bool HoldsPicture(const Piece& piece, const hw::Frame& frame, bool holds_previous) const;
  void MergeLastTwo();
  // Caching: the piece takes the frame's pixels, copying only the rows that may have
  // changed when it already holds an earlier frame of the same size.
  void Store(Piece& piece, const hw::Frame& frame);
  // Output: the period's pictures as one frame, with its change marks.
  void Emit(const std::function<void(const hw::Frame&)>& out);
  void MarkChanges(hw::Frame& frame, bool tracked);
  // Blending: the mean of the period's pieces into out_, row by row.
  const uint32_t* Blend(int width, int height, bool tracked);

  int64_t rate_millihz_;
  Mode mode_;
  uint64_t shown_ = 0;        // show frames added
  uint64_t next_output_ = 0;  // number of the output frame being gathered
  RowHistory rows_;

  // The current output period.
  std::vector<Piece> pieces_;
  size_t used_ = 0;                         // pieces_[0, used_) hold this period
  static constexpr size_t kMaxPieces = 10;  // enough for 10 Hz without mixing early
  bool last_is_frame_ = false;              // pieces_[used_ - 1] holds the frame taken last
  size_t carry_ = 0;                        // the last period's piece with the frame that ended it
  bool written_ = false;                    // pixels of a piece were written since the last output
  uint64_t period_first_ = 0;  // the show frame in which the current output period began

  // The last output, for the marks of the next: whether there was one, its size, the show
  // frame its period began in, whether it was one picture whole.
  bool have_last_ = false;
  int last_w_ = 0, last_h_ = 0;
  uint64_t last_first_ = 0;
  bool last_single_ = false;
  std::vector<uint8_t> rows_same_;  // of the output handed on

  std::vector<uint32_t> out_;   // a blended output
  std::vector<uint32_t> sums_;  // a row's sums while more than two pieces are blended
};

}  // namespace host
