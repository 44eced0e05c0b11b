#include "conductor/play.h"

#include <cstdio>
#include <cstdlib>

#include "conductor/parts.h"
#include "conductor/timeline.h"
#include "conductor/controls.h"
#include "hardware/pc.h"
#include "shell/music.h"
#include "shell/player.h"

namespace {

// The hidden part is not a show of parts: nothing to jump to there.
bool PlaysParts(const std::vector<std::string>& params) {
  return params.empty() || params[0] != kAccessCode;
}

struct Jump {
  uint64_t retrace;
};

// Between the program and the screen: lets frames before the target pass unseen, and at
// every frame shown takes the viewer's commands.
class Viewer : public hw::Presenter {
 public:
  Viewer(hw::Presenter* screen, hw::HeldAudioSink* sound, bool parts)
      : screen_(screen), sound_(sound), parts_(parts) {}

  // A new run that shows frames from `target` on.
  void BeginRun(uint64_t target) {
    skipping_ = target > 0;
    paused_ = false;
    if (sound_) sound_->BeginRun(skipping_);
  }

  // Starts at part `part` (when >= 0), whose start depends on whether music plays: the
  // program's start-up decides that before the first retrace.
  void FindPartLater(int part) { part_ = part; }

  void Pass(uint64_t number) override {
    (void)number;
    if (part_ >= 0) {
      hw::ScanOutFrom(ShowPartStart(part_, MusicOn));
      part_ = -1;
    }
    if (sound_) sound_->Drain(hw::VirtualSeconds());
  }

  void Present(const hw::Frame& frame) override {
    if (skipping_) {
      skipping_ = false;
      if (sound_) sound_->EndSkipping();
    }
    screen_->Present(frame);
    for (;;) {
      bool step = false;
      hw::ShowCommand command;
      uint64_t retrace = 0;
      while (hw::TakeShowCommand(command, retrace)) {
        if (command == hw::ShowCommand::kPause) {
          paused_ = !paused_;
          if (sound_) sound_->Pause(paused_);
        } else if (command == hw::ShowCommand::kStep) {
          step = paused_;
        } else if (parts_) {
          throw Jump{JumpTarget(command, retrace, frame.number)};
        }
      }
      Caption(frame.number);
      // Escape while paused goes through to the show, which ends.
      if (!paused_ || step || hw::KeyboardLatch() == kEscMake) break;
      screen_->Present(frame);  // paused: the same picture, the window kept alive
    }
  }

  void Finish(const hw::Frame& final_screen) override { screen_->Finish(final_screen); }

 private:
  uint64_t JumpTarget(hw::ShowCommand command, uint64_t retrace, uint64_t now) const {
    const int part = ShowPartAt(now, MusicOn);
    switch (command) {
      case hw::ShowCommand::kNextPart:
        return part + 1 < kShowPartCount ? ShowPartStart(part + 1, MusicOn) : now;
      case hw::ShowCommand::kPreviousPart:
        return ShowPartStart(part > 0 ? part - 1 : 0, MusicOn);
      case hw::ShowCommand::kJumpTo:
        return retrace;
      default:
        return 0;
    }
  }

  void Caption(uint64_t number) {
    std::string text = "VORTALO";
    if (parts_) text += std::string(" - ") + kShowParts[ShowPartAt(number, MusicOn)].name;
    if (paused_) text += " (paused)";
    if (text != caption_) {
      caption_ = text;
      screen_->Caption(text);
    }
  }

  hw::Presenter* screen_;
  hw::HeldAudioSink* sound_;
  bool parts_;
  int part_ = -1;
  bool skipping_ = false;
  bool paused_ = false;
  std::string caption_;
};

bool ParseRetrace(const std::string& s, uint64_t& out) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::strtoull(s.c_str(), nullptr, 10);
  return true;
}

}  // namespace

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
      *error = arg + (arg == "--part" ? " needs a part's name" : " needs a retrace");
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
    } else if (!ParseRetrace(value, options.start.retrace)) {
      *error = "--at wants a retrace, a whole number from 0";
      return false;
    }
  }
  if (start_given && !rest.empty() && !PlaysParts(rest)) {
    *error = "the hidden part has no parts to start at";
    return false;
  }
  args = rest;
  return true;
}

std::string PartList() {
  std::string text = "part                 music   nomusic\n";
  char line[80];
  for (int i = 0; i < kShowPartCount; ++i) {
    std::snprintf(line, sizeof line, "%-18s %7llu %9llu\n", kShowParts[i].name,
                  static_cast<unsigned long long>(kShowParts[i].start_music),
                  static_cast<unsigned long long>(kShowParts[i].start_silent));
    text += line;
  }
  return text;
}

int PlayShow(const std::vector<std::string>& params, const hw::MachineConfig& config,
             hw::Presenter* screen, hw::AudioSink* device, const ShowStart& start) {
  std::unique_ptr<hw::HeldAudioSink> sound;
  if (device) sound = std::make_unique<hw::HeldAudioSink>(device);
  hw::SetAudioSink(sound.get());
  Viewer viewer(screen, sound.get(), PlaysParts(params));
  hw::ClearShowCommands();
  // A part whose start depends on the music is found once the program knows (before its
  // first retrace); the others are known now.
  int part = start.part;
  uint64_t target = start.retrace;
  if (part >= 0 && ShowPartStart(part, false) == ShowPartStart(part, true)) {
    target = ShowPartStart(part, false);
    part = -1;
  }
  int code = 0;
  for (;;) {
    hw::ResetMachine(config, &viewer);
    viewer.BeginRun(part >= 0 ? 1 : target);
    hw::ScanOutFrom(part >= 0 ? UINT64_MAX : target);
    viewer.FindPartLater(part);
    try {
      RunProgram(params);
    } catch (const hw::ProgramEnd& end) {
      code = end.code;
      break;
    } catch (const Jump& jump) {
      PlayerShutdown();
      part = -1;
      target = jump.retrace;
    } catch (...) {
      // Ended from outside (a test's viewer): the player lets go of the device here.
      PlayerShutdown();
      hw::SetAudioSink(nullptr);
      throw;
    }
  }
  hw::SetAudioSink(nullptr);
  return code;
}
