// vortalo in a web page: the same program as on the desktop, its frames on a canvas and
// its sound through Web Audio. The page calls main once the visitor has clicked (browsers
// start sound only after a gesture) with the address's first parameter, and --part NAME or
// --at WHEN when the address names a moment of the show. main sets the show up and returns;
// the page then calls vortalo_tick at its animation frames (and from a timer while it is
// hidden), and each call moves the show on by the frames due, so the page has its thread
// back after every one. The run stays after the end, with the farewell box on the canvas,
// until the visitor plays it again.
//
// Everything the page asks of the program goes through the exported functions below; the
// keys are the viewer core's one table (conductor/controls.h), never a copy in the page.
//
// The x-ray view (xray/) sees the show while the visitor has it on (x, or its button); the
// page asks it for its pictures at its animation frames (vortalo_xray_*), and nothing of it
// runs while it is off.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "conductor/parts.h"
#include "conductor/play.h"
#include "conductor/position.h"
#include "hardware/audio.h"
#include "hardware/machine.h"
#include "hardware/pc.h"
#include "host/json.h"
#include "host/web.h"
#include "shell/exit_codes.h"
#include "shell/files.h"
#include "shell/music.h"
#include "xray/xray.h"

// The page's side (webapp/js/engine.js): the program could not start the show.
EM_JS(void, PageRefused, (const char* text), { Module.vortaloPage.refused(UTF8ToString(text)); });

