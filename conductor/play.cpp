#include "conductor/play.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "conductor/parts.h"
#include "conductor/position.h"
#include "conductor/timeline.h"
#include "hardware/console.h"
#include "hardware/pc.h"
#include "shell/music.h"
#include "shell/player.h"

namespace {

struct Jump {
  uint64_t retrace;
};

ViewerState state;

// Between the program and the screen: lets frames before the target pass unseen, and at
// every frame shown takes the viewer's commands.
class Viewer : public hw::Presenter {
 public:
  Viewer(const ViewerConfig& config, hw::HeldAudioSink* held)
      : config_(config),
        screen_(config.screen),
        held_(held),
        parts_(!PlaysHiddenPart(config.params)) {}

  // A new run that shows frames from `target` on.
  void BeginRun(uint64_t target) {
    skipping_ = target > 0;
    if (held_) {
      held_->BeginRun(skipping_);
      held_->Pause(state.paused);
    }
  }

  // Starts at part `part` (when >= 0), whose start depends on whether music plays: the
  // program's start-up decides that before the first retrace.
  void FindPartLater(int part) { part_ = part; }

  // The show's console lines reach the terminal once: a later run of the program (a jump)
  // writes what the runs before it wrote, and only what goes beyond that is echoed. The
  // show writes the same lines at the same retrace in every run, so the check at each
  // retrace finds the point where the earlier runs stopped.
  void Echo() {
    if (config_.echo_console) hw::ConsoleEchoToHost(hw::ConsoleLog().size() >= echoed_);
  }
  void RunEnded() { echoed_ = std::max(echoed_, hw::ConsoleLog().size()); }

  void Pass(uint64_t number) override {
    Echo();
    keys_.Update();
    if (part_ >= 0) {
      hw::ScanOutFrom(ShowPartStart(part_, MusicOn));
      part_ = -1;
    }
    if (held_) held_->Drain(hw::VirtualSeconds());
    // Also while a jump goes ahead unseen: a page gets its thread back now and then.
    screen_->Pass(number);
  }

  void Present(const hw::Frame& frame) override {
    Echo();
    keys_.Update();
    if (skipping_) {
      skipping_ = false;
      if (held_) held_->EndSkipping();
    }
    Track(frame.number);
    screen_->Present(frame);
    if (osd_due_) {
      osd_due_ = false;
      screen_->Osd(OsdText(state), state.paused);
    }
    if (!config_.jumps) return;
    for (;;) {
      bool step = false;
      ViewerCommand command;
      double value = 0;
      while (TakeViewerCommand(command, value)) step = Take(command, value, frame) || step;
      Caption();
      // Escape while paused goes through to the show, which ends.
      if (!state.paused || step || hw::KeyboardLatch() == kEscMake) break;
      screen_->Present(frame);  // paused: the same picture, the window kept alive
    }
  }

  void Finish(const hw::Frame& final_screen) override {
    state.ended = true;
    state.paused = false;
    Caption();
    screen_->Finish(final_screen);
  }

  // The show has ended: commands that go back in the show play it again.
  bool TakeAtEnd(uint64_t& target) {
    ViewerCommand command;
    double value = 0;
    while (TakeViewerCommand(command, value)) {
      switch (command) {
        case ViewerCommand::kHome:
          target = 0;
          return true;
        case ViewerCommand::kSeekTo:
          target = SeekTarget(static_cast<uint64_t>(std::max(0.0, value)));
          return true;
        case ViewerCommand::kPreviousPart:
          if (!parts_) break;
          target = ShowPartStart(kShowPartCount - 1, state.music);
          return true;
        case ViewerCommand::kSeekBy:
        case ViewerCommand::kStepBack:
          if (value >= 0 && command == ViewerCommand::kSeekBy) break;
          target = SeekTarget(state.length -
                              std::min<uint64_t>(state.length, command == ViewerCommand::kStepBack
                                                                   ? 1
                                                                   : RetraceAt(-value)));
          return true;
        case ViewerCommand::kVolumeBy:
        case ViewerCommand::kSetVolume:
        case ViewerCommand::kMute:
          Sound(command, value);
          break;
        default:
          break;
      }
    }
    return false;
  }

  void Restarted() {
    state.ended = false;
    osd_due_ = true;
  }

 private:
  void Track(uint64_t number) {
    state.retrace = number;
    state.music = MusicOn;
    state.part = parts_ ? ShowPartAt(number, MusicOn) : -1;
    state.length = parts_ ? ShowLength(MusicOn) : 0;
  }

