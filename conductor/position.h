// Moments of the show as people write them and read them: a retrace ("5944"), seconds
// ("85.5s") or minutes and seconds ("1:25.5", "01:25.50"). One retrace is one frame of the
// show, 70.086 a second; a time names the retrace nearest to it, so that a time printed
// to the hundredth (FormatShowTime) reads back as the same retrace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The retrace nearest to `seconds` of show time (0 for negative times).
uint64_t RetraceAt(double seconds);
// The show time of retrace `retrace`, in seconds.
double SecondsAt(uint64_t retrace);

// Reads a retrace, seconds or minutes and seconds. False with a one-line reason in `error`
// (naming what is wanted, without the option's name) for anything else.
bool ParseShowPosition(std::string_view text, uint64_t* retrace, std::string* error);

// "mm:ss.cc" for the show time of `retrace` (minutes grow past 99 as they must).
std::string FormatShowTime(uint64_t retrace);
// "mm:ss" for the show time of `retrace`, rounded down to the second, as a player's clock.
std::string FormatShowClock(uint64_t retrace);
