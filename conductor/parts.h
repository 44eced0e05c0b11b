// The parts of the show in running order, by name, and the retrace at which each starts:
// where a jump lands. A part starts at the retrace its run begins (its timeline mark).
#pragma once

#include <cstdint>
#include <string>

struct ShowPart {
  const char* name;       // its folder's name in kebab-case: "waving-flag"
  const char* title;      // as a viewer reads it: "Waving flag"
  bool flashing;          // flashes the whole screen (a warning for viewers)
  const char* mark;       // the timeline mark of its run: "RunWavingFlag"
  uint64_t start_silent;  // the show without music ("nomusic", or no sound device)
  uint64_t start_music;   // with music: the two changes of module take 384 frames each
  const char* trick;      // how it is made, in two or three sentences (the x-ray view's)
};

inline constexpr int kShowPartCount = 14;
extern const ShowPart kShowParts[kShowPartCount];

// Retraces of the whole show, to the end of its farewell box: with music, and without it
// ("nomusic" or no sound device). In a capture the last frame, the farewell box, is numbered
// as the retrace count.
inline constexpr uint64_t kShowRetracesWithMusic = 19282;
inline constexpr uint64_t kShowRetracesWithoutMusic = 18322;
uint64_t ShowLength(bool music);

// The index of the part named `name`, or -1.
int FindShowPart(const std::string& name);
uint64_t ShowPartStart(int index, bool music);
// The --list-parts text of both programs: a header, then each part's name and its start with
// music and without (the retrace, then the time), and last the show's end the same way.
std::string ShowPartTable();

// The part playing at `retrace`: the last one that started at or before it (0 before the
// first part's start).
int ShowPartAt(uint64_t retrace, bool music);
