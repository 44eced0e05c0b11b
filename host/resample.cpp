#include "host/resample.h"

#include <algorithm>
#include <cstring>

#include "hardware/pc.h"
#include "host/vector_clones.h"

namespace host {

namespace {

// Both periods as whole numbers of one common unit, 1 / (character clock x output rate in
// millihertz) seconds.
constexpr int64_t kOutputPeriod = kCharClock * 1000;
constexpr uint32_t kOne = 65536;  // the whole output period in weights

int64_t ShowPeriod(int64_t rate_millihz) { return kCharsPerFrame * rate_millihz; }

// The weight of the output period's first `t` units, rounded: differences of these give
// weights that add up to exactly kOne over a whole period.
uint32_t WeightUpTo(int64_t t) {
  return static_cast<uint32_t>((t * kOne + kOutputPeriod / 2) / kOutputPeriod);
}

// Rows are mixed byte by byte (the unused top byte too): each result is
// floor((sum of byte x weight + kOne / 2) / kOne), the weights adding up to kOne.

// Two pictures: b + floor(((a - b) x wa + kOne / 2) / kOne) is that same sum, since
// wb = kOne - wa, in 32-bit lanes with no conversion to floating point.
VORTALO_VECTOR_CLONES
void MixTwo(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict d,
            size_t bytes, uint32_t wa) {
  const int32_t w = static_cast<int32_t>(wa);
  for (size_t i = 0; i < bytes; ++i) {
    const int32_t diff = static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
    d[i] = static_cast<uint8_t>(b[i] + ((diff * w + static_cast<int32_t>(kOne / 2)) >> 16));
  }
}

// More pictures: the sums kept in 32 bits (at most 255 x kOne + kOne / 2).
VORTALO_VECTOR_CLONES
void StartSum(const uint8_t* __restrict row, uint32_t w, uint32_t* __restrict sum, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) sum[i] = row[i] * w + kOne / 2;
}

VORTALO_VECTOR_CLONES
void AddToSum(const uint8_t* __restrict row, uint32_t w, uint32_t* __restrict sum, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) sum[i] += row[i] * w;
}

VORTALO_VECTOR_CLONES
void EndSum(const uint32_t* __restrict sum, uint8_t* __restrict d, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) d[i] = static_cast<uint8_t>(sum[i] >> 16);
}

}  // namespace

FrameResampler::FrameResampler(int64_t rate_millihz, Mode mode)
    : rate_millihz_(std::max<int64_t>(1, rate_millihz)), mode_(mode) {}

uint64_t FrameResampler::OutputsFor(uint64_t show_frames, int64_t rate_millihz) {
  return static_cast<uint64_t>(static_cast<int64_t>(show_frames) * ShowPeriod(rate_millihz) /
                               kOutputPeriod);
}

void FrameResampler::RowHistory::Note(const hw::Frame& frame, uint64_t n) {
  if (!Fits(frame.width, frame.height)) {
    width = frame.width;
    height = frame.height;
    changed_at.assign(static_cast<size_t>(frame.height), n);
  } else if (!frame.rows_same) {
    std::fill(changed_at.begin(), changed_at.end(), n);
  } else {
    for (size_t y = 0; y < changed_at.size(); ++y)
      if (!frame.rows_same[y]) changed_at[y] = n;
  }
}

void FrameResampler::Add(const hw::Frame& frame, const std::function<void(const hw::Frame&)>& out) {
  const int64_t period = ShowPeriod(rate_millihz_);
  const int64_t start = static_cast<int64_t>(shown_) * period;
  const int64_t end = start + period;
  const uint64_t n = shown_++;
  rows_.Note(frame, n);
  for (;;) {
    const int64_t out_start = static_cast<int64_t>(next_output_) * kOutputPeriod;
    const int64_t out_end = out_start + kOutputPeriod;
    const int64_t from = std::max(start, out_start), to = std::min(end, out_end);
    if (to > from) Take(frame, from - out_start, to - out_start, out_start > start);
    if (end < out_end) return;
    Emit(out);
    period_first_ = end == out_end ? n + 1 : n;
    if (end == out_end) return;
  }
}

void FrameResampler::Take(const hw::Frame& frame, int64_t from, int64_t to, bool continued) {
  const uint32_t w = WeightUpTo(to) - WeightUpTo(from);
  // The rest of a frame whose first part ended the last period: its pixels are still in
  // the last period's last piece.
  if (continued && used_ == 0 && carry_ < pieces_.size()) {
    std::swap(pieces_[0], pieces_[carry_]);
    pieces_[0].weight = w;
    used_ = 1;
    return;
  }
  // In hold mode only the picture that began the period counts.
  if (mode_ == Mode::kHold && used_ > 0) {
    pieces_[0].weight += w;
    last_is_frame_ = false;
    return;
  }
  const bool last_holds_previous = last_is_frame_;
  last_is_frame_ = true;
  // A picture that did not change (a still part, a pause) adds time to the piece that
  // holds it instead of another copy.
  if (used_ > 0 && HoldsPicture(pieces_[used_ - 1], frame, last_holds_previous)) {
    pieces_[used_ - 1].weight += w;
    return;
  }
  if (used_ == kMaxPieces) MergeLastTwo();
  if (pieces_.size() <= used_) pieces_.resize(used_ + 1);
  Piece& piece = pieces_[used_++];
  piece.weight = w;
  Store(piece, frame);
}

// Whether `piece` already is the frame's picture: known from the frame's mark when the
// piece holds the frame before, else compared.
bool FrameResampler::HoldsPicture(const Piece& piece, const hw::Frame& frame,
                                  bool holds_previous) const {
  if (piece.width != frame.width || piece.height != frame.height) return false;
  return (frame.same_as_before && holds_previous) ||
         std::memcmp(piece.pixels.data(), frame.pixels, piece.pixels.size() * sizeof(uint32_t)) ==
             0;
}

