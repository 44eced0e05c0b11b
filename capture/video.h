// Video of a capture through ffmpeg, run as an external program when it is installed.
//
// Two kinds: a video to share (H.264 and AAC, frames blended to 60 a second and scaled
// crisply to 1440x1080 by default), and a lossless archive (FFV1 and FLAC in Matroska,
// every show frame at the show's own 70.086 a second, each show pixel repeated a whole
// number of times across; see kLosslessWidth).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hardware/machine.h"
#include "host/output_file.h"
#include "host/resample.h"
#include "host/scaler.h"

// The lossless picture's size: the least width that both the graphics modes' 320 pixels
// and the text mode's 720 divide (9 and 4 times), and the show's 400 lines. Players show it
// at 4:3.
inline constexpr int kLosslessWidth = 2880;
inline constexpr int kLosslessHeight = 400;

struct VideoSettings {
  int width = 1440, height = 1080;  // every frame scaled crisply to this size
  int64_t rate_millihz = 60'000;    // frames per 1,000 s, blended; 0: the show's own frames
  bool lossless = false;            // the archive: kLosslessWidth x kLosslessHeight, own rate
  // For the bench: the earlier pipeline (every picture at full size as BGRA, converted by
  // ffmpeg, x264 "veryfast"), and x264 without loss on the same pictures (a reference to
  // measure the loss of either against).
  bool earlier_pipeline = false;
  bool reference = false;
};

// The H.264 encoder's settings, for the README and the bench to name.
extern const char* const kVideoEncoderText;

class VideoWriter {
 public:
  // Null with a reason when ffmpeg cannot be started or the file cannot be made.
  static std::unique_ptr<VideoWriter> Open(const std::string& path, const VideoSettings& settings,
                                           std::string* error);
  ~VideoWriter();  // a video not finished leaves no file
  // The next frame of the show. False once the encoder has failed.
  bool AddFrame(const hw::Frame& frame);
  // The picture the show ended on, held for `seconds`.
  void Hold(const hw::Frame& frame, double seconds);
  // Joins the pictures with the sound in `wav_path` (silence added or cut so that both end
  // together) into the final file.
  bool Finish(const std::string& wav_path, std::string* error);
  bool Failed() const { return failed_; }
  const std::string& Path() const { return path_; }

 private:
  VideoWriter() = default;
  void Write(const hw::Frame& frame);
  void WriteLossless(const hw::Frame& frame);
  void Send(const void* data, size_t bytes);
  std::string RateText() const;  // the frame rate as ffmpeg reads it
  double Seconds() const;        // length of the pictures written

  VideoSettings settings_;
  std::unique_ptr<host::FrameResampler> resampler_;
  host::CrispScaler scaler_;
  std::vector<uint32_t> scaled_, last_;
  std::vector<uint8_t> yuv_;  // the picture sent: Y, then U and V at half size
  std::vector<bool> changed_;
  int last_width_ = 0, last_height_ = 0;
  bool yuv_valid_ = false;  // yuv_ holds the conversion of scaled_
  uint64_t written_ = 0;    // video frames sent to the encoder
  std::string path_, pictures_;
  host::OutputFile out_;
  int pipe_fd_ = -1;
  int pid_ = -1;
  bool failed_ = false;
};

// Converts rows [first, last) of a 0x00RRGGBB picture (`width` x `height`, both even) into
// the planes of `yuv` (I420: BT.709, limited range; chroma the mean of each 2x2 block).
// `first` and `last` are widened to even rows.
void RgbToI420(const uint32_t* rgb, int width, int height, int first, int last, uint8_t* yuv);
