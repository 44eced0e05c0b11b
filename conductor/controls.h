// What a viewer asks of the show while it plays, and the one table of keys that asks it.
// The window and the web page turn their keys (through ViewerKeys) and their buttons into
// these commands; the viewer core (conductor/play.h) takes them at every frame shown.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/machine.h"

enum class ViewerCommand : int {
  kPause,         // pause, or resume when paused (picture and sound)
  kStepForward,   // on by exactly one retrace, and paused there
  kStepBack,      // back by exactly one retrace (the continuous show's frame), and paused
  kSeekBy,        // by `value` seconds (negative: back), pause kept
  kSeekTo,        // to retrace `value`, pause kept
  kNextPart,      // to the start of the next part, pause kept
  kPreviousPart,  // to the start of the part on screen, or of the one before within its first
                  // kPartRestartSeconds; pause kept
  kHome,          // to the start of the show, pause kept; after the end: plays again
  kVolumeBy,      // volume up or down by `value` (of 100)
  kSetVolume,     // volume to `value`, 0 to 100
  kMute,          // mute, or unmute
  kSpeedBy,       // playback speed times `value` (2: twice as fast, 0.5: half), kept in range
  kSetSpeed,      // playback speed to `value` (kSlowestSpeed to kFastestSpeed)
  kShowPosition,  // the on-screen display shows where the show is
  kScreenshot,    // the frame on screen as a picture (the front end writes it)
  kFullscreen,    // full screen on or off (the front end's)
  kQuit,          // ends the show as Escape does, farewell box included
  kBackwards,     // `value` 1: plays backwards, frame by frame, silent; 0: stops there, paused
  kXray,          // the x-ray view beside the picture on or off (where the front end has one)
};
inline constexpr int kViewerCommandCount = static_cast<int>(ViewerCommand::kXray) + 1;
// The command's name for a page's script: "pause", "stepForward", "seekTo", ...
const char* ViewerCommandName(ViewerCommand command);

// Page Up within this many seconds of a part's start goes to the part before.
inline constexpr double kPartRestartSeconds = 3;

// Playback speeds, powers of two from 1/8 to 2: at a slow speed each of the show's frames is
// held for more turns of the viewer, at 2 every other frame is shown; never a blend. The
// sound is heard at 1 only.
inline constexpr double kSlowestSpeed = 0.125;
inline constexpr double kFastestSpeed = 2;
// The speed nearest to `speed` (a power of two within the range; 1 for a speed that is none).
double ViewerSpeed(double speed);
// "0.5x", "2x", as the on-screen display and the key list write a speed.
std::string SpeedText(double speed);

// Queues a command (from the thread that presents the frames, or a page's event).
void PostViewerCommand(ViewerCommand command, double value = 0);
// Takes the oldest queued command; false when there is none.
bool TakeViewerCommand(ViewerCommand& command, double& value);
void ClearViewerCommands();

// One key of the table. `key` is spelled as a browser's KeyboardEvent.key names it (" ",
// "p", "ArrowLeft", "PageDown", "F11", ...); the window maps its own key codes to these
// names. `alt`: only with Alt held (Alt+Enter). `repeats`: a key held down acts again.
struct ViewerKey {
  const char* key;
  bool alt;
  ViewerCommand command;
  double value;
  bool repeats;
};
std::span<const ViewerKey> ViewerKeys();
// A key of the table pressed (`repeat`: held down, the desktop repeating it) and let go:
// posts its command. A key held down acts again only when the table says so, and the step
// back held down plays backwards until it is let go.
struct ViewerKey;
void PressViewerKey(const ViewerKey& key, bool repeat);
void ReleaseViewerKey(const ViewerKey& key);

// The table's entry for a key, or null when the key is not a viewer's.
const ViewerKey* FindViewerKey(std::string_view key, bool alt);

// The key list as --help, the manual and the page show it: one row for each thing the
// table's keys do, in the table's order, then Escape, which goes to the show itself and has
// no command. The mouse's double-click is named with full screen.
struct ViewerKeyRow {
  std::vector<std::string> keys;         // as people write them: "Space", "p"; "Right"; "Alt+Enter"
  std::optional<ViewerCommand> command;  // none for Escape
  double value;                          // the command's (seconds for kSeekBy, ...)
  std::string does;                      // "pause and resume"

  std::string KeyList() const;  // the keys in one string: "Space, p"
};
std::vector<ViewerKeyRow> ViewerKeyRows();
// The rows as text, one line each: "  Space, p            pause and resume".
std::string ViewerKeyHelp();

// Where the viewer is, for an on-screen display, a caption or a page's control bar.
struct ViewerState {
  uint64_t retrace = 0;  // the frame on screen
  uint64_t length = 0;   // retraces of the whole show (with or without music, as it plays)
  int part = -1;         // index into kShowParts; -1 in the hidden part
  bool paused = false;
  bool ended = false;  // the program has ended (the farewell box is on screen)
  bool music = false;  // the show plays with music
  int volume = 100;    // 0 to 100
  bool muted = false;
  bool xray = false;       // the x-ray view is on
  double speed = 1;        // kSlowestSpeed to kFastestSpeed
  bool osd_speed = false;  // the latest on-screen display was the speed's, not the position's
};

// A front end's screen: the frames, and what the viewer core tells it beside them.
class ViewerScreen : public hw::Presenter {
 public:
  // A short message for an on-screen display over the picture (never into the frame):
  // `hold` keeps it while paused, else it fades after about a second and a half.
  virtual void Osd(const std::string& text, bool hold) {
    (void)text;
    (void)hold;
  }
  // The display's text as the show goes on (its time), at every frame shown: it changes a
  // display already on screen, without showing it again or keeping it longer.
  virtual void OsdGoesOn(const std::string& text) { (void)text; }
  // The commands the core leaves to the front end (kScreenshot, kFullscreen; kXray after the
  // core turned the view on or off, ViewerState::xray), with the frame on screen.
  virtual void HostCommand(ViewerCommand command, const hw::Frame& frame) {
    (void)command;
    (void)frame;
  }
  // Volume and mute changed: the front end applies them to its sound output.
  virtual void Volume(int volume, bool muted) {
    (void)volume;
    (void)muted;
  }
  // The playback speed changed: away from 1 the frames come whole (held, or every other
  // one), and a front end that blends frames to its display's rate shows them whole too.
  virtual void Speed(double speed) { (void)speed; }
  // Before each frame heard: how far the sound the device has yet to play lies beyond its
  // cushion, in seconds (negative: short). The device plays by its own clock, the screen
  // paces by another; a screen that paces itself nudges its pace by this so that the two
  // stay together, as a video player keeps its pictures to the sound.
  virtual void SoundAhead(double seconds) { (void)seconds; }
  // After the end, when the run stays (ViewerConfig::stay_at_end): waits a moment for the
  // viewer (keeping the screen alive) and returns true, or false to end the run.
  virtual bool WaitAtEnd() { return false; }
  // Asked before every turn of the viewer: true ends the run where it stands (a capture's
  // last frame, a test's).
  virtual bool WantsStop() { return false; }
};
