// The x-ray view: what it records of the program's writes and on which scan line, what it
// shows of the machine and the music at a frame, the panel it draws, the key that opens it,
// and that looking changes nothing of the show.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xmp.h>
#include <xmp_formats.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "conductor/controls.h"
#include "conductor/parts.h"
#include "conductor/play.h"
#include "hardware/inspect.h"
#include "hardware/machine.h"
#include "hardware/pc.h"
#include "host/web.h"
#include "parts/raster_curtain/raster_curtain.h"
#include "shell/frame.h"
#include "shell/step.h"
#include "tests/harness.h"
#include "xray/xray.h"

namespace {

bool HaveShowData() {
  for (const char* f : {"kvmusic1.dat", "kvmusic2.dat", "kvmusic3.dat", "kvgraph1.dat"}) {
    if (access((std::string(VORTALO_SHOW_DIR) + "/" + f).c_str(), R_OK) != 0) return false;
  }
  return true;
}

// The scan line the beam is on.
int BeamLine() { return static_cast<int>(hw::InspectVga().beam % kCharsPerFrame / kCharsPerLine); }

// Reads Input Status 1, as a program polling it does, until the beam is on line `line`.
void BeamTo(int line) {
  while (BeamLine() != line) In(kInputStatus1);
}

// A harness whose machine's writes the view sees, and which shows it frame `frame`.
class XrayHarness : public Harness {
 public:
  explicit XrayHarness(uint64_t frame) : frame_(frame) { hw::SetWriteTap(&xray); }
  ~XrayHarness() override { hw::SetWriteTap(nullptr); }
  void Present(const hw::Frame& frame) override {
    if (frame.number == frame_) xray.Shown(frame, ViewerState{});
    Harness::Present(frame);
  }
  xray::Xray xray;

 private:
  uint64_t frame_;
};

}  // namespace

// Each kind of write in words, on the line the beam was on: the examples of the view.
TEST(XrayRecord, WritesAreToldOnTheirLines) {
  Harness h;
  SetVideoMode(0x13);
  xray::WriteRecorder recorder;
  struct Tap : hw::WriteTap {
    explicit Tap(xray::WriteRecorder& r) : r(r) {}
    void PortWritten(const hw::PortWrite& w) override { r.Port(w); }
    void MemoryWritten(uint16_t o, uint8_t p, const hw::BeamPlace& at) override {
      r.Memory(o, p, at);
    }
    void BiosCalled(uint16_t ax, uint16_t bx, const hw::BeamPlace& at) override {
      r.Bios(ax, bx, at);
    }
    xray::WriteRecorder& r;
  } tap(recorder);
  // A frame of writes, from its retrace on.
  PollStatusUntil(kStatusRetrace, kStatusRetrace);
  hw::SetWriteTap(&tap);
  const uint64_t frame = RetraceCount();
  SetColor(20, 1, 2, 3);  // in the retrace: line 412
  BeamTo(5);
  Out(kDacWriteIndex, 0);
  for (uint8_t c : {63, 12, 0}) Out(kDacData, c);
  OutWord(kCrtcIndex, 0x400D);
  BeamTo(6);
  Out(kDacWriteIndex, 5);
  for (uint8_t c : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) Out(kDacData, c);  // three, and one begun
  BeamTo(7);
  OutWord(kSeqIndex, 0x0302);
  OutWord(kGcIndex, 0x0104);
  In(kInputStatus1);  // the attribute flip-flop to its index
  Out(kAttrIndex, 0x33);
  Out(kAttrIndex, 2);
  BeamTo(8);
  Poke(100, 1);
  Poke(107, 2);
  Out(kPicMask, 0xFD);
  BeamTo(9);
  SetVideoMode(0x13);
  hw::SetWriteTap(nullptr);
  std::vector<xray::Write> writes;
  recorder.TakeFrame(frame, writes);

  const std::map<int, std::string> lines = {
      {412, "line 412 (vertical retrace): DAC 20 = 1,2,3"},
      {5, "line 5: DAC 0 = 63,12,0; CRTC 0Dh start address low = 40h (was 00h)"},
      {6, "line 6: DAC 5-7 (3 entries: 5 = 1,2,3 ... 7 = 7,8,9); DAC 8 = 10,-,- (in part)"},
      {7,
       "line 7: SEQ 02h map mask = 03h (was 0Fh); GC 04h read map select = 01h (was 00h); "
       "ATTR 13h pel panning = 02h (was 00h)"},
      // The map mask lets plane 0 through and not plane 3 (offset 107 in chain-4).
      {8, "line 8: memory 0064h-006Bh: 2 bytes, planes 0; interrupt mask = FDh"},
      {9, "line 9: BIOS mode 13h"},
      {4, "line 4: no writes"},
      {405, "line 405 (below the picture): no writes"},
      {430, "line 430 (before the picture): no writes"},
  };
  for (const auto& [line, text] : lines) EXPECT_EQ(xray::LineText(writes, line), text);

  // Each write knows where the beam was; the record is of one frame only.
  for (const xray::Write& w : writes) EXPECT_LT(w.clock, kCharsPerLine);
  recorder.TakeFrame(frame, writes);
  EXPECT_TRUE(writes.empty()) << "a frame's writes are taken once";
}

