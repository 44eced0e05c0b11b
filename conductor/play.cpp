#include "conductor/play.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "conductor/parts.h"
#include "conductor/position.h"
#include "conductor/run.h"
#include "conductor/sound.h"
#include "conductor/states.h"
#include "conductor/timeline.h"
#include "hardware/console.h"
#include "hardware/inspect.h"
#include "hardware/pc.h"
#include "shell/music.h"
#include "shell/player.h"

namespace {

ViewerState state;

double NowMs() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

}  // namespace

// Between the run and the screen: the run's frames come here (the run's presenter), and
// each turn of the viewer takes the commands and moves the run.
class ShowViewer::Core : public hw::Presenter {
 public:
  explicit Core(const ViewerConfig& config)
      : config_(config),
        screen_(config.screen),
        sound_(config.sound, config.sound_cushion),
        store_(config.jumps ? config.state_budget : 0, 0),
        // The caller's machine: what the show left is there to see after the run.
        run_(std::make_unique<ShowRun>(config.machine, this, true)),
        parts_(!PlaysHiddenPart(config.params)) {
    state = ViewerState{};
    state.xray = config.inspector && config.inspect;
    {
      ShowRun::Use use(*run_);       // settings of the run's own
      SetTimerThreadEnabled(false);  // time is virtual: the polls of the show feed the player
      SetPlayerOwnPoll(false);
    }
    Look(true);
    state.volume = std::clamp(config.volume, 0, 100);
    state.muted = config.muted;
    screen_->Volume(state.volume, state.muted);
    ClearViewerCommands();
    Begin();
    state.length = parts_ ? ShowLength(state.music) : 0;
    store_ = StateStore(config.jumps ? config.state_budget : 0, state.length);
    if (config.jumps) Keep();
    uint64_t target = config.start.retrace;
    if (config.start.part >= 0) target = ShowPartStart(config.start.part, state.music);
    osd_due_ = target > 0;
    if (target > 0) Show(SeekTarget(target));
    sound_.Hold(false);
  }

  ~Core() override {
    ShowRun::Use use(*run_);
    hw::SetWriteTap(nullptr);
    PlayerShutdown();
    hw::SetAudioSink(nullptr);
    SetTimerThreadEnabled(true);
  }

  // One turn: the commands, then a frame on by one retrace (playing, or a step), one back
  // (backwards), or the same again (paused). False once the run is over.
  bool Tick() {
    // The screen's calls outside the run's steps (a paused picture again) reach the run's
    // machine too: the keys it passes on.
    ShowRun::Use use(*run_);
    if (screen_->WantsStop()) return false;
    if (run_->Ended()) return TickAtEnd();
    // Escape down (the window's own key) ends the show as q does.
    if (Quitting()) Quit();
    bool step = false;
    if (config_.jumps) {
      ViewerCommand command;
      double value = 0;
      while (TakeViewerCommand(command, value)) step = Take(command, value) || step;
      UpdateCaption();
    }
    if (backwards_) {
      if (state.retrace == 0) {
        backwards_ = false;
      } else {
        Show(state.retrace - 1);
        return true;
      }
    }
    if (state.paused && !step && !quit_ && shown_) {
      screen_->Present(Shown());  // the same picture; the window stays alive
      FillIn(config_.fill_ms_paused);
      return true;
    }
    // Slower than 1x: the frame on screen again, until it has had its turns.
    if (state.speed < 1 && !step && !quit_ && shown_ && held_ + 1 < HeldTurns()) {
      ++held_;
      sound_.Hold(true);
      screen_->Present(Shown());
      FillIn(config_.fill_ms_a_frame);
      return true;
    }
    held_ = 0;
    sound_.Hold(!Heard());
    // Faster: the frame between two shown runs unseen.
    if (state.speed > 1 && !step && !quit_) Skip();
    if (!run_->Ended()) {
      run_->ScanOutFrom(0);
      run_->Step();
      Keep();
    }
    if (!run_->Ended() && !quit_) FillIn(config_.fill_ms_a_frame);
    return true;
  }