  // One command at the frame on screen; true when it lets the show on by one frame.
  bool Take(ViewerCommand command, double value, const hw::Frame& frame) {
    const uint64_t now = frame.number;
    switch (command) {
      case ViewerCommand::kPause:
        state.paused = !state.paused;
        if (held_) held_->Pause(state.paused);
        screen_->Osd(OsdText(state), state.paused);
        return false;
      case ViewerCommand::kStepForward:
        state.paused = true;
        if (held_) held_->Pause(true);
        osd_due_ = true;
        return true;
      case ViewerCommand::kStepBack:
        state.paused = true;
        if (now > 0) JumpTo(now - 1);
        screen_->Osd(OsdText(state), true);
        return false;
      case ViewerCommand::kSeekBy: {
        const double target = static_cast<double>(now) + value * kFrameRate;
        JumpTo(SeekTarget(target <= 0 ? 0 : static_cast<uint64_t>(std::llround(target))));
        return false;
      }
      case ViewerCommand::kSeekTo:
        JumpTo(SeekTarget(value <= 0 ? 0 : static_cast<uint64_t>(value)));
        return false;
      case ViewerCommand::kNextPart:
        if (parts_ && state.part + 1 < kShowPartCount) {
          JumpTo(ShowPartStart(state.part + 1, MusicOn));
        }
        return false;
      case ViewerCommand::kPreviousPart:
        if (parts_) JumpTo(ShowPartStart(state.part > 0 ? state.part - 1 : 0, MusicOn));
        return false;
      case ViewerCommand::kHome:
        JumpTo(0);
        return false;
      case ViewerCommand::kVolumeBy:
      case ViewerCommand::kSetVolume:
      case ViewerCommand::kMute:
        Sound(command, value);
        return false;
      case ViewerCommand::kScreenshot:
      case ViewerCommand::kFullscreen:
        screen_->HostCommand(command, frame);
        return false;
      case ViewerCommand::kQuit:
        // As the Escape key: pressed and let go, the release passed on once the show has
        // read the press.
        keys_.Press(kEscMake);
        keys_.Release(kEscBreak);
        state.paused = false;
        if (held_) held_->Pause(false);
        return true;
    }
    return false;
  }

  void Sound(ViewerCommand command, double value) {
    if (command == ViewerCommand::kMute) {
      state.muted = !state.muted;
    } else {
      const double v = command == ViewerCommand::kSetVolume ? value : state.volume + value;
      state.volume = static_cast<int>(std::clamp(std::round(v), 0.0, 100.0));
      state.muted = false;
    }
    screen_->Volume(state.volume, state.muted);
    screen_->Osd(OsdText(state), state.paused);
  }

  // A seek lands within the show: its last frame at the latest (the hidden part runs until
  // Escape and has no end to stop at).
  uint64_t SeekTarget(uint64_t target) const {
    if (parts_ && state.length > 0) target = std::min(target, state.length - 1);
    return target;
  }

  [[noreturn]] void JumpTo(uint64_t target) {
    osd_due_ = true;
    throw Jump{target};
  }

  void Caption() {
    std::string text = "VORTALO";
    if (parts_) text += std::string(" - ") + kShowParts[std::max(0, state.part)].name;
    if (state.paused) text += " (paused)";
    if (text != caption_) {
      caption_ = text;
      screen_->Caption(text);
    }
  }

  const ViewerConfig& config_;
  ViewerScreen* screen_;
  hw::HeldAudioSink* held_;
  bool parts_;
  int part_ = -1;
  bool skipping_ = false;
  bool osd_due_ = false;
  size_t echoed_ = 0;  // of the console's log, on the terminal
  hw::KeyFeed keys_;
  std::string caption_;
};

// The player's and the console's ways for one kind of run, set for the run and set back
// to their defaults after it.
class RunSwitches {
 public:
  explicit RunSwitches(const ViewerConfig& config) {
    SetTimerThreadEnabled(config.real_time);
    SetPlayerOwnPoll(config.real_time);
    hw::ConsoleEchoToHost(config.echo_console);
  }
  ~RunSwitches() {
    SetTimerThreadEnabled(true);
    SetPlayerOwnPoll(false);
    hw::ConsoleEchoToHost(true);
  }
};

}  // namespace

bool PlaysHiddenPart(const std::vector<std::string>& params) {
  return !params.empty() && params[0] == kAccessCode;
}

