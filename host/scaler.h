// Crisp scaling of a frame into a window: as if the picture were first enlarged by a whole
// number in each direction with nearest pixels, then smoothly reduced to the target size.
// Pixels stay sharp; only the seams between source pixels get one blended column or row.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

class CrispScaler {
 public:
  // Scales `src` (sw x sh, 0x00RRGGBB) into `dst` (dw x dh, `dst_pitch` pixels per row).
  // With `changed` (one flag per source row), only the target rows that depend on a changed
  // source row are written; the rows of the last call must still be in `dst`. Returns the
  // target rows written as [first, last), empty when none.
  struct Rows {
    int first = 0, last = 0;
  };
  Rows Scale(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh, int dst_pitch,
             const std::vector<bool>* changed = nullptr);

 private:
  struct Tap {
    int first, second;  // source index of the two neighbours
    uint32_t weight;    // of the second, 0..256
  };
  static void MakeTaps(std::vector<Tap>& taps, int from, int to);

  int sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
  std::vector<Tap> xtaps_, ytaps_;
  std::vector<uint32_t> rows_;   // every source row scaled to the target width
  std::vector<uint32_t> mixed_;  // two source rows blended, at the source's width
};

}  // namespace host