// Output rates below 10 Hz gather many pictures: the two last ones are mixed into one
// (exact for still pictures, within one step of each colour otherwise).
void FrameResampler::MergeLastTwo() {
  Piece& a = pieces_[used_ - 2];
  Piece& b = pieces_[used_ - 1];
  if (a.width == b.width && a.height == b.height) {
    const uint32_t sum = a.weight + b.weight;
    auto* pa = reinterpret_cast<uint8_t*>(a.pixels.data());
    const auto* pb = reinterpret_cast<const uint8_t*>(b.pixels.data());
    for (size_t i = 0; i < a.pixels.size() * 4; ++i)
      pa[i] = static_cast<uint8_t>((pa[i] * a.weight + pb[i] * b.weight + sum / 2) / sum);
    a.weight = sum;
    a.frame = UINT64_MAX;
    written_ = true;
  } else if (b.weight > a.weight) {
    std::swap(a, b);
    a.weight += b.weight;
  } else {
    a.weight += b.weight;
  }
  --used_;
}

void FrameResampler::Store(Piece& piece, const hw::Frame& frame) {
  piece.width = frame.width;
  piece.height = frame.height;
  const uint64_t n = shown_ - 1;
  const size_t width = static_cast<size_t>(frame.width);
  if (piece.frame < n && piece.pixels.size() == width * frame.height &&
      rows_.Fits(frame.width, frame.height)) {
    for (size_t y = 0; y < rows_.changed_at.size(); ++y) {
      if (!rows_.SameSince(y, piece.frame))
        std::memcpy(piece.pixels.data() + y * width, frame.pixels + y * width,
                    width * sizeof(uint32_t));
    }
  } else {
    piece.pixels.assign(frame.pixels, frame.pixels + width * frame.height);
  }
  piece.frame = n;
  written_ = true;
}

void FrameResampler::Emit(const std::function<void(const hw::Frame&)>& out) {
  // Pictures of two sizes (a mode change) are not mixed: the one on the screen longest
  // fills the period on its own.
  size_t longest = 0;
  bool one_size = true;
  for (size_t i = 1; i < used_; ++i) {
    if (pieces_[i].weight > pieces_[longest].weight) longest = i;
    one_size =
        one_size && pieces_[i].width == pieces_[0].width && pieces_[i].height == pieces_[0].height;
  }
  const Piece& main = pieces_[longest];
  hw::Frame frame;
  frame.width = main.width;
  frame.height = main.height;
  frame.number = next_output_;
  const bool tracked = one_size && rows_.Fits(main.width, main.height);
  MarkChanges(frame, tracked);
  if (!one_size || main.weight == kOne) {
    frame.pixels = main.pixels.data();  // one picture whole: no copy
  } else {
    frame.pixels = Blend(main.width, main.height, tracked);
  }
  ++next_output_;
  // The last piece holds the frame that ended this period, which may go on into the next.
  carry_ = last_is_frame_ ? used_ - 1 : pieces_.size();
  used_ = 0;
  out(frame);
}

// The output's marks, relative to the output before: rows that stayed the same through every
// show frame of this period and the last one are the same in both outputs (the mean of
// equal rows being the row itself); one picture whole with nothing new written since the
// last output's one picture is the same picture.
void FrameResampler::MarkChanges(hw::Frame& frame, bool tracked) {
  if (tracked && have_last_ && frame.width == last_w_ && frame.height == last_h_) {
    rows_same_.resize(static_cast<size_t>(frame.height));
    for (size_t y = 0; y < rows_same_.size(); ++y) rows_same_[y] = rows_.SameSince(y, last_first_);
    frame.rows_same = rows_same_.data();
  }
  have_last_ = true;
  last_w_ = frame.width;
  last_h_ = frame.height;
  last_first_ = period_first_;
  frame.same_as_before = used_ == 1 && last_single_ && !written_;
  last_single_ = used_ == 1;
  written_ = false;
}

const uint32_t* FrameResampler::Blend(int width, int height, bool tracked) {
  const size_t w = static_cast<size_t>(width), bytes = w * 4;
  out_.resize(w * height);
  for (int y = 0; y < height; ++y) {
    const size_t at = y * w;
    auto row = [&](size_t i) {
      return reinterpret_cast<const uint8_t*>(pieces_[i].pixels.data() + at);
    };
    auto* d = reinterpret_cast<uint8_t*>(out_.data() + at);
    // Rows that are the same in every picture are copied, the others mixed byte by byte
    // (the unused top byte too), in loops the compiler turns into vector code. A row known
    // to have stayed the same through the period needs no comparing.
    bool same = true;
    const bool known_same = tracked && rows_.SameSince(static_cast<size_t>(y), period_first_);
    for (size_t i = 1; i < used_ && same && !known_same; ++i)
      same = std::memcmp(row(0), row(i), bytes) == 0;
    if (same) {
      std::memcpy(d, row(0), bytes);
    } else if (used_ == 2 && pieces_[0].weight + pieces_[1].weight == kOne) {
      MixTwo(row(0), row(1), d, bytes, pieces_[0].weight);
    } else {
      sums_.resize(bytes);
      StartSum(row(0), pieces_[0].weight, sums_.data(), bytes);
      for (size_t i = 1; i < used_; ++i) AddToSum(row(i), pieces_[i].weight, sums_.data(), bytes);
      EndSum(sums_.data(), d, bytes);
    }
  }
  return out_.data();
}

}  // namespace host