  int ExitCode() const { return run_->ExitCode(); }
  const ShowRun& Run() const { return *run_; }
  const StateStore& Store() const { return store_; }

  // The run's presenter.
  void Present(const hw::Frame& frame) override {
    Echo();
    keys_.Update();
    if (filling_) {
      sound_.Drain(VirtualSeconds(), false);
      return;
    }
    sound_.Drain(VirtualSeconds(), Heard());
    if (Heard() && sound_.Playing()) screen_->SoundAhead(sound_.BeyondCushion());
    Track(frame.number);
    shown_frame_ = frame;  // in the run's scan-out until the run goes elsewhere (HoldShown)
    shown_ = true;
    if (state.xray) config_.inspector->Shown(frame, state);
    screen_->Present(frame);
    if (osd_due_) {
      osd_due_ = false;
      Osd(OsdText(state), state.paused);
    } else if (!state.osd_speed) {
      screen_->OsdGoesOn(OsdText(state));
    }
  }

  void Pass(uint64_t number) override {
    Echo();
    keys_.Update();
    sound_.Drain(VirtualSeconds(), false);
    // A jump going ahead unseen: a page hears how far it has come (not of the frames a
    // faster speed leaves out).
    if (!filling_ && !skipping_) screen_->Pass(number);
  }

  void Finish(const hw::Frame& final_screen) override {
    if (filling_) {
      store_.MarkComplete();
      return;
    }
    sound_.Drain(VirtualSeconds(), false);
    echoed_ = std::max(echoed_, LogSize());
    state.ended = true;
    state.paused = false;
    backwards_ = false;
    UpdateCaption();
    if (config_.inspector) {  // kept for a view turned on at the end
      final_frame_ = final_screen;
      final_pixels_.assign(
          final_screen.pixels,
          final_screen.pixels + static_cast<size_t>(final_screen.width) * final_screen.height);
      final_frame_.pixels = final_pixels_.data();
      final_frame_.rows_same = nullptr;
      if (state.xray) config_.inspector->Shown(final_frame_, state);
    }
    screen_->Finish(final_screen);
  }

 private:
  // The program's start-up in a new run, its sound and its console set up first.
  void Begin() {
    {
      ShowRun::Use use(*run_);
      // A run that begins again writes its start-up lines again: the terminal has them.
      hw::ConsoleEchoToHost(config_.echo_console && echoed_ == 0);
      hw::SetAudioSink(!config_.sound ? nullptr : config_.jumps ? &sound_ : config_.sound);
    }
    run_->Begin(config_.params);
    Echo();
    ShowRun::Use use(*run_);
    state.music = MusicOn;
  }

  // The x-ray view sees the run's writes while it is on, unless `on` is false (while states
  // are filled in: those frames are not shown).
  void Look(bool on) {
    ShowRun::Use use(*run_);
    hw::SetWriteTap(on && state.xray ? config_.inspector : nullptr);
  }

  // kXray: the view on or off. Turned on, it sees the frame on screen made again (a seek to
  // it, without the on-screen display) so that it has that frame's writes.
  void ToggleXray() {
    if (!config_.inspector) return;
    state.xray = !state.xray;
    Look(true);
    if (state.xray && state.ended) {
      config_.inspector->Shown(final_frame_, state);
    } else if (state.xray && shown_ && !quit_) {  // a show asked to end goes on to it
      const bool due = osd_due_;
      Show(state.retrace);
      osd_due_ = due;
    }
    screen_->HostCommand(ViewerCommand::kXray, state.ended ? final_frame_ : Shown());
  }

