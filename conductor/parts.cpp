/*
 * Holds the show's fourteen parts in running order, and the lookups that turn a part's name, index
 * or retrace into one another. Each entry carries two start retraces, one for the show without
 * music and one with it. FindShowPart maps a name to its index, and ShowPartStart reads one of the
 * two starts. ShowPartAt finds the part playing at a given retrace, and ShowPartTable prints every
 * start followed by the show's end. Both starts rise down the table, and ShowPartAt relies on that
 * order.
 */
#include "conductor/parts.h"

#include <cstdio>

#include "conductor/position.h"

// Fields follow the struct's order, so the silent start comes before the music start. From
// flicker-mix on, the music start is 384 retraces later, and from square-rose on it is 768 later:
// 5105 against 5489, and 8169 against 8937.
const ShowPart kShowParts[kShowPartCount] = {
    {"noise-intro", "Noise intro", true, "RunNoiseIntro", 0, 0,
     "The screen is filled once with random colours 1 to 63; every frame those 63 palette "
     "entries get new random greys, so the noise flickers without a pixel being drawn. Three "
     "layers of stars move 1, 2 and 3 pixels a frame, each star putting noise back where it "
     "was. The noise sinks by lowering the brightest grey the palette may pick."},
    {"title-pictures", "Title pictures", false, "ShowTitlePictures", 1237, 1237,
     "Packed pictures are unpacked into video memory with the screen off, and only the "
     "palette moves them: the logo is revealed and dissolved by fades of its entries. The "
     "banner stretches downwards as the CRTC's maximum scan line grows, each memory row "
     "shown on more scan lines."},
    {"waving-flag", "Waving flag", false, "RunWavingFlag", 2452, 2452,
     "160 dots in a 16 by 10 grid, each moved by sine tables of the time and its place. Every "
     "frame each dot is erased at the address it was drawn at last and plotted again: no "
     "clearing of the screen, a few hundred bytes of memory written a frame."},
    {"interlaced-plasma", "Interlaced plasma", false, "RunInterlacedPlasma", 2951, 2951,
     "Mode 13h unchained and the double-scan bit cleared: 400 lines, each its own row of "
     "memory. A plasma of sums of sine tables is drawn on alternate lines in a blue and a "
     "green ramp, one byte filling four pixels through the map mask."},
    {"plasma-flag", "Plasma flag", false, "RunPlasmaFlag", 3201, 3201,
     "The same unchained 400-line screen: a cross of seven blocks of cells, each cell shaded "
     "by a moving plasma plus its block's offset into the palette's ramps."},
    {"diagonal-bars", "Diagonal bars", false, "RunDiagonalBars", 3451, 3451,
     "The picture never changes: a square of diagonal stripes, one palette entry per stripe, "
     "drawn once. Every frame the whole palette is sent in one burst right after the retrace, "
     "with six coloured bars swinging along a sine, so only the DAC makes the motion."},
    {"dot-tube", "Dot tube", false, "RunDotTube", 4534, 4534,
     "30 rings of 32 dots, each ring placed along a swaying path and drawn far to near in "
     "shades of blue, so nearer dots cover farther ones. Each dot is erased where it was "
     "drawn last before being plotted again."},
    {"flicker-mix", "Flicker mix", true, "RunFlickerMix", 5105, 5489,
     "Every retrace the picture moves by one pixel and one line and back, with the "
     "attribute controller's pel panning and the CRTC's preset row scan. The red, green, blue "
     "and black dots of each 2x2 cell fall on one another in turn, and the eye mixes them "
     "into colours the palette never holds."},
    {"dot-landscape", "Dot landscape", false, "RunDotLandscape", 5544, 5928,
     "A grid of 31 by 41 dots over a height map, projected with integer products and "
     "divisions and coloured by height. Each frame the patch of the map travels a circle, and "
     "every dot is erased at its last address before it is drawn again."},
    {"rotozoomer", "Rotozoomer", false, "RunRotozoom", 5944, 6328,
     "A 256x256 texture is sampled along rows turned and scaled by two step vectors: 160x100 "
     "samples, each memory row shown on four scan lines. Unchained, every byte is written "
     "twice, under map mask 03h and then 0Ch, so a sample is two pixels wide; the page not on "
     "display is drawn, and the CRTC's start address flips the pages at the retrace."},
    {"dot-cylinder", "Dot cylinder", false, "StepDotCylinder", 6811, 7195,
     "351 dots at random angles and heights circle an axis bent into an S, their grey from a "
     "ramp by depth: bright at the front, dark behind. The time of day seeds the generator, "
     "so every run differs."},
    {"square-rose", "Square rose", false, "RunSquareRose", 8169, 8937,
     "30x30 squares are laid along an eight-petalled rose, each adding one to every byte it "
     "covers, so the overlaps climb a red ramp of the palette. Then every DAC component is "
     "lowered by one a pass until the picture is black."},
    {"dot-wave", "Dot wave", false, "RunDotWave", 8431, 9199,
     "A 71x26 sheet of dots in perspective, each lifted by a cosine of its place and the "
     "time and coloured by its height from a rainbow palette; last frame's dots are erased "
     "by address."},
    {"text-pages", "Text pages", false, "RunTextPages", 9281, 10049,
     "Pages of text in a dotted 9x9 font are drawn in mode 13h, each glyph row its own colour. "
     "Between pages the CRTC's maximum scan line steps from 1 up to 4 and back, so each "
     "memory row is shown on two to five scan lines and the page stretches down while it is "
     "changed behind it."},
};

