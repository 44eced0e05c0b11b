// The x-ray view: how the frame on screen is made. Beside the picture it shows the palette
// (the entries written during the frame marked), the raster timeline (the writes to the
// registers, the DAC and memory, by scan line), the video memory with the shown window
// framed, the mode, the music as a tracker shows it, and the part with its trick.
//
// It is a reader of the machine and never part of it: the viewer core feeds it, while it is
// on, through the machine's write tap and at each frame shown (ShowInspector,
// conductor/play.h); the front ends ask it for pictures.
//
//   xray::Xray xray;
//   config.inspector = &xray;                  // `x` turns it on (config.inspect: from the start)
//   ...a frame is shown, the view on (CurrentViewerState().xray):
//   xray::PanelImage panel = xray.Picture(390, 1);  // 390 pixels wide, as tall as it needs
//   xray.Point(137);                           // scan line 137 pointed at: marked, its writes
//   listed std::string words = xray.LineText(137);    // "line 137: DAC 0 = 63,12,0; CRTC 0Dh ..."
//
// Pictures are drawn again only where what they show changed; a paused frame costs nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conductor/play.h"
#include "xray/panel.h"
#include "xray/record.h"
#include "xray/seen.h"

namespace xray {

class Xray : public ShowInspector {
 public:
  // ShowInspector: the writes, and each frame shown.
  void PortWritten(const hw::PortWrite& write) override { recorder_.Port(write); }
  void MemoryWritten(uint16_t offset, uint8_t planes, const hw::BeamPlace& at) override {
    recorder_.Memory(offset, planes, at);
  }
  void BiosCalled(uint16_t ax, uint16_t bx, const hw::BeamPlace& at) override {
    recorder_.Bios(ax, bx, at);
  }
  void Rewound() override { recorder_.Rewound(); }
  void Shown(const hw::Frame& frame, const ViewerState& state) override;

  // Whether a frame has been seen (the view was on when one was shown).
  bool HasFrame() const { return seen_.valid; }
  // What was seen of the frame last shown.
  const Seen& LastSeen() const { return seen_; }

  // The panel for the frame last shown, `width` pixels wide with the font `scale` times its
  // 8x16 pixels, as tall as its contents; or at the size and with the raster timeline where
  // `size` says (beside a picture: as tall as it).
  PanelImage Picture(int width, int scale);
  PanelImage Picture(const PanelSize& size);
  // The video memory alone, for a front end that shows it apart from the panel (then
  // PanelSize::memory is false).
  // `update` false: the picture as drawn last, not drawn again (a front end that draws it
  // less often than the frames come).
  PanelImage MemoryPicture(int width, int height, int scale, bool update = true);
  // The scan line whose row of the raster timeline is at (x, y) of the last panel, or -1.
  int LineAt(int x, int y) const { return panel_.LineAt(x, y); }
  // Where palette entry `entry`'s cell lies in the last panel.
  Panel::Box PaletteCell(int entry) const { return panel_.PaletteCell(entry); }

  // The line pointed at (0..448, -1: none): marked on the timeline, its writes listed.
  void Point(int line);
  int Pointed() const { return pointed_; }
  // What the program wrote on scan line `line` (0..448) of the frame last shown, in words.
  std::string LineText(int line) const;

 private:
  WriteRecorder recorder_;
  Seen seen_;
  Panel panel_;
  int pointed_ = -1;
};

// A panel's pixels as the bytes of a browser's ImageData: red, green, blue, alpha.
void CopyRgba(const PanelImage& image, std::vector<uint8_t>& rgba);

}  // namespace xray