// Writes of another frame, or a machine put back, start the record afresh.
TEST(XrayRecord, KeepsOneFrameAndForgetsOnRewind) {
  xray::WriteRecorder r;
  auto crtc = [&](uint64_t frame, uint8_t value) {
    hw::PortWrite w;
    w.port = kCrtcData;
    w.reg = kCrtcOffset;
    w.value = value;
    w.at = {frame, 10, 0};
    r.Port(w);
  };
  std::vector<xray::Write> writes;
  crtc(7, 1);
  crtc(8, 2);
  r.TakeFrame(7, writes);
  EXPECT_TRUE(writes.empty()) << "frame 7's writes gave way to frame 8's";
  crtc(8, 3);
  r.TakeFrame(8, writes);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].value, 3);
  crtc(9, 4);
  r.Rewound();
  crtc(9, 5);
  r.TakeFrame(9, writes);
  ASSERT_EQ(writes.size(), 1u) << "a rewind forgets what came before it";
  EXPECT_EQ(writes[0].value, 5);
}

// The raster curtain races the beam: bar q goes into the top row in the horizontal blanking
// of scan line q - 1. The timeline has each bar on its line, in words and in the strip.
TEST(XrayRecord, RasterCurtainBarsOnTheirScanLines) {
  constexpr uint64_t kFrame = 2;  // the curtain's second frame: its counter is 1
  XrayHarness h(kFrame);
  h.StopAt(kFrame + 1);
  ASSERT_EQ(h.RunUntilEnd([] { RunSteps(StepRasterCurtain); }), -2);
  ASSERT_TRUE(h.xray.HasFrame());
  const xray::Seen& seen = h.xray.LastSeen();
  ASSERT_EQ(seen.frame, kFrame);

  std::map<int, const xray::Write*> memory_by_line;
  for (const xray::Write& w : seen.writes) {
    if (w.kind == xray::WriteKind::kMemory) memory_by_line[w.line] = &w;
  }
  // The last bar and the top row cleared right after it share scan line 379: one run.
  for (int q = 1; q < kCurtainBars; ++q) {
    SCOPED_TRACE(q);
    const auto it = memory_by_line.find(q - 1);
    ASSERT_NE(it, memory_by_line.end());
    const xray::Write& w = *it->second;
    const int x = CurtainBarX(1, static_cast<uint16_t>(q));
    EXPECT_EQ(w.low, x);
    EXPECT_EQ(w.high, x + 7);
    EXPECT_EQ(w.count, 8u);
    EXPECT_GE(w.clock, 80) << "in the horizontal blanking";
    char words[64];
    std::snprintf(words, sizeof words, "line %d: memory %04Xh-%04Xh: 8 bytes", q - 1, x, x + 7);
    EXPECT_EQ(h.xray.LineText(q - 1), words);
  }
  // The last bar and the top row cleared right after it share scan line 379: one run.
  EXPECT_EQ(h.xray.LineText(kCurtainBars - 1), "line 379: memory 0000h-013Fh: 328 bytes");
  EXPECT_EQ(h.xray.LineText(kCurtainBars), "line 380: no writes");
  EXPECT_EQ(h.xray.LineText(412), "line 412 (vertical retrace): CRTC 13h offset = 00h");
  EXPECT_EQ(h.xray.LineText(390), "line 390: no writes");

  // The strip: one row a line at scale 1, the memory column lit on the bars' lines only.
  const xray::PanelImage panel = h.xray.Picture(390, 1);
  int column_x = -1;
  for (int x = 0; x < 40 && column_x < 0; ++x) {
    if (panel.pixels[static_cast<size_t>(100) * panel.width + x] ==
        xray::Opaque(xray::KindColour(xray::WriteKind::kMemory))) {
      column_x = x;
    }
  }
  ASSERT_GE(column_x, 0) << "no memory mark on line 100";
  for (int line = 0; line < kDisplayLines; ++line) {
    const bool lit = panel.pixels[static_cast<size_t>(line) * panel.width + column_x] ==
                     xray::Opaque(xray::KindColour(xray::WriteKind::kMemory));
    EXPECT_EQ(lit, line < kCurtainBars) << "line " << line;
    EXPECT_EQ(h.xray.LineAt(column_x, line), line);
  }
}

