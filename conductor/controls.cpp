/*
 * Keeps one first-in, first-out queue of viewer commands with their values. Key presses and
 * releases turn into posts through the key table, and the viewer core drains the queue in order
 * with TakeViewerCommand. The same table also yields the grouped key list used for help text. All
 * functions here share the file-level deque, and nothing in this file locks it.
 */
#include "conductor/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <utility>

namespace {

// Each entry is a command and its value, and the value is 0 where the command takes none. Entries
// are taken from the front and added at the back, so commands come out in the order they were
// posted.
std::deque<std::pair<ViewerCommand, double>> queue;

using C = ViewerCommand;
// Players people know set these: Space and p pause, . and , step, the arrows seek (5 s
// across, 60 s up and down), [ and ] halve and double the speed and Backspace puts it back,
// o shows the position, f full screen, m mute, 9 and 0 the volume, s a screenshot, q quits,
// x shows how the picture is made.
constexpr ViewerKey kKeys[] = {
    {" ", false, C::kPause, 0, false},
    {"p", false, C::kPause, 0, false},
    {".", false, C::kStepForward, 0, true},
    {",", false, C::kStepBack, 0, true},
    {"ArrowRight", false, C::kSeekBy, 5, true},
    {"ArrowLeft", false, C::kSeekBy, -5, true},
    {"ArrowUp", false, C::kSeekBy, 60, true},
    {"ArrowDown", false, C::kSeekBy, -60, true},
    {"PageDown", false, C::kNextPart, 0, false},
    {"PageUp", false, C::kPreviousPart, 0, false},
    {"Home", false, C::kHome, 0, false},
    {"[", false, C::kSpeedBy, 0.5, false},
    {"]", false, C::kSpeedBy, 2, false},
    {"Backspace", false, C::kSetSpeed, 1, false},
    {"o", false, C::kShowPosition, 0, false},
    {"f", false, C::kFullscreen, 0, false},
    {"F11", false, C::kFullscreen, 0, false},
    {"Enter", true, C::kFullscreen, 0, false},
    {"m", false, C::kMute, 0, false},
    {"9", false, C::kVolumeBy, -10, true},
    {"0", false, C::kVolumeBy, 10, true},
    {"s", false, C::kScreenshot, 0, false},
    {"x", false, C::kXray, 0, false},
    {"q", false, C::kQuit, 0, false},
};

}  // namespace

// Each enumerator has its own case, so the empty string at the end is returned only for a value
// outside the enum.
const char* ViewerCommandName(ViewerCommand command) {
  switch (command) {
    case C::kPause:
      return "pause";
    case C::kStepForward:
      return "stepForward";
    case C::kStepBack:
      return "stepBack";
    case C::kSeekBy:
      return "seekBy";
    case C::kSeekTo:
      return "seekTo";
    case C::kNextPart:
      return "nextPart";
    case C::kPreviousPart:
      return "previousPart";
    case C::kHome:
      return "home";
    case C::kVolumeBy:
      return "volumeBy";
    case C::kSetVolume:
      return "setVolume";
    case C::kMute:
      return "mute";
    case C::kSpeedBy:
      return "speedBy";
    case C::kSetSpeed:
      return "setSpeed";
    case C::kShowPosition:
      return "showPosition";
    case C::kScreenshot:
      return "screenshot";
    case C::kFullscreen:
      return "fullscreen";
    case C::kQuit:
      return "quit";
    case C::kBackwards:
      return "backwards";
    case C::kXray:
      return "xray";
  }
  return "";
}

void PostViewerCommand(ViewerCommand command, double value) { queue.emplace_back(command, value); }

// Traced for the three kinds of key: "," pressed posts kStepBack, each desktop repeat posts
// kBackwards 1, and letting go posts kBackwards 0. "." has repeats set, so every repeat steps
// forward again. Space does not, so its repeats post nothing.
void PressViewerKey(const ViewerKey& key, bool repeat) {
  // A step back held down becomes playing backwards until the key is let go.
  if (repeat && key.command == C::kStepBack) {
    PostViewerCommand(C::kBackwards, 1);
    return;
  }
  if (!repeat || key.repeats) PostViewerCommand(key.command, key.value);
}

// This posts kBackwards 0 even after a single tap of "," that never repeated. The queue then holds
// kStepBack followed by kBackwards 0.
void ReleaseViewerKey(const ViewerKey& key) {
  if (key.command == C::kStepBack) PostViewerCommand(C::kBackwards, 0);
}

// When the queue is empty, `command` and `value` are left untouched.
bool TakeViewerCommand(ViewerCommand& command, double& value) {
  if (queue.empty()) return false;
  command = queue.front().first;
  value = queue.front().second;
  queue.pop_front();
  return true;
}

void ClearViewerCommands() { queue.clear(); }

std::span<const ViewerKey> ViewerKeys() { return kKeys; }

// The speed is rounded in log2 space and then clamped to exponents -3..1. For example, 0.3 gives
// log2 -1.74, rounded to -2, so 0.25. A speed of 3 gives 1.58, rounded to 2, clamped to 1, so 2.
// NaN, infinity, zero and negative speeds all give 1.
double ViewerSpeed(double speed) {
  if (!std::isfinite(speed) || speed <= 0) return 1;
  const double shift =
      std::clamp(std::round(std::log2(speed)), std::log2(kSlowestSpeed), std::log2(kFastestSpeed));
  return std::ldexp(1.0, static_cast<int>(shift));
}

