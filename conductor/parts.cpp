#include "conductor/parts.h"

#include <cstdio>

#include "conductor/position.h"

const ShowPart kShowParts[kShowPartCount] = {
    {"noise-intro", "Noise intro", true, "RunNoiseIntro", 0, 0},
    {"title-pictures", "Title pictures", false, "ShowTitlePictures", 1237, 1237},
    {"waving-flag", "Waving flag", false, "RunWavingFlag", 2452, 2452},
    {"interlaced-plasma", "Interlaced plasma", false, "RunInterlacedPlasma", 2951, 2951},
    {"plasma-flag", "Plasma flag", false, "RunPlasmaFlag", 3201, 3201},
    {"diagonal-bars", "Diagonal bars", false, "RunDiagonalBars", 3451, 3451},
    {"dot-tube", "Dot tube", false, "RunDotTube", 4534, 4534},
    {"flicker-mix", "Flicker mix", true, "RunFlickerMix", 5105, 5489},
    {"dot-landscape", "Dot landscape", false, "RunDotLandscape", 5544, 5928},
    {"rotozoomer", "Rotozoomer", false, "RunRotozoom", 5944, 6328},
    {"dot-cylinder", "Dot cylinder", false, "StepDotCylinder", 6811, 7195},
    {"square-rose", "Square rose", false, "RunSquareRose", 8169, 8937},
    {"dot-wave", "Dot wave", false, "RunDotWave", 8431, 9199},
    {"text-pages", "Text pages", false, "RunTextPages", 9281, 10049},
};

uint64_t ShowLength(bool music) {
  return music ? kShowRetracesWithMusic : kShowRetracesWithoutMusic;
}

int FindShowPart(const std::string& name) {
  for (int i = 0; i < kShowPartCount; ++i) {
    if (name == kShowParts[i].name) return i;
  }
  return -1;
}

uint64_t ShowPartStart(int index, bool music) {
  return music ? kShowParts[index].start_music : kShowParts[index].start_silent;
}

int ShowPartAt(uint64_t retrace, bool music) {
  int at = 0;
  for (int i = 0; i < kShowPartCount; ++i) {
    if (ShowPartStart(i, music) <= retrace) at = i;
  }
  return at;
}

std::string ShowPartTable() {
  std::string text = "part                 music             nomusic\n";
  auto add = [&text](const char* name, uint64_t music, uint64_t silent) {
    char line[96];
    std::snprintf(line, sizeof line, "%-18s %7llu %-9s %7llu %s\n", name,
                  static_cast<unsigned long long>(music), FormatShowTime(music).c_str(),
                  static_cast<unsigned long long>(silent), FormatShowTime(silent).c_str());
    text += line;
  };
  for (const ShowPart& p : kShowParts) add(p.name, p.start_music, p.start_silent);
  add("(end)", ShowLength(true), ShowLength(false));
  return text;
}
