// The host's sound device through SDL: its callback drains the ring the player fills.
//
// A machine without a usable device (no sound card, as in many containers and remote
// desktops) gets one line on the standard error stream and a show without music; a device
// that goes away while the show plays (a headset unplugged) gets one line and the show goes
// on silently, with its music's timing, so that jumps still land where they would have.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hardware/audio.h"

namespace host {

class SdlAudioSink : public hw::AudioSink {
 public:
  // The viewer's volume, 0 to 100 on a cubic curve as media players have it, and mute,
  // applied to what the device plays: the show's own mix never changes.
  virtual void SetVolume(int volume, bool muted) = 0;
  // The open device as SDL numbers it, 0 when none is open.
  virtual uint32_t Device() const = 0;
  // Whether the device went away while the show played.
  virtual bool Removed() const = 0;
};

// `program` names the program in the line about a missing or removed device.
std::unique_ptr<SdlAudioSink> CreateSdlAudioSink(const std::string& program);

// The gain for `volume` (0 to 100), in 65,536ths: (volume / 100) cubed, 0 when muted.
int32_t VolumeGain(int volume, bool muted);

}  // namespace host