  // Whether the device hears the show: playing forward at 1x.
  bool Heard() const { return !state.paused && !backwards_ && state.speed == 1; }
  // Turns of the viewer each frame is shown for at a slow speed (8 at 1/8x).
  int HeldTurns() const { return static_cast<int>(std::lround(1 / state.speed)); }

  // The show is asked to end: from here on nothing holds it or takes it elsewhere, so that
  // the Escape it was given reaches it (a pause, a step back or a seek would lose it).
  void Quit() {
    quit_ = true;
    state.paused = false;
    backwards_ = false;
  }

  // The next frame runs unseen (2x: every other frame is shown).
  void Skip() {
    skipping_ = true;
    run_->ScanOutFrom(run_->Retrace() + 1);
    run_->Step();
    Keep();
    skipping_ = false;
  }

  // The on-screen display; `speed`: it says the speed (it does not go on with the time).
  void Osd(const std::string& text, bool hold, bool speed = false) {
    state.osd_speed = speed;
    screen_->Osd(text, hold);
  }

  void SetSpeed(double speed) {
    const double was = state.speed;
    state.speed = ViewerSpeed(speed);
    if (state.speed != was) screen_->Speed(state.speed);
    sound_.Hold(!Heard());
    Osd("Speed " + SpeedText(state.speed), state.paused, true);
  }

  double VirtualSeconds() const { return hw::VirtualSeconds(); }  // inside the run's calls
  size_t LogSize() const {
    ShowRun::Use use(*run_);
    return hw::ConsoleLog().size();
  }
  bool Quitting() const {
    ShowRun::Use use(*run_);
    return hw::KeyboardLatch() == kEscMake;
  }

  // The show's console lines reach the terminal once: a moment the run goes back to writes
  // what it wrote before, and only what goes beyond the furthest line yet is echoed.
  void Echo() {
    if (!config_.echo_console) return;
    ShowRun::Use use(*run_);
    hw::ConsoleEchoToHost(hw::ConsoleLog().size() >= echoed_);
  }

  // Keeps a state of the run as it stands when the store wants one (and never with Escape
  // down: a moment put back must not end the show).
  void Keep() {
    if (!config_.jumps || run_->Ended() || quit_ || Quitting() || run_->Retrace() == 0) return;
    if (store_.Wants(run_->Retrace())) store_.Keep(run_->Save());
    echoed_ = std::max(echoed_, LogSize());
  }

  // Fills in states ahead of the furthest kept, for about `budget_ms`, the run put back as
  // it was after. A fill-in that ends between two states to keep leaves its place (the
  // front), and the next goes on from there: a budget shorter than the states' interval
  // still gets through the show.
  void FillIn(double budget_ms) {
    if (!config_.jumps || store_.Complete() || run_->Ended()) return;
    HoldShown();
    const RunState* from = store_.FillFrom();
    // The front goes on where the fill-in stopped, when that is still in the first gap.
    if (fill_front_ && (!from || (fill_front_->retrace > from->retrace &&
                                  fill_front_->retrace < from->retrace + store_.Interval()))) {
      from = &*fill_front_;
    }
    const double deadline = NowMs() + budget_ms;
    const RunState live = run_->Save();
    filling_ = true;
    Look(false);
    // With nothing kept yet, the fill-in goes on from where the show is.
    if (from) Restore(*from);
    run_->ScanOutFrom(UINT64_MAX);
    // The fill-in stops short of the program's end, whose effects reach beyond the run.
    do {
      if (state.length > 0 && run_->Retrace() + 1 >= state.length) {
        store_.MarkComplete();
        break;
      }
      run_->Step();
      if (run_->Ended()) {
        store_.MarkComplete();
        break;
      }
      if (store_.Wants(run_->Retrace())) {
        store_.Keep(run_->Save());
        // Up to states kept already: the fill goes on from the next gap.
        const RunState* next = store_.FillFrom();
        if (next && next->retrace > run_->Retrace()) Restore(*next);
      }
    } while (NowMs() < deadline);
    fill_front_.reset();
    if (!store_.Complete()) fill_front_ = run_->Save();
    Restore(live);
    filling_ = false;
    Look(true);
  }

