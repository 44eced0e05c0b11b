// Headless runs of the whole program on the model, in virtual time.
#include "capture/capture.h"

#include <cstdio>
#include <memory>

#include "conductor/play.h"
#include "hardware/audio.h"
#include "hardware/console.h"
#include "hardware/pc.h"
#include "host/wav_sink.h"

namespace {

// The x-ray view of a capture, handed each frame once the presenter has drained the sound
// up to its retrace: its music is then what is heard there, as in the window.
class DrainedInspector : public ShowInspector {
 public:
  explicit DrainedInspector(ShowInspector* view) : view_(view) {}
  void PortWritten(const hw::PortWrite& write) override { view_->PortWritten(write); }
  void MemoryWritten(uint16_t offset, uint8_t planes, const hw::BeamPlace& at) override {
    view_->MemoryWritten(offset, planes, at);
  }
  void BiosCalled(uint16_t ax, uint16_t bx, const hw::BeamPlace& at) override {
    view_->BiosCalled(ax, bx, at);
  }
  void Rewound() override { view_->Rewound(); }
  void Shown(const hw::Frame& frame, const ViewerState& state) override {
    frame_ = &frame;  // the frame the presenter gets next
    state_ = state;
  }
  void Deliver() {
    if (frame_) view_->Shown(*frame_, state_);
    frame_ = nullptr;
  }

 private:
  ShowInspector* view_;
  const hw::Frame* frame_ = nullptr;
  ViewerState state_;
};

class CapturePresenter : public ViewerScreen {
 public:
  CapturePresenter(const CaptureOptions& options, host::VirtualAudioSink* sink,
                   DrainedInspector* xray)
      : options_(options), sink_(sink), xray_(xray) {}

  void Present(const hw::Frame& frame) override {
    if (sink_) sink_->Advance(hw::VirtualSeconds());
    if (xray_) xray_->Deliver();
    if (options_.on_frame) options_.on_frame(frame);
    Retrace(frame.number + 1);
  }

  // Before the clip starts: the sound is drained (and mixed) as in the whole capture, so
  // that what follows is the same, but nothing is kept.
  void Pass(uint64_t number) override {
    if (sink_) {
      sink_->Advance(hw::VirtualSeconds());
      if (number + 1 >= options_.from) sink_->SetWriting(true);
    }
    Retrace(number + 1);
  }

  void Finish(const hw::Frame& final_screen) override {
    if (sink_) sink_->Advance(hw::VirtualSeconds());
    if (xray_) xray_->Deliver();
    if (options_.on_final) {
      options_.on_final(final_screen);
    } else if (options_.on_frame) {
      options_.on_frame(final_screen);
    }
  }

 private:
  // The beam enters retrace number `n`, ending frame n - 1.
  void Retrace(uint64_t n) {
    const int64_t retrace = static_cast<int64_t>(n);
    if (options_.escape_at >= 0) {
      if (retrace == options_.escape_at) hw::KeyEvent(kEscMake);
      if (retrace == options_.escape_at + 5) hw::KeyEvent(kEscBreak);
    }
    if (options_.stop_at >= 0 && retrace >= options_.stop_at) stop_ = true;
    if (options_.stop_now && options_.stop_now()) stop_ = true;
    // The first write error of the sound ends the capture as any other output's does.
    if (sink_ && sink_->Failed()) stop_ = true;
  }

 public:
  bool WantsStop() override { return stop_; }

 private:
  bool stop_ = false;

  const CaptureOptions& options_;
  host::VirtualAudioSink* sink_;
  DrainedInspector* xray_;
};

}  // namespace

CaptureResult RunCapture(const CaptureOptions& options) {
  CaptureResult result;
  host::VirtualAudioSink sink(options.wav_path);
  DrainedInspector xray(options.xray);
  CapturePresenter presenter(options, options.sound_device ? &sink : nullptr,
                             options.xray ? &xray : nullptr);
  hw::MachineConfig machine = options.machine;
  if (!options.data_dir.empty()) machine.current_dir = options.data_dir;
  ViewerConfig run;
  run.params = options.params;
  run.machine = machine;
  run.start.retrace = options.from;
  run.screen = &presenter;
  run.sound = options.sound_device ? &sink : nullptr;
  run.echo_console = options.echo_console;
  run.jumps = false;
  run.inspector = options.xray ? &xray : nullptr;
  run.inspect = options.xray != nullptr;
  sink.SetWriting(options.from == 0);
  ShowEnd end;
  result.exit_code = PlayShow(run, &end);
  result.stopped = presenter.WantsStop();
  if (result.stopped) result.exit_code = 0;
  result.retraces = end.retraces;
  result.console = end.console;
  result.marks = end.marks;
  if (machine.use_host_clock) {
    result.clock = "host";
  } else {
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d.%02d", machine.clock.hours,
                  machine.clock.minutes, machine.clock.seconds, machine.clock.hundredths);
    result.clock = clock;
  }
  std::string error;
  if (!sink.Finish(&error)) result.error = error;
  return result;
}