// At a retrace of the diagonal bars (the whole palette sent every frame, entries 1..200):
// the palette the view draws is the DAC's at that retrace, read through the DAC's ports, and
// the entries written during the frame are the ones marked.
TEST(XrayView, PaletteIsTheDacAtTheRetrace) {
  if (!HaveShowData()) GTEST_SKIP() << "no show data in " << VORTALO_SHOW_DIR;
  constexpr uint64_t kFrame = 3700;
  xray::Xray view;
  std::vector<uint32_t> dac;
  xray::PanelImage panel;
  CaptureOptions options;
  options.data_dir = VORTALO_SHOW_DIR;
  options.from = kFrame;
  options.stop_at = kFrame + 1;
  options.xray = &view;
  options.on_frame = [&](const hw::Frame& f) {
    if (f.number != kFrame) return;
    panel = view.Picture(480, 1);
    Out(kDacReadIndex, 0);
    for (int i = 0; i < 256; ++i) {
      const uint32_t r = In(kDacData), g = In(kDacData), b = In(kDacData);
      dac.push_back(Rgb6(r, g, b));
    }
  };
  RunCapture(options);
  ASSERT_EQ(dac.size(), 256u);
  ASSERT_EQ(view.LastSeen().frame, kFrame);
  EXPECT_EQ(view.LastSeen().written_count, 200);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    const xray::Panel::Box cell = view.PaletteCell(i);
    // The cell's far corner: away from the mark of a written entry.
    const uint32_t drawn =
        panel.pixels[static_cast<size_t>(cell.y + cell.h - 3) * panel.width + cell.x + cell.w - 3];
    EXPECT_EQ(drawn, xray::Opaque(dac[static_cast<size_t>(i)]));
    const uint32_t corner =
        panel.pixels[static_cast<size_t>(cell.y + 1) * panel.width + cell.x + 1];
    EXPECT_EQ(corner == xray::Opaque(0xFFFFFF), i >= 1 && i <= 200) << "the written mark";
  }
}

// The tracker view follows what is heard: the module's sound heard by a retrace (the WAV up
// to it) ends with the sound a player of the module's own makes in `heard_frames`, and the
// view's order and row are that player's there, within 256 sample frames.
TEST(XrayView, TrackerIsThePlayersAtTheSoundHeard) {
  if (!HaveShowData()) GTEST_SKIP() << "no show data in " << VORTALO_SHOW_DIR;
  constexpr int kRate = 22000;
  const std::vector<uint64_t> frames = {400, 401, 700, 1100};
  xray::Xray view;
  std::map<uint64_t, MusicNow> seen;
  const std::string wav = ::testing::TempDir() + "/xray-music-" + std::to_string(getpid()) + ".wav";
  CaptureOptions options;
  options.data_dir = VORTALO_SHOW_DIR;
  options.stop_at = static_cast<int64_t>(frames.back()) + 1;
  options.wav_path = wav;
  options.xray = &view;
  options.on_frame = [&](const hw::Frame& f) { seen[f.number] = view.LastSeen().music; };
  RunCapture(options);
  std::ifstream in(wav, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  std::remove(wav.c_str());
  ASSERT_GT(bytes.size(), 44u);
  std::vector<int16_t> sound((bytes.size() - 44) / 2);
  std::memcpy(sound.data(), bytes.data() + 44, sound.size() * 2);

  // Sample frames the sound has reached when the beam enters retrace n.
  auto heard_by = [](uint64_t n) {
    const double beam = (static_cast<double>(n) * kLinesPerFrame - 37) * kCharsPerLine;
    return static_cast<size_t>(std::floor(beam / (25'175'000.0 / 8.0) * kRate));
  };
  for (uint64_t frame : frames) {
    SCOPED_TRACE(frame);
    const MusicNow& music = seen.at(frame);
    ASSERT_TRUE(music.playing);
    EXPECT_EQ(music.file, "kvmusic1.dat");
    ASSERT_GT(music.heard_frames, 1024u);
    // The module on a player of its own, mixed as the show mixes it.
    std::ifstream file(std::string(VORTALO_SHOW_DIR) + "/" + music.file, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(file)), {});
    xmp_context c = xmp_create_context();
    ASSERT_EQ(xmp_formats_choose("mod"), 0);
    ASSERT_EQ(xmp_load_module_from_memory(c, data.data(), static_cast<long>(data.size())), 0);
    xmp_formats_choose(nullptr);
    ASSERT_EQ(xmp_start_player(c, kRate, 0), 0);
    std::vector<int16_t> mixed(music.heard_frames * 2);
    xmp_frame_info before{}, after{};
    const size_t split = music.heard_frames - 256;
    ASSERT_EQ(xmp_play_buffer(c, mixed.data(), static_cast<int>(split * 4), 0), 0);
    xmp_get_frame_info(c, &before);
    ASSERT_EQ(xmp_play_buffer(c, mixed.data() + split * 2, 256 * 4, 0), 0);
    xmp_get_frame_info(c, &after);
    xmp_end_player(c);
    xmp_release_module(c);
    xmp_free_context(c);

    // What was heard by the retrace ends with the module's first heard_frames frames.
    const size_t end = heard_by(frame + 1);  // frame N is shown at retrace N + 1
    ASSERT_LE(end * 2, sound.size());
    for (size_t i = 1; i <= 64; ++i) {
      ASSERT_EQ(sound[end * 2 - i], mixed[mixed.size() - i]) << "sample " << i << " from the end";
    }
    // The view's place: the player's at the end of those frames, or 256 frames before.
    const int at = music.order * 1000 + music.row;
    EXPECT_GE(at, before.pos * 1000 + before.row);
    EXPECT_LE(at, after.pos * 1000 + after.row);
    EXPECT_EQ(music.pattern, after.pattern);
  }
}