  void Restore(const RunState& s) {
    run_->Restore(s);
    ShowRun::Use use(*run_);
    sound_.Restored(hw::VirtualSeconds());
  }

  // Shows frame `target` of the continuous show: from the nearest state before it (or the
  // run as it stands, when that is nearer), run on unseen up to it.
  void Show(uint64_t target) {
    HoldShown();
    osd_due_ = true;
    held_ = 0;
    sound_.Hold(true);
    const RunState* from = store_.AtOrBefore(target);
    const uint64_t now = run_->Retrace();
    const bool ahead = !run_->Ended() && now <= target;
    if (from && !(ahead && now >= from->retrace)) {
      Restore(*from);
    } else if (!ahead) {
      // Nothing kept before the target: the run begins again.
      run_->Reset(config_.machine, this);
      fill_front_.reset();
      Begin();
      sound_.Restored(0);
    }
    state.ended = false;
    run_->ScanOutFrom(target);
    while (!run_->Ended() && run_->Retrace() <= target) {
      // The target's frame is heard from its retrace on, as in the continuous show.
      if (run_->Retrace() == target) sound_.Hold(!Heard());
      run_->Step();
      Keep();
    }
    run_->ScanOutFrom(0);
  }

  bool TickAtEnd() {
    if (!config_.stay_at_end) return false;
    // The farewell box waits in silence until the show plays again.
    sound_.Hold(true);
    uint64_t target = 0;
    bool again = false;
    ViewerCommand command;
    double value = 0;
    while (!again && TakeViewerCommand(command, value)) again = TakeAtEnd(command, value, target);
    if (!again) return screen_->WaitAtEnd();
    state.paused = false;
    quit_ = false;
    Show(target);
    sound_.Hold(!Heard());
    return true;
  }

  // The show has ended: commands that go back in the show play it again.
  bool TakeAtEnd(ViewerCommand command, double value, uint64_t& target) {
    switch (command) {
      case ViewerCommand::kHome:
        target = 0;
        return true;
      case ViewerCommand::kSeekTo:
        target = SeekTarget(static_cast<uint64_t>(std::max(0.0, value)));
        return true;
      case ViewerCommand::kPreviousPart:
        if (!parts_) return false;
        target = ShowPartStart(kShowPartCount - 1, state.music);
        return true;
      case ViewerCommand::kSeekBy:
      case ViewerCommand::kStepBack:
        if (value >= 0 && command == ViewerCommand::kSeekBy) return false;
        target = SeekTarget(state.length -
                            std::min<uint64_t>(state.length, command == ViewerCommand::kStepBack
                                                                 ? 1
                                                                 : RetraceAt(-value)));
        return true;
      case ViewerCommand::kVolumeBy:
      case ViewerCommand::kSetVolume:
      case ViewerCommand::kMute:
        Sound(command, value);
        return false;
      case ViewerCommand::kXray:
        ToggleXray();
        return false;
      case ViewerCommand::kSpeedBy:
        SetSpeed(state.speed * value);
        return false;
      case ViewerCommand::kSetSpeed:
        SetSpeed(value);
        return false;
      default:
        return false;
    }
  }

  void Track(uint64_t number) {
    state.retrace = number;
    state.part = parts_ ? ShowPartAt(number, state.music) : -1;
  }

  const hw::Frame& Shown() const { return shown_frame_; }

  // The frame on screen lies in the run's scan-out, which stays as it is until the run's next
  // frame. Before the run goes anywhere else (a seek, or a fill-in putting states back) the
  // frame is copied, to be shown again while paused or held. (A frame run unseen at 2x is
  // followed at once by one shown.)
  void HoldShown() {
    if (!shown_ || shown_frame_.pixels == shown_pixels_.data()) return;
    shown_pixels_.assign(
        shown_frame_.pixels,
        shown_frame_.pixels + static_cast<size_t>(shown_frame_.width) * shown_frame_.height);
    shown_frame_.pixels = shown_pixels_.data();
  }

