// Headless runs of the whole program on the model, in virtual time.
#include "capture/capture.h"

#include <png.h>

#include <cstdio>
#include <memory>

#include "hardware/audio.h"
#include "hardware/console.h"
#include "hardware/pc.h"
#include "shell/player.h"

namespace {

struct StopCapture {};

class CapturePresenter : public hw::Presenter {
 public:
  CapturePresenter(const CaptureOptions& options, hw::VirtualAudioSink* sink)
      : options_(options), sink_(sink) {}

  void Present(const hw::Frame& frame) override {
    if (sink_) sink_->Advance(hw::VirtualSeconds());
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
    if (options_.stop_at >= 0 && retrace >= options_.stop_at) throw StopCapture{};
    if (options_.stop_now && options_.stop_now()) throw StopCapture{};
  }

  const CaptureOptions& options_;
  hw::VirtualAudioSink* sink_;
};

}  // namespace

CaptureResult RunCapture(const CaptureOptions& options) {
  CaptureResult result;
  hw::VirtualAudioSink sink(options.wav_path);
  CapturePresenter presenter(options, options.sound_device ? &sink : nullptr);
  hw::MachineConfig machine = options.machine;
  if (!options.data_dir.empty()) machine.current_dir = options.data_dir;
  hw::ResetMachine(machine, &presenter);
  hw::ScanOutFrom(options.from);
  sink.SetWriting(options.from == 0);
  hw::ConsoleEchoToHost(options.echo_console);
  hw::SetAudioSink(options.sound_device ? &sink : nullptr);
  SetTimerThreadEnabled(false);  // time is virtual: only the frame polls feed the player
  try {
    RunProgram(options.params);
  } catch (const hw::ProgramEnd& end) {
    result.exit_code = end.code;
  } catch (const StopCapture&) {
    result.stopped = true;
    PlayerShutdown();
  }
  result.retraces = RetraceCount();
  result.console = hw::ConsoleLog();
  result.marks = Marks();
  std::string error;
  if (!sink.Finish(&error)) result.error = error;
  hw::SetAudioSink(nullptr);
  SetTimerThreadEnabled(true);
  hw::ConsoleEchoToHost(true);
  return result;
}

bool WriteFramePng(const hw::Frame& frame, const std::string& path, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *error = "cannot write " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    *error = "cannot encode " + path;
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
               static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(frame.width) * 3);
  for (int y = 0; y < frame.height; ++y) {
    const uint32_t* src = frame.pixels + static_cast<size_t>(y) * frame.width;
    for (int x = 0; x < frame.width; ++x) {
      row[x * 3] = static_cast<png_byte>(src[x] >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(src[x] >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  const bool ok = std::fclose(f) == 0;
  if (!ok) *error = "cannot write " + path;
  return ok;
}
