// The machine looked at from outside: the VGA read in place, and the write tap.
#include "hardware/inspect.h"

#include "hardware/machine_state.h"
#include "hardware/pc.h"

namespace hw {

VgaView InspectVga() {
  const VgaState& vga = Vga();
  VgaView view;
  view.planes = vga.mem.data();
  view.dac = vga.dac.data();
  view.rgb = vga.rgb.data();
  view.seq = vga.seq.data();
  view.crtc = vga.crtc.data();
  view.gc = vga.gc.data();
  view.attr = vga.attr.data();
  view.attr_index = vga.attr_index;
  view.text = vga.text.data();
  view.text_mode = vga.text_mode;
  view.start_latched = vga.start_latched;
  view.pel_latched = vga.pel_latched;
  view.beam = vga.beam;
  view.retraces = vga.retraces;
  return view;
}

BeamPlace BeamPlaceNow(const VgaState& vga) {
  // Writes do not move the beam: a run of them (a frame's memory, a palette) is at one place.
  thread_local uint64_t last_beam = UINT64_MAX, last_retraces = 0;
  thread_local BeamPlace last;
  if (vga.beam == last_beam && vga.retraces == last_retraces) return last;
  const int in_frame = static_cast<int>(vga.beam % kCharsPerFrame);
  last = BeamPlace{vga.retraces, static_cast<uint16_t>(in_frame / kCharsPerLine),
                   static_cast<uint8_t>(in_frame % kCharsPerLine)};
  last_beam = vga.beam;
  last_retraces = vga.retraces;
  return last;
}

void SetWriteTap(WriteTap* tap) { M().tap = tap; }
WriteTap* CurrentWriteTap() { return M().tap; }

}  // namespace hw