  // Commands that hold the show or take it elsewhere.
  static bool Moves(ViewerCommand command) {
    switch (command) {
      case ViewerCommand::kPause:
      case ViewerCommand::kStepForward:
      case ViewerCommand::kStepBack:
      case ViewerCommand::kBackwards:
      case ViewerCommand::kSeekBy:
      case ViewerCommand::kSeekTo:
      case ViewerCommand::kNextPart:
      case ViewerCommand::kPreviousPart:
      case ViewerCommand::kHome:
        return true;
      default:
        return false;
    }
  }

  // Page Up: more than kPartRestartSeconds into a part, its start; within them, the start of
  // the part before.
  uint64_t PartBack(uint64_t now) const {
    const int part = std::max(0, state.part);
    const uint64_t start = ShowPartStart(part, state.music);
    if (now > start + RetraceAt(kPartRestartSeconds)) return start;
    return ShowPartStart(std::max(0, part - 1), state.music);
  }

  // One command at the frame on screen; true when it lets the show on by one frame.
  bool Take(ViewerCommand command, double value) {
    const uint64_t now = state.retrace;
    if (quit_ && Moves(command)) return false;
    switch (command) {
      case ViewerCommand::kPause:
        state.paused = !state.paused;
        backwards_ = false;
        sound_.Hold(!Heard());
        Osd(OsdText(state), state.paused);
        return false;
      case ViewerCommand::kStepForward:
        state.paused = true;
        backwards_ = false;
        osd_due_ = true;
        return true;
      case ViewerCommand::kStepBack:
        state.paused = true;
        if (now > 0) Show(now - 1);
        Osd(OsdText(state), true);
        return false;
      case ViewerCommand::kBackwards:
        backwards_ = value != 0;
        state.paused = true;
        sound_.Hold(true);
        Osd(OsdText(state), true);
        return false;
      case ViewerCommand::kSeekBy: {
        const double target = static_cast<double>(now) + value * kFrameRate;
        Show(SeekTarget(target <= 0 ? 0 : static_cast<uint64_t>(std::llround(target))));
        return false;
      }
      case ViewerCommand::kSeekTo:
        Show(SeekTarget(value <= 0 ? 0 : static_cast<uint64_t>(value)));
        return false;
      case ViewerCommand::kNextPart:
        if (parts_ && state.part + 1 < kShowPartCount) {
          Show(ShowPartStart(state.part + 1, state.music));
        }
        return false;
      case ViewerCommand::kPreviousPart:
        if (parts_) Show(PartBack(now));
        return false;
      case ViewerCommand::kHome:
        Show(0);
        return false;
      case ViewerCommand::kVolumeBy:
      case ViewerCommand::kSetVolume:
      case ViewerCommand::kMute:
        Sound(command, value);
        return false;
      case ViewerCommand::kSpeedBy:
        SetSpeed(state.speed * value);
        return false;
      case ViewerCommand::kSetSpeed:
        SetSpeed(value);
        return false;
      case ViewerCommand::kShowPosition:
        Osd(OsdText(state), state.paused);
        return false;
      case ViewerCommand::kScreenshot:
      case ViewerCommand::kFullscreen:
        if (shown_) screen_->HostCommand(command, Shown());
        return false;
      case ViewerCommand::kXray:
        ToggleXray();
        return false;
      case ViewerCommand::kQuit: {
        // As the Escape key: pressed and let go, the release passed on once the show has
        // read the press.
        ShowRun::Use use(*run_);
        keys_.Press(kEscMake);
        keys_.Release(kEscBreak);
        Quit();
        return true;
      }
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
    // Volume and mute say so when nothing can be heard anyway.
    const bool asked = config_.params.empty() || config_.params[0] != "nomusic";
    const bool silent = !config_.sound || (asked && parts_ && !state.music);
    Osd(OsdText(state) + (silent ? "  (no sound device)" : ""), state.paused);
  }

  // A seek lands within the show: its last frame at the latest (the hidden part runs until
  // Escape and has no end to stop at).
  uint64_t SeekTarget(uint64_t target) const {
    if (parts_ && state.length > 0) target = std::min(target, state.length - 1);
    return target;
  }

  void UpdateCaption() {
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
  ShowSound sound_;
  StateStore store_;
  std::unique_ptr<ShowRun> run_;
  bool parts_;
  bool osd_due_ = false;
  bool backwards_ = false;
  bool quit_ = false;      // the show was asked to end (q, Escape, the window closed)
  bool skipping_ = false;  // a frame runs unseen at 2x
  int held_ = 0;           // turns the frame on screen was shown again at a slow speed
  bool filling_ = false;
  std::optional<RunState> fill_front_;  // where the last fill-in stopped between two states
  bool shown_ = false;
  hw::Frame shown_frame_;
  std::vector<uint32_t> shown_pixels_;
  hw::Frame final_frame_;  // the final screen, for the x-ray view (with an inspector)
  std::vector<uint32_t> final_pixels_;
  size_t echoed_ = 0;  // of the console's log, on the terminal
  hw::KeyFeed keys_;
  std::string caption_;
};

ShowViewer::ShowViewer(const ViewerConfig& config) : core_(std::make_unique<Core>(config)) {}
ShowViewer::~ShowViewer() = default;
bool ShowViewer::Tick() { return core_->Tick(); }
int ShowViewer::ExitCode() const { return core_->ExitCode(); }

bool ShowViewer::StatesComplete() const { return core_->Store().Complete(); }
size_t ShowViewer::StateBytes() const { return core_->Store().Bytes(); }

ShowEnd ShowViewer::End() const {
  ShowRun::Use use(core_->Run());
  ShowEnd end;
  end.exit_code = hw::ProgramEnded() ? hw::ProgramExitCode() : -1;
  end.retraces = RetraceCount();
  end.console = hw::ConsoleLog();
  end.marks = Marks();
  return end;
}

bool PlaysHiddenPart(const std::vector<std::string>& params) {
  return !params.empty() && params[0] == kAccessCode;
}

bool TakeStartOptions(std::vector<std::string>& args, StartOptions& options, std::string* error) {
  std::vector<std::string> rest;
  std::string at_text;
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
    if (arg == "--at") at_text = value;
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
  // A moment after the show's last frame is none of the show's (its length without music
  // when the parameter says so, else with music, the longer).
  const uint64_t length = ShowLength(rest.empty() || rest[0] != "nomusic");
  if (options.start.part < 0 && options.start.retrace >= length) {
    *error = "--at " + at_text + " is after the end of the show (" + FormatShowClock(length) + ")";
    return false;
  }
  args = rest;
  return true;
}

const ViewerState& CurrentViewerState() { return state; }

std::string OsdText(const ViewerState& s) {
  std::string text;
  if (s.part >= 0) text = std::string(kShowParts[s.part].title) + "  ";
  text += FormatShowTime(s.retrace);
  if (s.length > 0) text += " / " + FormatShowClock(s.length);
  if (s.paused) text += "  paused";
  if (s.speed != 1) text += "  speed " + SpeedText(s.speed);
  if (s.muted) {
    text += "  muted";
  } else if (s.volume != 100) {
    text += "  volume " + std::to_string(s.volume) + "%";
  }
  return text;
}

int PlayShow(const ViewerConfig& config, ShowEnd* end) {
  ShowViewer viewer(config);
  while (viewer.Tick()) {
  }
  if (end) *end = viewer.End();
  return viewer.ExitCode();
}