// The view off or on, the show's frames and sound are the same: looking changes nothing.
TEST(XrayView, LookingChangesNothing) {
  if (!HaveShowData()) GTEST_SKIP() << "no show data in " << VORTALO_SHOW_DIR;
  struct Range {
    uint64_t from;
    int64_t stop_at;
  };
  for (const Range& range : {Range{0, 500}, Range{5480, 5560}, Range{6330, 6400}}) {
    SCOPED_TRACE(range.from);
    std::vector<uint32_t> hashes[2];
    std::string sounds[2];
    for (int look = 0; look < 2; ++look) {
      xray::Xray view;
      const std::string wav = ::testing::TempDir() + "/xray-look-" + std::to_string(getpid()) +
                              "-" + std::to_string(look) + ".wav";
      CaptureOptions options;
      options.data_dir = VORTALO_SHOW_DIR;
      options.from = range.from;
      options.stop_at = range.stop_at;
      options.wav_path = wav;
      options.xray = look ? &view : nullptr;
      options.on_frame = [&](const hw::Frame& f) {
        hashes[look].push_back(host::FrameHash(f));
        if (look) view.Picture(480, 1);  // drawn too, as a front end does
      };
      RunCapture(options);
      std::ifstream in(wav, std::ios::binary);
      sounds[look].assign(std::istreambuf_iterator<char>(in), {});
      std::remove(wav.c_str());
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(sounds[0], sounds[1]);
    EXPECT_FALSE(hashes[0].empty());
  }
}

// The panel lays itself out for the width it gets: a phone's column below the picture, a
// column beside it as tall as the window, two columns when wide; the timeline's rows map
// back to their scan lines, and a picture of a given height is that high.
TEST(XrayPanel, LaysOutForTheWidthGiven) {
  XrayHarness h(1);
  h.StopAt(2);
  SetVideoMode(0x13);
  ASSERT_EQ(h.RunUntilEnd([] {
    for (;;) WaitRetrace();
  }),
            -2);
  auto size = [](int w, int scale, int height, int strip_top, int strip_height, bool memory) {
    xray::PanelSize s;
    s.width = w;
    s.scale = scale;
    s.height = height;
    s.strip_top = strip_top;
    s.strip_height = strip_height;
    s.memory = memory;
    return s;
  };
  const xray::PanelSize cases[] = {
      size(390, 1, 0, 0, 0, true),        // a phone, below the picture
      size(480, 1, 960, 0, 600, false),   // the window's column beside an 800x600 picture
      size(480, 1, 1080, 0, 1020, true),  // a capture's, memory in the column
      size(1000, 1, 0, 0, 0, true),       // wide: two columns
      size(900, 2, 0, 0, 0, true),        // large text
  };
  for (const xray::PanelSize& s : cases) {
    SCOPED_TRACE(std::to_string(s.width) + " wide, scale " + std::to_string(s.scale));
    const xray::PanelImage image = h.xray.Picture(s);
    EXPECT_EQ(image.width, s.width);
    if (s.height > 0) {
      EXPECT_EQ(image.height, s.height);
    }
    EXPECT_GT(image.height, 400 * s.scale) << "room for the timeline";
    EXPECT_EQ(image.changed_first, 0);
    EXPECT_EQ(image.changed_last, image.height) << "a new size is drawn whole";
    const int strip_h = s.strip_height > 0 ? s.strip_height : 400 * s.scale;
    const int x = 6 * s.scale;
    for (int line : {0, 1, 137, 399}) {
      const int y = s.strip_top + (line * strip_h + strip_h - 1) / kDisplayLines;
      EXPECT_EQ(h.xray.LineAt(x, y), line) << "row " << y;
    }
    EXPECT_EQ(h.xray.LineAt(s.width - 1, s.strip_top + 10), -1) << "off the timeline";
    const xray::Panel::Box last = h.xray.PaletteCell(255);
    EXPECT_LE(last.x + last.w, s.width);
    EXPECT_LE(last.y + last.h, image.height);
    // Nothing changed: nothing drawn again.
    const xray::PanelImage again = h.xray.Picture(s);
    EXPECT_EQ(again.version, image.version);
    EXPECT_EQ(again.changed_last, again.changed_first);
  }
}

// x is the view's key; the viewer core turns the view on at the frame on screen (made again
// so that the view has its writes), follows seeks with it, and turns it off.
TEST(XrayViewer, XTurnsTheViewOnAtTheFrameOnScreen) {
  if (!HaveShowData()) GTEST_SKIP() << "no show data in " << VORTALO_SHOW_DIR;
  ASSERT_NE(FindViewerKey("x", false), nullptr);
  EXPECT_EQ(FindViewerKey("x", false)->command, ViewerCommand::kXray);
  EXPECT_EQ(FindViewerKey("X", false)->command, ViewerCommand::kXray);

  struct Screen : ViewerScreen {
    void Present(const hw::Frame& frame) override {
      ++presents;
      if (frame.number == 3460 && !posted) {
        posted = true;
        PostViewerCommand(ViewerCommand::kPause);
        PostViewerCommand(ViewerCommand::kXray);
      }
    }
    void HostCommand(ViewerCommand command, const hw::Frame&) override {
      if (command == ViewerCommand::kXray) ++toggles;
    }
    bool WantsStop() override { return presents > 200; }
    int presents = 0, toggles = 0;
    bool posted = false;
  } screen;
  xray::Xray view;
  ViewerConfig config;
  config.machine.current_dir = VORTALO_SHOW_DIR;
  config.machine.use_host_clock = false;
  config.start.part = FindShowPart("diagonal-bars");
  config.screen = &screen;
  config.inspector = &view;
  ShowViewer viewer(config);
  for (int turn = 0; turn < 20 && !screen.posted; ++turn) viewer.Tick();
  EXPECT_FALSE(view.HasFrame()) << "the view sees nothing while it is off";
  viewer.Tick();  // takes the pause and x
  ASSERT_TRUE(CurrentViewerState().xray);
  EXPECT_EQ(screen.toggles, 1);
  ASSERT_TRUE(view.HasFrame());
  EXPECT_EQ(view.LastSeen().frame, CurrentViewerState().retrace);
  EXPECT_EQ(view.LastSeen().written_count, 200) << "the frame on screen made again, seen whole";

  // A step back: the frame before, with its writes.
  const uint64_t at = CurrentViewerState().retrace;
  PostViewerCommand(ViewerCommand::kStepBack);
  viewer.Tick();
  EXPECT_EQ(view.LastSeen().frame, at - 1);
  EXPECT_EQ(view.LastSeen().written_count, 200);

  // Off: frames go on without it.
  PostViewerCommand(ViewerCommand::kXray);
  PostViewerCommand(ViewerCommand::kPause);
  viewer.Tick();
  viewer.Tick();
  viewer.Tick();
  EXPECT_FALSE(CurrentViewerState().xray);
  EXPECT_EQ(screen.toggles, 2);
  EXPECT_GT(CurrentViewerState().retrace, at);
  EXPECT_EQ(view.LastSeen().frame, at - 1);
}