uint64_t ShowLength(bool music) {
  // Both lengths include the farewell box at the end.
  return music ? kShowRetracesWithMusic : kShowRetracesWithoutMusic;
}

// The name must match exactly, case included, so "Waving flag" finds nothing while "waving-flag"
// finds index 2.
int FindShowPart(const std::string& name) {
  for (int i = 0; i < kShowPartCount; ++i) {
    if (name == kShowParts[i].name) return i;
  }
  // Callers treat a negative result as an unknown name and report it to the user.
  return -1;
}

// `index` must lie in 0 to kShowPartCount - 1, since it indexes the table directly.
uint64_t ShowPartStart(int index, bool music) {
  return music ? kShowParts[index].start_music : kShowParts[index].start_silent;
}

// The loop never breaks early, so the last part whose start is at or before `retrace` wins.
// Because starts rise, that is the part playing. For example, at retrace 5200 with music,
// flicker-mix starts at 5489, so the result is 6 (dot-tube); without music, flicker-mix starts at
// 5105, so the result is 7.
int ShowPartAt(uint64_t retrace, bool music) {
  // Part 0 starts at retrace 0, so it always matches and a result of 0 is also correct for the
  // earliest retraces.
  int at = 0;
  for (int i = 0; i < kShowPartCount; ++i) {
    if (ShowPartStart(i, music) <= retrace) at = i;
  }
  return at;
}

std::string ShowPartTable() {
  // The header's column words line up with the widths in the format below.
  std::string text = "part                 music             nomusic\n";
  auto add = [&text](const char* name, uint64_t music, uint64_t silent) {
    // snprintf cuts off any row longer than the buffer rather than overrunning it, and a row this
    // size holds an 18-character name and two counts with their times.
    char line[96];
    // The %llu conversion needs an unsigned long long, so each uint64_t is cast to keep the format
    // and argument types matched on every platform.
    std::snprintf(line, sizeof line, "%-18s %7llu %-9s %7llu %s\n", name,
                  static_cast<unsigned long long>(music), FormatShowTime(music).c_str(),
                  static_cast<unsigned long long>(silent), FormatShowTime(silent).c_str());
    text += line;
  };
  // Columns print music first, the reverse of the struct's field order.
  for (const ShowPart& p : kShowParts) add(p.name, p.start_music, p.start_silent);
  // The closing row gives the show's whole length, so the last part's span can be read from the
  // table.
  add("(end)", ShowLength(true), ShowLength(false));
  return text;
}