// The %g format drops trailing zeros, so the results read "0.125x", "0.5x" and "2x".
std::string SpeedText(double speed) {
  char text[32];
  std::snprintf(text, sizeof text, "%gx", speed);
  return text;
}

// Matching needs both the key name and the Alt flag to be equal. A single uppercase letter is
// retried once in lowercase, so "P" finds kPause. The retry cannot recurse again, because its
// letter is no longer in A–Z.
const ViewerKey* FindViewerKey(std::string_view key, bool alt) {
  for (const ViewerKey& k : kKeys) {
    if (key == k.key && alt == k.alt) return &k;
  }
  // Letters work with Caps Lock or Shift too.
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
    const char lower[2] = {static_cast<char>(key[0] - 'A' + 'a'), 0};
    return FindViewerKey(lower, alt);
  }
  return nullptr;
}

namespace {

// A key as people write it: "Space", "Right", "Page Down", "Alt+Enter".
std::string KeyName(const ViewerKey& k) {
  // A "ArrowLeft" key drops its first five letters and becomes "Left".
  const std::string_view key = k.key;
  std::string name = key == " "                 ? "Space"
                     : key.starts_with("Arrow") ? std::string(key.substr(5))
                     : key == "PageDown"        ? "Page Down"
                     : key == "PageUp"          ? "Page Up"
                                                : std::string(key);
  return k.alt ? "Alt+" + name : name;
}

// What a command does, for one line of the key list.
const char* CommandHelp(ViewerCommand command, double value) {
  // Only the four seek amounts in the table get their own wording; any other kSeekBy value reads
  // just "seek".
  switch (command) {
    case C::kPause:
      return "pause and resume";
    case C::kStepForward:
      return "one frame forward (and pause)";
    case C::kStepBack:
      return "one frame back (and pause); held down, backwards";
    case C::kBackwards:
      return "backwards";
    case C::kSeekBy:
      return value == 5     ? "seek 5 seconds forward"
             : value == -5  ? "seek 5 seconds back"
             : value == 60  ? "seek 60 seconds forward"
             : value == -60 ? "seek 60 seconds back"
                            : "seek";
    case C::kSeekTo:
      return "seek";
    case C::kNextPart:
      return "the next part";
    case C::kPreviousPart:
      // If kPartRestartSeconds changes, this assert stops the build until the help text below is
      // updated.
      static_assert(kPartRestartSeconds == 3, "the help says 3 seconds");
      return "the start of the part; in its first 3 seconds, the part before";
    case C::kHome:
      return "the start of the show";
    case C::kVolumeBy:
      return value < 0 ? "volume down" : "volume up";
    case C::kSetVolume:
      return "volume";
    case C::kMute:
      return "mute and unmute";
    case C::kSpeedBy:
      return value < 1 ? "half the speed, down to 1/8x (silent away from 1x)"
                       : "twice the speed, up to 2x (silent away from 1x)";
    case C::kSetSpeed:
      return "the normal speed, 1x";
    case C::kShowPosition:
      return "show the time, the show's length and the part";
    case C::kScreenshot:
      return "the frame on screen as a PNG at the show's own pixels";
    case C::kFullscreen:
      return "full screen on and off (also a double-click)";
    case C::kQuit:
      return "end the show, as Escape does (the farewell box)";
    case C::kXray:
      return "the x-ray view on and off: how the frame on screen is made";
  }
  return "";
}

}  // namespace

// Keys are grouped by command and value together, in the order each group first appears in the
// table. Space and p share a row, and f, F11 and Alt+Enter share another. "[" and "]" differ in
// value, so they get separate rows. Comparing the doubles exactly works because every value comes
// from the table's own literals.
std::vector<ViewerKeyRow> ViewerKeyRows() {
  std::vector<ViewerKeyRow> rows;
  for (const ViewerKey& k : kKeys) {
    auto same = [&k](const ViewerKeyRow& row) {
      return row.command == k.command && row.value == k.value;
    };
    auto it = std::find_if(rows.begin(), rows.end(), same);
    if (it == rows.end()) {
      rows.push_back({{}, k.command, k.value, CommandHelp(k.command, k.value)});
      it = rows.end() - 1;
    }
    it->keys.push_back(KeyName(k));
  }
  rows.push_back({{"Escape"}, std::nullopt, 0, "end the show (the farewell box)"});
  return rows;
}

std::string ViewerKeyRow::KeyList() const {
  std::string list;
  for (const std::string& key : keys) list += (list.empty() ? "" : ", ") + key;
  return list;
}

std::string ViewerKeyHelp() {
  std::string text;
  for (const ViewerKeyRow& row : ViewerKeyRows()) {
    const std::string keys = row.KeyList();
    // The keys are padded to 20 columns. For example, "Space, p" is 8 characters and gets 12
    // spaces. A list of 20 or more characters gets a single space, so the `does` text is never
    // joined to the keys.
    text +=
        "  " + keys + std::string(keys.size() < 20 ? 20 - keys.size() : 1, ' ') + row.does + "\n";
  }
  return text;
}
