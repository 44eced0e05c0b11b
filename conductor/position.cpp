/*
 * Converts show moments between their written forms and retrace numbers, and prints retraces back
 * as clock text. ParseShowPosition picks the form by its shape: a colon, a trailing 's', or else
 * bare digits. It checks each numeric piece with ParseDecimal and turns times into retraces with
 * RetraceAt, which rounds to the nearest one. FormatShowTime and FormatShowClock go the other way
 * through SecondsAt.
 */
#include "conductor/position.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "hardware/pc.h"

namespace {

// Longest moment accepted: far past the show's end, far below any overflow.
constexpr double kMaxSeconds = 24.0 * 3600;

// A plain decimal number: digits, at most one point, at least one digit.
bool ParseDecimal(std::string_view s, double* out) {
  if (s.empty() || s.size() > 16) return false;
  bool point = false;
  bool digit = false;
  for (char c : s) {
    if (c == '.') {
      if (point) return false;
      point = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  // A lone point fails here, but "5." and ".5" both pass, since one digit is enough.
  if (!digit) return false;
  *out = std::strtod(std::string(s).c_str(), nullptr);
  return true;
}

}  // namespace

uint64_t RetraceAt(double seconds) {
  // Zero, negative times and NaN (which fails the comparison) all give retrace 0.
  if (!(seconds > 0)) return 0;
  // Adding a half before flooring rounds to the nearest retrace, with halves going up.
  return static_cast<uint64_t>(std::floor(seconds * kFrameRate + 0.5));
}

double SecondsAt(uint64_t retrace) { return static_cast<double>(retrace) / kFrameRate; }

bool ParseShowPosition(std::string_view text, uint64_t* retrace, std::string* error) {
  const char* wanted = "a retrace (5944), seconds (85.5s) or minutes and seconds (1:25.5)";
  double seconds = 0;
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    double minutes = 0;
    const std::string_view m = text.substr(0, colon);
    const std::string_view s = text.substr(colon + 1);
    // The minutes take no point, and the seconds need two whole digits and must stay below 60.
    // "1:25.5" passes as 1 and 25.5, giving 85.5 seconds, while "1:5", "1:.5" and "1:60" fail.
    if (m.find('.') != std::string_view::npos || !ParseDecimal(m, &minutes) ||
        !ParseDecimal(s, &seconds) || s.find('.') == 0 || (s.size() < 2 || s[1] == '.') ||
        seconds >= 60) {
      *error = std::string("wants ") + wanted + ", not '" + std::string(text) + "'";
      return false;
    }
    seconds += minutes * 60;
  } else if (!text.empty() && text.back() == 's') {
    if (!ParseDecimal(text.substr(0, text.size() - 1), &seconds)) {
      *error = std::string("wants ") + wanted + ", not '" + std::string(text) + "'";
      return false;
    }
  } else {
    // At most nine digits, so strtoull cannot overflow, and a bare retrace skips the one-day limit
    // below.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos) {
      *error = std::string("wants ") + wanted + ", not '" + std::string(text) + "'";
      return false;
    }
    *retrace = std::strtoull(std::string(text).c_str(), nullptr, 10);
    return true;
  }
  if (seconds > kMaxSeconds) {
    *error = "wants a moment within a day, not '" + std::string(text) + "'";
    return false;
  }
  *retrace = RetraceAt(seconds);
  return true;
}

std::string FormatShowTime(uint64_t retrace) {
  // Rounds to the nearest hundredth, then splits it: 8550 hundredths give 8550/6000 = 1 minute,
  // 8550/100 % 60 = 25 seconds and 8550 % 100 = 50, printed as "01:25.50".
  const uint64_t hundredths = static_cast<uint64_t>(std::floor(SecondsAt(retrace) * 100 + 0.5));
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu.%02llu",
                static_cast<unsigned long long>(hundredths / 6000),
                static_cast<unsigned long long>(hundredths / 100 % 60),
                static_cast<unsigned long long>(hundredths % 100));
  return text;
}

std::string FormatShowClock(uint64_t retrace) {
  // Flooring rather than rounding keeps the clock from showing a second before it is reached.
  const uint64_t seconds = static_cast<uint64_t>(std::floor(SecondsAt(retrace)));
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}