bool TakeStartOptions(std::vector<std::string>& args, StartOptions& options, std::string* error) {
  std::vector<std::string> rest;
  bool start_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--list-parts") {
      options.list_parts = true;
      continue;
    }
    if (arg != "--part" && arg != "--at") {
      rest.push_back(arg);
      continue;
    }
    if (i + 1 >= args.size()) {
      *error = arg + (arg == "--part" ? " needs a part's name" : " needs a moment of the show");
      return false;
    }
    if (start_given) {
      *error = "give one of --part and --at, once";
      return false;
    }
    start_given = true;
    const std::string& value = args[++i];
    if (arg == "--part") {
      options.start.part = FindShowPart(value);
      if (options.start.part < 0) {
        *error = "no part named " + value + " (see --list-parts)";
        return false;
      }
    } else if (std::string why; !ParseShowPosition(value, &options.start.retrace, &why)) {
      *error = "--at " + why;
      return false;
    }
  }
  if (start_given && PlaysHiddenPart(rest)) {
    *error = "the hidden part has no parts to start at";
    return false;
  }
  args = rest;
  return true;
}

std::string PartList() {
  std::string text = "part                 music            nomusic\n";
  char line[120];
  for (int i = 0; i < kShowPartCount; ++i) {
    const uint64_t music = kShowParts[i].start_music;
    const uint64_t silent = kShowParts[i].start_silent;
    std::snprintf(line, sizeof line, "%-18s %s %6llu  %s %6llu\n", kShowParts[i].name,
                  FormatShowTime(music).c_str(), static_cast<unsigned long long>(music),
                  FormatShowTime(silent).c_str(), static_cast<unsigned long long>(silent));
    text += line;
  }
  return text;
}

const ViewerState& CurrentViewerState() { return state; }

std::string OsdText(const ViewerState& s) {
  std::string text;
  if (s.part >= 0) text = std::string(kShowParts[s.part].name) + "  ";
  text += FormatShowTime(s.retrace);
  if (s.length > 0) text += " / " + FormatShowClock(s.length);
  text += "  #" + std::to_string(s.retrace);
  if (s.paused) text += "  paused";
  if (s.muted) {
    text += "  muted";
  } else if (s.volume != 100) {
    text += "  volume " + std::to_string(s.volume) + "%";
  }
  return text;
}

int PlayShow(const ViewerConfig& config) {
  RunSwitches switches(config);
  // The device stays open from one run of the program to the next; while a run goes ahead
  // unseen it is held, and the sound is drained in virtual time.
  std::unique_ptr<hw::HeldAudioSink> held;
  if (config.sound && config.jumps) held = std::make_unique<hw::HeldAudioSink>(config.sound);
  hw::SetAudioSink(held ? held.get() : config.sound);
  state = ViewerState{};
  state.volume = std::clamp(config.volume, 0, 100);
  state.muted = config.muted;
  config.screen->Volume(state.volume, state.muted);
  Viewer viewer(config, held.get());
  ClearViewerCommands();
  // A part whose start depends on the music is found once the program knows (before its
  // first retrace); the others are known now.
  int part = config.start.part;
  uint64_t target = config.start.retrace;
  if (part >= 0 && ShowPartStart(part, false) == ShowPartStart(part, true)) {
    target = ShowPartStart(part, false);
    part = -1;
  }
  int code = 0;
  for (;;) {
    hw::ResetMachine(config.machine, &viewer);
    viewer.Echo();
    viewer.BeginRun(part >= 0 ? 1 : target);
    hw::ScanOutFrom(part >= 0 ? UINT64_MAX : target);
    viewer.FindPartLater(part);
    try {
      RunProgram(config.params);
    } catch (const hw::ProgramEnd& end) {
      viewer.RunEnded();
      code = end.code;
      if (!config.stay_at_end) break;
      // The farewell box waits in silence: the device is held until the show plays again.
      if (held) held->Pause(true);
      bool again = false;
      while (!again && config.screen->WaitAtEnd()) again = viewer.TakeAtEnd(target);
      if (!again) break;
      PlayerShutdown();
      part = -1;
      state.paused = false;
      viewer.Restarted();
    } catch (const Jump& jump) {
      viewer.RunEnded();
      PlayerShutdown();
      part = -1;
      target = jump.retrace;
    } catch (...) {
      // Ended from outside (a capture's stop, a test's viewer): the player lets go of the
      // device here.
      PlayerShutdown();
      hw::SetAudioSink(nullptr);
      throw;
    }
  }
  hw::SetAudioSink(nullptr);
  return code;
}