namespace {

// The volume and mute the visitor left the page with, set before main.
int start_volume = 100;
bool start_muted = false;
bool running = false;
bool hidden_part = false;

// The show while it runs: its screen, its sound, the x-ray view and the viewer core that
// moves it.
struct Show {
  std::unique_ptr<host::WebScreen> screen = host::CreateWebPresenter();
  std::unique_ptr<hw::AudioSink> audio = host::CreateWebAudioSink();
  xray::Xray xray;
  ViewerConfig config;
  std::unique_ptr<ShowViewer> viewer;
};
std::unique_ptr<Show> show;

// Strings handed to the page stay valid until the next call of the same function.
std::string state_json;
std::string help_json;
std::string time_text;
std::string line_text;

// An x-ray picture as the page paints it: RGBA bytes, of which only the runs of rows
// [first, last) listed are new since the page last had the picture. The page reads the five
// numbers from its memory, then the runs.
struct PagePicture {
  int32_t rgba = 0;  // the bytes' address
  int32_t width = 0, height = 0;
  int32_t runs = 0, run_count = 0;  // the runs' address (first, last, first, last, ...)
  std::vector<uint32_t> bytes;      // four a pixel, as words
  std::vector<uint32_t> pixels;     // as handed over, to find the rows that changed
  std::vector<int32_t> run_rows;
};
PagePicture panel_picture, memory_picture;

// The view, while it is on and has seen a frame; else null.
xray::Xray* Xray() {
  if (!show || !CurrentViewerState().xray || !show->xray.HasFrame()) return nullptr;
  return &show->xray;
}

// Whether `n` pixels at `a` and `b` are the same (no early way out: the loop is vectorised).
bool Same(const uint32_t* a, const uint32_t* b, size_t n) {
  uint32_t differ = 0;
  for (size_t i = 0; i < n; ++i) differ |= a[i] ^ b[i];
  return differ == 0;
}

// `whole`: the page wants every row (its canvas was cleared). Of the rows the picture says
// it drew again (its spans), those drawn the same as before are not painted again.
const PagePicture* ToPage(const xray::PanelImage& image, bool whole, PagePicture& out) {
  const size_t width = static_cast<size_t>(image.width);
  const size_t n = width * static_cast<size_t>(image.height);
  if (whole || out.pixels.size() != n || out.width != image.width) {
    whole = true;
    out.bytes.resize(n);
    out.pixels.resize(n);
  }
  const int whole_span[2] = {0, image.height};
  const int one_span[2] = {image.changed_first, image.changed_last};
  const int* spans = whole ? whole_span : image.span_count > 0 ? image.spans : one_span;
  const int span_count = whole || image.span_count == 0 ? 1 : image.span_count;
  out.run_rows.clear();
  for (int i = 0; i < span_count; ++i) {
    for (int y = std::max(0, spans[2 * i]); y < std::min(image.height, spans[2 * i + 1]); ++y) {
      const uint32_t* from = image.pixels + static_cast<size_t>(y) * width;
      uint32_t* kept = out.pixels.data() + static_cast<size_t>(y) * width;
      if (!whole && Same(from, kept, width)) continue;
      std::memcpy(kept, from, width * sizeof(uint32_t));
      // 0xFFRRGGBB to the bytes red, green, blue, 255: a little-endian 0xFFBBGGRR.
      uint32_t* to = out.bytes.data() + static_cast<size_t>(y) * width;
      for (size_t x = 0; x < width; ++x) {
        const uint32_t p = from[x];
        to[x] = 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
      }
      // Runs a few rows apart are painted as one.
      if (!out.run_rows.empty() && y - out.run_rows.back() <= 4 && y >= out.run_rows.back()) {
        out.run_rows.back() = y + 1;
      } else {
        out.run_rows.insert(out.run_rows.end(), {y, y + 1});
      }
    }
  }
  out.rgba = static_cast<int32_t>(reinterpret_cast<uintptr_t>(out.bytes.data()));
  out.width = image.width;
  out.height = image.height;
  out.runs = static_cast<int32_t>(reinterpret_cast<uintptr_t>(out.run_rows.data()));
  out.run_count = static_cast<int32_t>(out.run_rows.size() / 2);
  return &out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> params(argv + 1, argv + argc);
  StartOptions start;
  std::string error;
  if (!TakeStartOptions(params, start, &error)) {
    std::fprintf(stderr, "vortalo: %s\n", error.c_str());
    PageRefused(error.c_str());
    return kExitUsage;
  }
  show = std::make_unique<Show>();
  ViewerConfig& run = show->config;
  run.params = params;
  run.machine.current_dir = "/show";  // where the page put the data files
  run.start = start.start;
  run.screen = show->screen.get();
  run.sound = show->audio.get();
  run.inspector = &show->xray;  // off until the visitor turns it on
  run.stay_at_end = true;       // "Watch again" and the viewer's keys play it again
  run.volume = start_volume;
  run.muted = start_muted;
  // The worklet's own buffer, about 93 ms: a page's animation frames come less evenly than
  // a window's refreshes, and leave less time to fill in saved states.
  run.sound_cushion = 2048;
  run.state_budget = 32u << 20;  // saved states, of a page's memory
  run.fill_ms_a_frame = 1;
  hidden_part = PlaysHiddenPart(params);
  running = true;
  show->viewer = std::make_unique<ShowViewer>(run);
  return 0;
}

extern "C" {

// Moves the show on by the frames due now, for at most about 30 ms (a jump or the saved
// states being filled in take their share); 0 once the show is over (the page stops calling).
EMSCRIPTEN_KEEPALIVE int vortalo_tick() {
  if (!show || !show->viewer) return 0;
  const double start = emscripten_get_now();
  while (show->screen->Due(emscripten_get_now()) && emscripten_get_now() - start < 30) {
    if (!show->viewer->Tick()) {
      show.reset();
      running = false;
      return 0;
    }
  }
  return 1;
}

// The viewer's commands from the page's buttons (ViewerCommand in order, with its value).
EMSCRIPTEN_KEEPALIVE void vortalo_command(int command, double value) {
  if (command < 0 || command >= kViewerCommandCount || !std::isfinite(value)) return;
  PostViewerCommand(static_cast<ViewerCommand>(command), value);
}

// A key of the page's keyboard, as KeyboardEvent.key spells it: the command of the viewer's
// key table, or -1 when the key is none of the viewer's. The command is posted here, except
// full screen, which a browser grants only inside the key's own event (the page does it).
// A key held down acts again only when the table says so. After the end, pause plays again.
EMSCRIPTEN_KEEPALIVE int vortalo_viewer_key(const char* key, int alt, int repeat) {
  const ViewerKey* k = FindViewerKey(key ? key : "", alt != 0);
  if (!k) return -1;
  ViewerCommand command = k->command;
  if (command == ViewerCommand::kPause && CurrentViewerState().ended) {
    PostViewerCommand(ViewerCommand::kHome);
    return static_cast<int>(ViewerCommand::kHome);
  }
  if (running && command != ViewerCommand::kFullscreen) PressViewerKey(*k, repeat != 0);
  return static_cast<int>(command);
}

// A key of the page's keyboard let go: the step back held down stops playing backwards.
EMSCRIPTEN_KEEPALIVE void vortalo_viewer_key_up(const char* key) {
  const ViewerKey* k = FindViewerKey(key ? key : "", false);
  if (k && running) ReleaseViewerKey(*k);
}

// The viewer's key list for the page, from the key table (ViewerKeyRows): one object a row,
// [{"keys": "Space, p", "command": 0, "value": 0, "does": "pause and resume"}, ...], the
// command as vortalo_command takes it (null for Escape, which goes to the show itself).
EMSCRIPTEN_KEEPALIVE const char* vortalo_key_help() {
  host::JsonWriter json;
  json.BeginArray();
  for (const ViewerKeyRow& row : ViewerKeyRows()) {
    json.BeginObject().Member("keys", row.KeyList()).Key("command");
    if (row.command) {
      json.Int(static_cast<int>(*row.command));
    } else {
      json.Null();
    }
    json.Member("value", row.value).Member("does", row.does).EndObject();
  }
  help_json = json.EndArray().Text();
  return help_json.c_str();
}

// Where the viewer is, for the control bar.
EMSCRIPTEN_KEEPALIVE const char* vortalo_state() {
  const ViewerState& s = CurrentViewerState();
  host::JsonWriter json;
  json.BeginObject()
      .Member("running", running)
      .Member("retrace", s.retrace)
      .Member("length", s.length)
      .Member("part", s.part)
      .Member("paused", s.paused)
      .Member("ended", s.ended)
      .Member("music", s.music)
      .Member("volume", s.volume)
      .Member("muted", s.muted)
      .Member("speed", s.speed)
      .Member("osdSpeed", s.osd_speed)
      .Member("xray", s.xray)
      .Member("hidden", hidden_part)
      .EndObject();
  state_json = json.Text();
  return state_json.c_str();
}

// The volume (0 to 100) and mute the show starts with; called before main.
EMSCRIPTEN_KEEPALIVE void vortalo_set_start_sound(int volume, int muted) {
  start_volume = volume < 0 ? 0 : volume > 100 ? 100 : volume;
  start_muted = muted != 0;
}

// Whether the show's parameter asks for the hidden part, which has no parts and no moments
// to start at.
EMSCRIPTEN_KEEPALIVE int vortalo_is_hidden_part(const char* param) {
  return PlaysHiddenPart({param ? param : ""}) ? 1 : 0;
}

// A moment as people write it ("5944", "85.5s", "1:25.3") as a retrace, or -1.
EMSCRIPTEN_KEEPALIVE double vortalo_parse_position(const char* text) {
  uint64_t retrace = 0;
  std::string error;
  if (!text || !ParseShowPosition(text, &retrace, &error)) return -1;
  return static_cast<double>(retrace);
}

// "mm:ss.cc" for a retrace, with `clock` "mm:ss" rounded down as a player's clock shows it.
EMSCRIPTEN_KEEPALIVE const char* vortalo_format_time(double retrace, int clock) {
  const uint64_t r = retrace > 0 ? static_cast<uint64_t>(retrace) : 0;
  time_text = clock ? FormatShowClock(r) : FormatShowTime(r);
  return time_text.c_str();
}

// The part playing at `retrace` (ShowPartAt), for the scrubber's tip.
EMSCRIPTEN_KEEPALIVE int vortalo_part_at(double retrace, int music) {
  return ShowPartAt(retrace > 0 ? static_cast<uint64_t>(retrace) : 0, music != 0);
}

// What the page needs to know of the program, in one JSON object, so that it keeps no copy:
// {"frameRate": 70.086..., "commands": {"pause": 0, ...}, "speeds": [0.125, ..., 2],
//  "dataFiles": ["kvmusic1.dat", ...],
//  "length": {"music": 19282, "silent": 18322},
//  "parts": [{"name": "noise-intro", "title": "Noise intro", "flashing": true,
//             "start": {"music": 0, "silent": 0}}, ...]}
EMSCRIPTEN_KEEPALIVE const char* vortalo_facts() {
  static std::string facts;
  host::JsonWriter json;
  json.BeginObject().Member("frameRate", kFrameRate).Key("commands").BeginObject();
  for (int i = 0; i < kViewerCommandCount; ++i) {
    json.Member(ViewerCommandName(static_cast<ViewerCommand>(i)), i);
  }
  json.EndObject().Key("speeds").BeginArray();
  for (double speed = kSlowestSpeed; speed <= kFastestSpeed; speed *= 2) json.Value(speed);
  json.EndArray().Key("dataFiles").BeginArray();
  for (const char* name : kDataFiles) json.Value(name);
  json.EndArray();
  json.Key("length").BeginObject();
  json.Member("music", ShowLength(true)).Member("silent", ShowLength(false)).EndObject();
  json.Key("parts").BeginArray();
  for (const ShowPart& part : kShowParts) {
    json.BeginObject()
        .Member("name", part.name)
        .Member("title", part.title)
        .Member("flashing", part.flashing)
        .Key("start")
        .BeginObject()
        .Member("music", part.start_music)
        .Member("silent", part.start_silent)
        .EndObject()
        .EndObject();
  }
  facts = json.EndArray().EndObject().Text();
  return facts.c_str();
}

// The x-ray panel for the frame on screen (Xray::Picture), `width` pixels wide with its font
// `scale` times over, as tall as its contents, the raster timeline's 400 displayed lines
// `strip_height` rows tall from row `strip_top` (0: 400 x scale from the top), the video
// memory in it or not; null while the view is off or has seen no frame. Only the runs of rows
// that changed since the page's last picture are new, all of them with `whole`.
EMSCRIPTEN_KEEPALIVE const PagePicture* vortalo_xray_panel(int width, int scale, int strip_top,
                                                           int strip_height, int memory,
                                                           int whole) {
  xray::Xray* view = Xray();
  if (!view || width <= 0) return nullptr;
  xray::PanelSize size;
  size.width = width;
  size.scale = std::max(1, scale);
  size.strip_top = std::max(0, strip_top);
  size.strip_height = std::max(0, strip_height);
  size.memory = memory != 0;
  return ToPage(view->Picture(size), whole != 0, panel_picture);
}

// The video memory alone, `width` x `height` (Xray::MemoryPicture), as vortalo_xray_panel.
EMSCRIPTEN_KEEPALIVE const PagePicture* vortalo_xray_memory(int width, int height, int scale,
                                                            int whole) {
  xray::Xray* view = Xray();
  if (!view || width <= 0 || height <= 0) return nullptr;
  return ToPage(view->MemoryPicture(width, height, std::max(1, scale)), whole != 0, memory_picture);
}

// The rows the raster timeline's band of blanking lines takes below the picture's lines.
EMSCRIPTEN_KEEPALIVE int vortalo_xray_band(int scale) {
  return xray::BlankBandHeight(std::max(1, scale));
}

// The scan line at (x, y) of the last panel, or -1. With a finger's `reach` (pixels), the
// timeline is that much wider, and a line without writes gives way to the nearest one with
// writes within that many rows: a line is a pixel or two high, a finger is not.
EMSCRIPTEN_KEEPALIVE int vortalo_xray_line_at(int x, int y, int reach) {
  if (!show) return -1;
  const xray::Xray& view = show->xray;
  const int line = view.LineAt(x, y, reach);
  const auto& kinds = view.LastSeen().line_kinds;
  if (line < 0 || reach <= 0 || kinds[static_cast<size_t>(line)]) return line;
  for (int d = 1; d <= reach; ++d) {
    for (const int near : {view.LineAt(x, y - d, reach), view.LineAt(x, y + d, reach)}) {
      if (near >= 0 && kinds[static_cast<size_t>(near)]) return near;
    }
  }
  return line;
}

// Points at scan line `line` (-1: none): marked on the timeline, its writes listed on the
// panel.
EMSCRIPTEN_KEEPALIVE void vortalo_xray_point(int line) {
  if (show) show->xray.Point(line);
}

// The number of the frame the view last saw, or -1.
EMSCRIPTEN_KEEPALIVE double vortalo_xray_frame() {
  xray::Xray* view = Xray();
  return view ? static_cast<double>(view->LastSeen().frame) : -1;
}

// What the program wrote on scan line `line` of the frame on screen, in words (LineText).
EMSCRIPTEN_KEEPALIVE const char* vortalo_xray_line_text(int line) {
  xray::Xray* view = Xray();
  line_text = view && line >= 0 && line < kLinesPerFrame ? view->LineText(line) : "";
  return line_text.c_str();
}

}  // extern "C"
