// vortalo-video-bench: the capture's video, the earlier pipeline and today's side by side.
//
//   vortalo-video-bench [--whole] [--whole-earlier] [DATA_DIR]
//
// For the noise intro (retraces 0 to 700, 10 s of video) and, with --whole, the whole show
// at the defaults (1440x1080, 60 frames a second, with sound): wall time, CPU time (ours and
// ffmpeg's), wall time against the length of the video (1.0x keeps up with the show), size
// and MB a minute. Quality on the intro: SSIM and PSNR of each video against x264 without
// loss on the very pictures that pipeline encoded (ffmpeg's ssim and psnr filters).
// --whole-earlier also runs the earlier pipeline on the whole show (about 16 minutes on two
// cores). The load average is printed before and after: the machine is shared.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/video.h"

namespace {

struct Figures {
  double wall = 0, cpu = 0, ours = 0, video_seconds = 0;
  double megabytes = 0;
  bool ok = false;
};

// CPU time of this process (RUSAGE_SELF) or of the ffmpeg runs it waited for.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

std::string Load() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

// A capture to `path` with the video settings, as vortalo-capture --video makes it.
Figures Capture(const std::string& data, int64_t stop_at, const VideoSettings& settings,
                const std::string& path, const std::string& wav) {
  Figures f;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  const double ours = CpuSeconds(RUSAGE_SELF), theirs = CpuSeconds(RUSAGE_CHILDREN);
  std::unique_ptr<VideoWriter> video = VideoWriter::Open(path, settings, &error);
  if (!video) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return f;
  }
  CaptureOptions options;
  options.data_dir = data;
  options.stop_at = stop_at;
  options.wav_path = wav;
  options.on_frame = [&](const hw::Frame& frame) { video->AddFrame(frame); };
  options.on_final = [&](const hw::Frame& frame) { video->Hold(frame, 3.0); };
  const CaptureResult result = RunCapture(options);
  f.ok = result.error.empty() && video->Finish(wav, &error);
  if (!f.ok) std::fprintf(stderr, "%s\n", error.c_str());
  video.reset();
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.ours = CpuSeconds(RUSAGE_SELF) - ours;
  f.cpu = f.ours + CpuSeconds(RUSAGE_CHILDREN) - theirs;
  const double frames = result.retraces + (result.stopped ? 0 : 3.0 * 3146875 / 44900);
  f.video_seconds = frames * 44900 / 3146875;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) f.megabytes = static_cast<double>(st.st_size) / 1e6;
  return f;
}

void Print(const char* name, const Figures& f) {
  if (!f.ok) {
    std::printf("  %-34s failed\n", name);
    return;
  }
  std::printf(
      "  %-8s %7.1f s wall %6.2fx %7.1f s CPU (capture %5.1f, ffmpeg %6.1f) %6.1f MB "
      "%6.1f MB/min\n",
      name, f.wall, f.wall / f.video_seconds, f.cpu, f.ours, f.cpu - f.ours, f.megabytes,
      f.megabytes * 60 / f.video_seconds);
}

// "SSIM 0.80  PSNR 22.5 dB" of `video` against `reference`, by ffmpeg.
std::string Quality(const std::string& video, const std::string& reference) {
  const std::string command =
      "ffmpeg -hide_banner -nostats -i '" + video + "' -i '" + reference +
      "' -lavfi '[0:v]setpts=PTS-STARTPTS,split[a][c];[1:v]setpts=PTS-STARTPTS,split[b][d];"
      "[a][b]ssim;[c][d]psnr' -f null - 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "unknown";
  std::string ssim = "?", psnr = "?";
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    const char* all = std::strstr(line, "All:");
    const char* average = std::strstr(line, "average:");
    if (std::strstr(line, "SSIM") && all) ssim = std::string(all + 4, std::strcspn(all + 4, " "));
    if (std::strstr(line, "PSNR") && average)
      psnr = std::string(average + 8, std::strcspn(average + 8, " "));
  }
  pclose(p);
  return "SSIM " + ssim + "  PSNR " + psnr + " dB";
}

std::string OwnFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
  bool whole = false, whole_earlier = false;
  std::string data;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--whole") {
      whole = true;
    } else if (arg == "--whole-earlier") {
      whole = whole_earlier = true;
    } else if (arg == "--help" || arg[0] == '-') {
      std::fprintf(arg == "--help" ? stdout : stderr,
                   "usage: vortalo-video-bench [--whole] [--whole-earlier] [DATA_DIR]\n");
      return arg == "--help" ? 0 : 2;
    } else {
      data = arg;
    }
  }
  if (data.empty()) data = OwnFolder();  // build/bench: the show's data is in build/show
  if (access((data + "/kvmusic1.dat").c_str(), R_OK) != 0) data += "/../show";
  char scratch[] = "/tmp/vortalo-video-bench-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  const std::string dir = scratch;
  const std::string wav = dir + "/sound.wav";

  std::printf("Capture video, 1440x1080 at 60 frames a second with sound (load average %s)\n",
              Load().c_str());
  std::printf(
      "  earlier: BGRA at full size to ffmpeg, which converts; x264 veryfast, CRF 20, "
      "12 Mbit/s cap\n  today:   I420 converted by us, changed rows only; %s\n",
      kVideoEncoderText);
  std::printf("  (the ratio is wall time over the video's length: 1.00x or less keeps up)\n");
  VideoSettings earlier, today;
  earlier.earlier_pipeline = true;
  std::printf("Noise intro, retraces 0 to 700 (10.0 s of video)\n");
  const Figures e = Capture(data, 700, earlier, dir + "/earlier.mp4", wav);
  Print("earlier", e);
  const Figures t = Capture(data, 700, today, dir + "/today.mp4", wav);
  Print("today", t);
  VideoSettings earlier_ref = earlier, today_ref = today;
  earlier_ref.reference = today_ref.reference = true;
  Capture(data, 700, earlier_ref, dir + "/earlier-ref.mkv", wav);
  Capture(data, 700, today_ref, dir + "/today-ref.mkv", wav);
  std::printf("  quality against its pictures without loss:\n");
  std::printf("    earlier  %s\n", Quality(dir + "/earlier.mp4", dir + "/earlier-ref.mkv").c_str());
  std::printf("    today    %s\n", Quality(dir + "/today.mp4", dir + "/today-ref.mkv").c_str());
  for (const char* name : {"earlier-ref.mkv", "today-ref.mkv"})
    std::remove((dir + "/" + name).c_str());

  if (whole) {
    std::printf("Whole show at the defaults, with music (4 min 35 s of show and 3 s held)\n");
    if (whole_earlier) Print("earlier", Capture(data, -1, earlier, dir + "/earlier.mp4", wav));
    Print("today", Capture(data, -1, today, dir + "/today.mp4", wav));
  }
  std::printf("(load average after: %s)\n", Load().c_str());
  for (const char* name : {"earlier.mp4", "today.mp4", "sound.wav"})
    std::remove((dir + "/" + name).c_str());
  rmdir(dir.c_str());
  return 0;
}
