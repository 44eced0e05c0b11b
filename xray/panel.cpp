/*
 * Builds the x-ray panel from each frame's Seen snapshot and redraws only what changed. MakeLayout
 * places the boxes for a PanelSize. Draw lays out again and clears the buffer when the size
 * changes, then refreshes the text boxes through Rows, which keeps one hash per row; it refreshes
 * the strip and the memory picture through Update with one hash each, and the palette cell by
 * cell. Each redrawn area goes to Changed as a row span with column bounds, and Draw returns the
 * spans with a new version only when some were added. DrawMemory paints the memory picture alone
 * into a separate buffer.
 */
#include "xray/panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "conductor/parts.h"
#include "conductor/position.h"
#include "hardware/font.h"

namespace xray {

namespace {

constexpr uint32_t kBack = 0x101418;
constexpr uint32_t kStripBack = 0x1E252E;
constexpr uint32_t kStripRule = 0x2C3440;
constexpr uint32_t kBandBack = 0x16181E;
constexpr uint32_t kRetraceBack = 0x34202A;
constexpr uint32_t kText = 0xC8CCD0;
constexpr uint32_t kDim = 0x7C828C;
constexpr uint32_t kBright = 0xFFFFFF;
constexpr uint32_t kTitle = 0xF0B040;
constexpr uint32_t kRule = 0x303840;
constexpr uint32_t kMark = 0xFFFFFF;
constexpr uint32_t kWindow = 0xFFE040;  // the shown window on the video memory
constexpr uint32_t kVolume = 0x50C878;

// The timeline's columns: DAC, CRTC, SEQ, ATTR, GC, memory, and the BIOS with other ports.
constexpr int kColumns = 7;
// Kinds below 6 each own a column; kind 6 and every higher kind share column 6.
int ColumnOf(int kind) { return kind < kColumns ? kind : kColumns - 1; }

// The height of the blanking band, lines 400..448, in the scale's pixels.
constexpr int kBlankLines = kLinesPerFrame - kDisplayLines;
// Text lines reserved under the MODE heading. kWriteLines does the same under the WRITES legend.
constexpr int kModeLines = 9;
constexpr int kWriteLines = 7;
constexpr int kChannelsLaidOut = 8;  // the show's modules have at most eight

uint64_t Mix(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  // Mixes in each byte by xor, then multiply. The result is only compared with an earlier one to
  // tell whether something must be redrawn.
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}
uint64_t Mix(uint64_t h, uint64_t v) { return Mix(h, &v, sizeof v); }
// The length follows the bytes, so "ab" then "c" hashes apart from "a" then "bc".
uint64_t Mix(uint64_t h, const std::string& s) { return Mix(Mix(h, s.data(), s.size()), s.size()); }
constexpr uint64_t kSeed = 0xCBF29CE484222325ull;

std::string Hex2(int v) {
  char text[4];
  // Only the low byte is printed, so 0x1FF gives "FF" and the text always fits the four bytes.
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

// A channel of the tracker view in 14 characters: " 1 C-4 01 ████".
std::string ChannelText(int number, const MusicChannelNow& c) {
  char head[16];
  std::snprintf(head, sizeof head, "%2d ", number);
  // Instruments show one-based in hex, so instrument 0 reads "01" and a negative one "--". The
  // parts sit at fixed places, which MusicRows cuts by.
  std::string text = head + NoteName(c.note) + " " +
                     (c.instrument >= 0 ? Hex2(c.instrument + 1) : std::string("--")) + " ";
  // The volume in four cells of two halves each.
  const int halves = (c.volume * 8 + 32) / 64;
  for (int i = 0; i < 4; ++i) {
    const int left = halves - i * 2;
    text += left >= 2 ? '\xDB' : left == 1 ? '\xDD' : '\xFA';
  }
  return text;
}

// The memory picture: how the rows of the CRTC's view are laid out in columns.
struct MemoryPlan {
  int src_w = 320;  // pixels a row
  int rows = 205;   // rows of the whole memory
  int columns = 1;  // the rows wrapped into this many columns side by side
  int column_rows = 205;
  int gap = 4;       // source pixels between columns
  int w = 0, h = 0;  // the picture's size, in target pixels
};

MemoryPlan PlanMemory(const Seen& seen, int box_w, int box_h) {
  MemoryPlan plan;
  // A text screen is sampled as 80 cells of 4 pixels by 25 rows of 8, which DrawMemoryIn's text
  // branch assumes.
  if (seen.text_mode) {
    plan.src_w = 320;
    plan.rows = plan.column_rows = 200;
  } else {
    const MemoryLayout m = LayoutOf(seen);
    // Four planes per counter and one byte per pixel, so a row of stride counters is stride * 4
    // pixels.
    plan.src_w = m.stride * 4;
    plan.rows = m.rows;
  }
  // As many columns as make the picture largest in the box.
  double best = -1;
  // best starts at -1 so that one column always wins first, and a larger count must scale at least
  // 5% better to replace it. Take 800 rows of 320 pixels in an 800 x 400 box: one column scales
  // 0.5, two columns (400 rows, 644 wide) scale 1.0, and three only 0.83, so two win.
  for (int k = 1; k <= 4; ++k) {
    const int column_rows = (plan.rows + k - 1) / k;
    const int w = k * plan.src_w + (k - 1) * plan.gap;
    const double s =
        std::min(static_cast<double>(box_w) / w, static_cast<double>(box_h) / column_rows);
    if (s > best * 1.05) {
      best = s;
      plan.columns = k;
      plan.column_rows = column_rows;
    }
  }
  const int w = plan.columns * plan.src_w + (plan.columns - 1) * plan.gap;
  // Never below 1, as DrawMemoryIn divides by plan.w and plan.h.
  plan.w = std::max(1, static_cast<int>(w * best));
  plan.h = std::max(1, static_cast<int>(plan.column_rows * best));
  return plan;
}

}  // namespace

// The band's kBlankLines rows of scale pixels, plus room for two more lines and a margin of 4 *
// scale.
int BlankBandHeight(int scale) { return (kBlankLines + 2) * scale + 4 * scale; }

uint32_t KindColour(WriteKind kind) {
  switch (kind) {
    case WriteKind::kPalette:
      return 0xE050E0;
    case WriteKind::kCrtc:
      return 0x40C0FF;
    case WriteKind::kSequencer:
      return 0x50E060;
    case WriteKind::kAttribute:
      return 0xFFD040;
    case WriteKind::kGraphics:
      return 0xFF8040;
    case WriteKind::kMemory:
      return 0x8890B0;
    case WriteKind::kBios:
    case WriteKind::kOther:
      return 0xF0F0F0;
  }
  return 0xF0F0F0;
}

// Note 49 is 49 % 12 = 1, "C#", in octave 49 / 12 = 4, giving "C#4". Octaves above 9 print as 9,
// which keeps three characters, the width of "---".
std::string NoteName(int note) {
  if (note < 0) return "---";
  static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                         "F#", "G-", "G#", "A-", "A#", "B-"};
  return std::string(kNames[note % 12]) + static_cast<char>('0' + std::min(note / 12, 9));
}

// Each line drops its leading spaces, takes at most chars characters and backs up to the last
// space inside them. A word longer than chars is cut where it reaches the limit. Wrap("ab cd ef",
// 5) gives "ab cd" and "ef".
std::vector<std::string> Wrap(const std::string& text, int chars) {
  std::vector<std::string> lines;
  if (chars <= 0) return lines;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size()) break;
    size_t end = std::min(text.size(), at + static_cast<size_t>(chars));
    if (end < text.size()) {
      const size_t space = text.rfind(' ', end);
      if (space != std::string::npos && space > at) end = space;
    }
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// Whole glyphs across the box at the layout's scale; Rows cuts any run that goes past this.
int Panel::Chars(const Box& box) const { return box.w / (8 * layout_.size.scale); }

Panel::Layout Panel::MakeLayout(const PanelSize& size) const {
  Layout l;
  l.size = size;
  const int s = std::max(1, size.scale);
  l.size.scale = s;
  const int m = 4 * s, lh = 16 * s, cw = 8 * s;
  // Unless a height is given, the strip spends scale pixel rows on each displayed line.
  const int strip_h = size.strip_height > 0 ? size.strip_height : kDisplayLines * s;
  // Holds kColumns marks 3 * scale wide with a gap of scale between them, the last gap dropped, as
  // DrawStrip places them at ColumnOf(k) * 4 * scale.
  l.strip = {m, size.strip_top, kColumns * 4 * s - s, strip_h};
  l.band = {m, l.strip.y + strip_h + 2 * s, l.strip.w, kBlankLines * s};
  const int x0 = l.strip.x + l.strip.w + 2 * m;
  // At least 16 glyphs wide. There are two columns only when the content holds at least 81 glyphs.
  const int content = std::max(cw * 16, size.width - x0 - m);
  const bool two = content / cw >= 2 * 40 + 1;
  const int column = two ? (content - 2 * m) / 2 : content;
  const int chars = column / cw;

  // Sized to the longest description of any part, at most 10 lines, so the header box does not
  // move as the show goes from part to part.
  for (const ShowPart& part : kShowParts) {
    l.description_lines =
        std::max(l.description_lines, static_cast<int>(Wrap(part.trick, chars).size()));
  }
  l.description_lines = std::min(l.description_lines, 10);
  // A channel takes 17 glyphs, the 14 of ChannelText plus a gap, as MusicRows places them.
  l.channels_a_line = std::max(1, chars / 17);
  l.cell = std::min(column / 16, 14 * s);

  int y = m;
  // Places a box at the running y and moves y past it and a margin.
  auto place = [&](Box& box, int x, int& at, int h) {
    box = {x, at, column, h};
    at += h + m;
  };
  l.status = {x0, y, column, lh};
  y += lh;
  place(l.header, x0, y, (1 + l.description_lines) * lh);
  place(l.mode, x0, y, (1 + kModeLines) * lh);
  // With two columns the right one starts again at the top and holds the palette and later the
  // memory picture. With one column the palette continues the single stack, since the conditional
  // then names y itself.
  int right_y = y;
  const int right_x = two ? x0 + column + 2 * m : x0;
  if (two) right_y = m;
  place(l.palette, right_x, two ? right_y : y, lh + 16 * l.cell);
  const int channel_lines = (kChannelsLaidOut + l.channels_a_line - 1) / l.channels_a_line;
  // The place and the pace in one row of 52, or two.
  place(l.music, x0, y, (2 + (chars >= 52 ? 0 : 1) + channel_lines) * lh);
  const int legend_lines = chars >= 47 ? 1 : 2;  // the legend, WritesRows(), is 47 wide
  place(l.writes, x0, y, (1 + legend_lines + kWriteLines) * lh);
  int& memory_y = two ? right_y : y;
  int bottom = std::max({y, right_y, l.band.y + l.band.h + m});
  if (size.memory) {
    // The memory box takes the rest of a fixed height; otherwise it gets a heading and a picture
    // 5/8 of the column tall. Fewer than four lines leaves no box, and Draw then skips the memory
    // picture.
    int h = size.height > 0 ? size.height - memory_y - m : lh + column * 5 / 8;
    if (h < 4 * lh) h = 0;
    l.memory = {right_x, memory_y, column, h};
    if (h > 0) bottom = std::max(bottom, memory_y + h + m);
  }
  // Without a fixed height the panel ends under its lowest box, or under the band if that is
  // lower.
  l.height = size.height > 0 ? size.height : bottom;
  return l;
}

// Records an area as redrawn, clamped to the image; an empty one is dropped.
void Panel::Changed(int first, int end, int left, int right) {
  first = std::max(0, first);
  end = std::min(layout_.height, end);
  left = std::max(0, left);
  right = std::min(layout_.size.width, right);
  if (end <= first || right <= left) return;
  // Spans are added top down within a part; one that touches the last joins it.
  if (!spans_.empty() && first <= spans_.back() && end >= spans_[spans_.size() - 2]) {
    spans_[spans_.size() - 2] = std::min(spans_[spans_.size() - 2], first);
    spans_.back() = std::max(spans_.back(), end);
    columns_[columns_.size() - 2] = std::min(columns_[columns_.size() - 2], left);
    columns_.back() = std::max(columns_.back(), right);
  } else {
    spans_.push_back(first);
    spans_.push_back(end);
    columns_.push_back(left);
    columns_.push_back(right);
  }
}

template <typename DrawFn>
void Panel::Update(const Box& box, uint64_t key, uint64_t& last, DrawFn draw) {
  // The stored key is updated before drawing. The box is cleared to the background first, so draw
  // only paints on top.
  if (key == last || box.w <= 0 || box.h <= 0) return;
  last = key;
  canvas_.Fill(box.x, box.y, box.w, box.h, Opaque(kBack));
  draw();
  Changed(box.y, box.y + box.h, box.x, box.x + box.w);
}

void Panel::Rows(const Box& box, const std::vector<TextRow>& rows, std::vector<uint64_t>& drawn) {
  const int s = layout_.size.scale, lh = 16 * s;
  // Only rows that fit wholly in the box get a hash slot. A slot past the given rows hashes to the
  // bare seed, so a row that has emptied is cleared once and then left alone.
  const size_t fit = static_cast<size_t>(std::max(0, box.h / lh));
  drawn.resize(fit, 0);
  for (size_t i = 0; i < fit; ++i) {
    uint64_t key = kSeed;
    if (i < rows.size()) {
      for (const Run& run : rows[i].runs) {
        key = Mix(Mix(Mix(key, run.text), static_cast<uint64_t>(run.x)), run.colour);
      }
      key = Mix(key, rows[i].rule ? 2 : 1);
    }
    if (key == drawn[i]) continue;
    drawn[i] = key;
    const int y = box.y + static_cast<int>(i) * lh;
    canvas_.Fill(box.x, y, box.w, lh, Opaque(kBack));
    if (i < rows.size()) {
      const int chars = Chars(box);
      for (const Run& run : rows[i].runs) {
        // Each run is cut to the glyphs left before the box's right edge, and a run starting past
        // it is not drawn.
        const int left = chars - run.x;
        if (left > 0) {
          canvas_.Text(box.x + run.x * 8 * s, y, run.text, Opaque(run.colour), s, left);
        }
      }
      if (rows[i].rule) canvas_.Fill(box.x, y + lh - s, box.w, s, Opaque(kRule));
    }
    Changed(y, y + lh);
  }
}

Panel::TextRow Panel::HeadingRow(const Box& box, const std::string& title,
                                 const std::string& rest) const {
  TextRow row;
  row.rule = true;
  row.runs.push_back({0, title, kTitle});
  // The rest starts two glyphs after the title and is dropped when even its first glyph would fall
  // outside the box.
  const int at = static_cast<int>(title.size()) + 2;
  if (!rest.empty() && at < Chars(box)) row.runs.push_back({at, rest, kDim});
  return row;
}

PanelImage Panel::Draw(const Seen& seen, const PanelSize& size, int pointed) {
  spans_.clear();
  columns_.clear();
  // The first call, or a new size, lays out again and refills the buffer. Resetting every key and
  // stored hash makes each box redraw, and the whole image is marked changed.
  if (!laid_out_ || !(size == layout_.size)) {
    layout_ = MakeLayout(size);
    laid_out_ = true;
    pixels_.assign(static_cast<size_t>(std::max(1, layout_.size.width)) * layout_.height,
                   Opaque(kBack));
    canvas_ = Canvas{pixels_.data(), layout_.size.width, layout_.height};
    strip_key_ = memory_key_ = 0;
    palette_drawn_.fill(UINT32_MAX);
    for (auto* rows :
         {&status_rows_, &header_rows_, &mode_rows_, &palette_rows_, &music_rows_, &writes_rows_}) {
      rows->clear();
    }
    Changed(0, layout_.height);
  }
  const Layout& l = layout_;
  const int lh = 16 * l.size.scale;

  Rows(l.status, StatusRows(seen), status_rows_);
  Rows(l.header, HeaderRows(seen), header_rows_);
  Rows(l.mode, ModeRows(seen), mode_rows_);
  {
    // Rows gets a box one line tall, so it draws only the heading; DrawPalette paints the cells
    // below it.
    Rows(Box{l.palette.x, l.palette.y, l.palette.w, lh},
         {HeadingRow(l.palette, "PALETTE",
                     seen.written_count ? std::to_string(seen.written_count) + " written" : "")},
         palette_rows_);
    DrawPalette(seen);
  }
  Rows(l.music, MusicRows(seen), music_rows_);
  Rows(l.writes, WritesRows(seen, pointed), writes_rows_);
  {
    const uint64_t key = Mix(Mix(kSeed, seen.line_kinds.data(), seen.line_kinds.size()),
                             static_cast<uint64_t>(pointed + 1));
    const int s = l.size.scale;
    // One box covers the strip, the 2 * scale the pointer mark overhangs on each side, and the
    // band, so a single Update clears and marks all of it.
    const Box whole{0, l.strip.y - 2 * s, l.strip.x + l.strip.w + 2 * s + 1,
                    l.band.y + l.band.h - (l.strip.y - 2 * s)};
    Update(whole, key, strip_key_, [&] { DrawStrip(seen, pointed); });
  }
  if (l.memory.h > 0) {
    // Redrawn when the memory version, the palette, start, the CRTC or sequencer registers or the
    // text mode change.
    uint64_t key =
        Mix(Mix(Mix(kSeed, seen.memory_version), seen.rgb.data(), sizeof seen.rgb), seen.start);
    key = Mix(Mix(Mix(key, seen.crtc.data(), seen.crtc.size()), seen.seq.data(), seen.seq.size()),
              seen.text_mode ? 1 : 0);
    Update(l.memory, key, memory_key_,
           [&] { DrawMemoryIn(canvas_, l.memory, seen, l.size.scale); });
  }
  // Unless a span was added, the image keeps the current version. Otherwise the version goes up
  // and changed_first to changed_last cover every span; the span arrays stay valid only until the
  // next Draw clears them.
  PanelImage image{l.size.width, l.height, pixels_.data(), version_, 0, 0};
  if (!spans_.empty()) {
    ++version_;
    image.version = version_;
    image.changed_first = l.height;
    for (size_t i = 0; i < spans_.size(); i += 2) {
      image.changed_first = std::min(image.changed_first, spans_[i]);
      image.changed_last = std::max(image.changed_last, spans_[i + 1]);
    }
    image.spans = spans_.data();
    image.columns = columns_.data();
    image.span_count = static_cast<int>(spans_.size() / 2);
  }
  return image;
}

std::vector<Panel::TextRow> Panel::StatusRows(const Seen& seen) const {
  // On the final screen, a fixed note takes the place of the frame count.
  const std::string where =
      seen.final ? "the screen the program ended on"
                 : "frame " + std::to_string(seen.frame) + "  " + FormatShowTime(seen.frame);
  return {TextRow{{{0, "X-RAY", kTitle}, {7, where, kText}}, false}};
}

std::vector<Panel::TextRow> Panel::HeaderRows(const Seen& seen) const {
  const Box& b = layout_.header;
  // A negative part is the hidden one, which is not looked up in kShowParts.
  if (seen.viewer.part < 0) return {TextRow{{{0, "the hidden part", kBright}}, false}};
  const ShowPart& part = kShowParts[seen.viewer.part];
  std::vector<TextRow> rows = {TextRow{{{0, part.title, kBright}}, false}};
  for (const std::string& line : Wrap(part.trick, Chars(b))) {
    // Keeps the title plus at most description_lines lines, the height MakeLayout gave this box.
    if (static_cast<int>(rows.size()) > layout_.description_lines) break;
    rows.push_back(TextRow{{{0, line, kText}}, false});
  }
  return rows;
}

std::vector<Panel::TextRow> Panel::ModeRows(const Seen& seen) const {
  const Box& b = layout_.mode;
  std::vector<TextRow> rows = {HeadingRow(b, "MODE", seen.text_mode ? "text" : "256 colours")};
  for (const std::string& line : ModeLines(seen)) {
    for (const std::string& part : Wrap(line, Chars(b))) {
      rows.push_back(TextRow{{{0, part, kText}}, false});
    }
  }
  return rows;
}

std::vector<Panel::TextRow> Panel::MusicRows(const Seen& seen) const {
  const Box& b = layout_.music;
  const MusicNow& music = seen.music;
  if (!music.playing) {
    return {HeadingRow(b, "MUSIC", ""), TextRow{{{0, "no module plays", kDim}}, false}};
  }
  std::vector<TextRow> rows = {
      HeadingRow(b, "MUSIC", music.file + (music.title.empty() ? "" : " \"" + music.title + "\""))};
  char place[64], pace[32];
  std::snprintf(place, sizeof place, "order %d/%d  pattern %d  row %d/%d", music.order,
                music.orders, music.pattern, music.row, music.rows);
  std::snprintf(pace, sizeof pace, "speed %d  bpm %d", music.speed, music.bpm);
  // One row where the width allows, else two.
  const int together = static_cast<int>(std::strlen(place)) + 2;
  if (together + static_cast<int>(std::strlen(pace)) <= Chars(b)) {
    rows.push_back(TextRow{{{0, place, kText}, {together, pace, kText}}, false});
  } else {
    rows.push_back(TextRow{{{0, place, kText}}, false});
    rows.push_back(TextRow{{{0, pace, kText}}, false});
  }
  // At most kMusicChannelsKept channels are shown, per_line to a row. The runs cut ChannelText at
  // its fixed places, and a struck note is shown bright.
  const int shown = std::min(music.channels, kMusicChannelsKept);
  const int per_line = layout_.channels_a_line;
  for (int i = 0; i < shown; ++i) {
    if (i % per_line == 0) rows.emplace_back();
    const MusicChannelNow& c = music.channel[static_cast<size_t>(i)];
    const std::string text = ChannelText(i + 1, c);
    const int x = (i % per_line) * 17;
    std::vector<Run>& runs = rows.back().runs;
    runs.push_back({x, text.substr(0, 3), kDim});
    runs.push_back({x + 3, text.substr(3, 3), c.struck ? kBright : kText});
    runs.push_back({x + 7, text.substr(7, 2), kText});
    runs.push_back({x + 10, text.substr(10), kVolume});
  }
  return rows;
}

std::vector<Panel::TextRow> Panel::WritesRows(const Seen& seen, int pointed) const {
  const Box& b = layout_.writes;
  const int s = layout_.size.scale, lh = 16 * s;
  const int chars = Chars(b);
  size_t memory_bytes = 0, registers = 0;
  // A memory write adds its byte count; any other write counts as one register.
  for (const Write& w : seen.writes) {
    if (w.kind == WriteKind::kMemory) {
      memory_bytes += w.count;
    } else {
      ++registers;
    }
  }
  std::vector<TextRow> rows = {HeadingRow(b, "WRITES",
                                          std::to_string(registers) + " registers, " +
                                              std::to_string(memory_bytes) + " bytes of memory")};
  // The legend: a square of each kind's colour and its name.
  rows.emplace_back();
  int x = 0;
  for (int k = 0; k < kColumns; ++k) {
    const WriteKind kind = static_cast<WriteKind>(k);
    const std::string name = KindName(kind);
    // Starts a new legend row when the square and name would not fit. Each entry then advances by
    // its name plus three glyphs: the square and a two-glyph gap.
    if (x + static_cast<int>(name.size()) + 1 > chars) {
      rows.emplace_back();
      x = 0;
    }
    rows.back().runs.push_back({x, "\xFE", KindColour(kind)});
    rows.back().runs.push_back({x + 1, name, kDim});
    x += static_cast<int>(name.size()) + 3;
  }
  const int room = b.h / lh - static_cast<int>(rows.size());
  std::vector<std::string> lines;
  // A pointed line shows only its own writes, wrapped as far as the box allows, in bright.
  if (pointed >= 0) {
    lines = Wrap(LineText(seen.writes, pointed), chars);
  } else if (seen.writes.empty()) {
    lines.push_back("no writes in this frame");
  } else {
    // The lines written on, in the beam's order (the retrace before the picture first): each
    // in full where the room allows, else in the one row it is cut to.
    std::vector<int> written;
    for (int i = 0; i < kLinesPerFrame; ++i) {
      const int line = (412 + i) % kLinesPerFrame;
      if (seen.line_kinds[static_cast<size_t>(line)]) written.push_back(line);
    }
    const int listed = std::min(static_cast<int>(written.size()), room);
    for (int i = 0; i < listed; ++i) {
      // When more lines have writes than rows are left, the last row becomes a count. With 7 rows
      // and 10 such lines, six lines come first, then "and 4 more lines with writes".
      if (i == room - 1 && listed < static_cast<int>(written.size())) {
        lines.push_back("and " + std::to_string(written.size() - i) + " more lines with writes");
        break;
      }
      const std::vector<std::string> whole = Wrap(LineText(seen.writes, written[i]), chars);
      // Leaves one row for each line still to list. With 5 rows and 3 lines, a first line that
      // wraps to 4 gets 3 rows and the other two get one each.
      const int free = room - static_cast<int>(lines.size()) - (listed - i - 1);
      const int take = std::max(1, std::min(static_cast<int>(whole.size()), free));
      for (int r = 0; r < take; ++r) lines.push_back(whole[static_cast<size_t>(r)]);
      if (take < static_cast<int>(whole.size())) {
        std::string& cut = lines.back();
        // The cut row ends in "..." and still fits within chars glyphs.
        if (static_cast<int>(cut.size()) > chars - 3) cut.resize(chars - 3);
        cut += "...";
      }
    }
  }
  for (const std::string& line : lines) {
    if (static_cast<int>(rows.size()) >= b.h / lh) break;
    rows.push_back(TextRow{{{0, line, pointed >= 0 ? kBright : kText}}, false});
  }
  return rows;
}

void Panel::DrawStrip(const Seen& seen, int pointed) const {
  const int s = layout_.size.scale;
  const Box& st = layout_.strip;
  const Box& band = layout_.band;
  canvas_.Fill(st.x, st.y, st.w, st.h, Opaque(kStripBack));
  // A faint rule every 50 lines, to read the lines by.
  for (int line = 50; line < kDisplayLines; line += 50) {
    canvas_.Fill(st.x, st.y + line * st.h / kDisplayLines, st.w, 1, Opaque(kStripRule));
  }
  for (int i = 0; i < kBlankLines; ++i) {
    const int line = kDisplayLines + i;
    const bool retrace = line >= 412 && line < 415;
    canvas_.Fill(band.x, band.y + i * s, band.w, s, Opaque(retrace ? kRetraceBack : kBandBack));
  }
  // A displayed line's row is its share of the strip's height, at least one pixel; a band line is
  // scale pixels tall.
  auto row_of = [&](int line, int& y, int& h) {
    if (line < kDisplayLines) {
      y = st.y + line * st.h / kDisplayLines;
      h = std::max(1, st.y + (line + 1) * st.h / kDisplayLines - y);
    } else {
      y = band.y + (line - kDisplayLines) * s;
      h = s;
    }
  };
  for (int line = 0; line < kLinesPerFrame; ++line) {
    const uint8_t kinds = seen.line_kinds[static_cast<size_t>(line)];
    if (!kinds) continue;
    int y, h;
    row_of(line, y, h);
    // Each set bit k of a line's kinds marks a write of kind k in its column.
    for (int k = 0; k < kWriteKinds; ++k) {
      if (!(kinds & (1 << k))) continue;
      // A line of the band is `s` rows: its marks are drawn three lines tall to be seen.
      const int mark_y = line < kDisplayLines ? y : y - s;
      const int mark_h = line < kDisplayLines ? h : 3 * s;
      canvas_.Fill(st.x + ColumnOf(k) * 4 * s, mark_y, 3 * s, mark_h,
                   Opaque(KindColour(static_cast<WriteKind>(k))));
    }
  }
  // The pointer mark spans the strip and 2 * scale beyond each side, and is at least scale tall.
  if (pointed >= 0 && pointed < kLinesPerFrame) {
    int y, h;
    row_of(pointed, y, h);
    canvas_.Fill(st.x - 2 * s, y, st.w + 4 * s, std::max(h, s), Opaque(kMark));
  }
}

void Panel::DrawPalette(const Seen& seen) {
  const Box& b = layout_.palette;
  const int s = layout_.size.scale;
  const int y = b.y + 16 * s;
  const int c = layout_.cell;
  // Cells of 8 pixels or more keep a one-pixel gap. The written marker is a third of a cell, but
  // at least 2 * scale.
  const int gap = c >= 8 ? 1 : 0;
  const int q = std::max(2 * s, c / 3);
  // Only the cells whose colour or mark changed; a row of cells at a time for the spans.
  for (int row = 0; row < 16; ++row) {
    bool any = false;
    for (int i = row * 16; i < row * 16 + 16; ++i) {
      // Bit 24 joins the written flag to the colour, so a change in either redraws the cell.
      const uint32_t cell = seen.rgb[static_cast<size_t>(i)] |
                            (seen.written[static_cast<size_t>(i)] ? 0x1000000u : 0u);
      if (palette_drawn_[static_cast<size_t>(i)] == cell) continue;
      palette_drawn_[static_cast<size_t>(i)] = cell;
      any = true;
      const int x = b.x + (i % 16) * c, yy = y + row * c;
      canvas_.Fill(x, yy, c - gap, c - gap, Opaque(seen.rgb[static_cast<size_t>(i)]));
      if (seen.written[static_cast<size_t>(i)]) {
        // A written entry gets an Opaque(0) square in the cell's corner, with the mark inside it
        // one pixel in.
        canvas_.Fill(x, yy, q + 2, q + 2, Opaque(0));
        canvas_.Fill(x + 1, yy + 1, q, q, Opaque(kMark));
      }
    }
    if (any) Changed(y + row * c, y + row * c + c);
  }
}

void Panel::DrawMemoryIn(const Canvas& canvas, const Box& box, const Seen& seen, int s) const {
  const int lh = 16 * s;
  std::string what;
  if (seen.text_mode) {
    what = "the text cells";
  } else if (seen.seq[kSeqMemoryMode] & kMemoryModeChain4) {
    what = "64 KiB as the CPU sees it";
  } else {
    what = "the 4 planes, as scanned";
  }
  // The heading, drawn with the canvas given.
  canvas.Fill(box.x, box.y, box.w, lh + s, Opaque(kBack));
  const int chars = box.w / (8 * s);
  const int x = canvas.Text(box.x, box.y, "VIDEO MEMORY", Opaque(kTitle), s, chars);
  // "VIDEO MEMORY" is 12 glyphs and the note starts two glyphs after it, so the note gets chars -
  // 14 glyphs.
  if (chars > 14) canvas.Text(x + 16 * s, box.y, what, Opaque(kDim), s, chars - 14);
  canvas.Fill(box.x, box.y + lh - s, box.w, s, Opaque(kRule));
  const int top = box.y + lh + s;
  const int avail_h = box.y + box.h - top;
  if (avail_h <= 0) return;
  const MemoryPlan plan = PlanMemory(seen, box.w, avail_h);
  // Around the picture (drawn whole below): the background.
  canvas.Fill(box.x + plan.w, top, box.w - plan.w, avail_h, Opaque(kBack));
  canvas.Fill(box.x, top + plan.h, plan.w, avail_h - plan.h, Opaque(kBack));
  // In the source picture, columns of memory rows are src_w pixels plus the gap apart.
  const int stride_px = plan.src_w + plan.gap;
  const int src_w = plan.columns * plan.src_w + (plan.columns - 1) * plan.gap;
  // Where each target column reads: the column of memory rows, and the pixel in the row.
  std::vector<int> column_of(static_cast<size_t>(plan.w)), pixel_of(static_cast<size_t>(plan.w));
  for (int tx = 0; tx < plan.w; ++tx) {
    // Each target column takes the nearest source pixel. With src_w 320, gap 4 and two columns, sx
    // 330 is column 1, pixel 6, and pixels 320 to 323 of a stride fall in the gap.
    const int sx = tx * src_w / plan.w;
    column_of[static_cast<size_t>(tx)] = sx / stride_px;
    pixel_of[static_cast<size_t>(tx)] = sx % stride_px;
  }
  const MemoryLayout m = LayoutOf(seen);
  const uint8_t* planes = seen.planes.data();
  const uint32_t* rgb = seen.rgb.data();
  // The counter's values are a power of two: it wraps by a mask.
  const int counter_mask = m.counters - 1;
  const int byte_shift = m.shift + 2;  // counter to byte of plane 0 in `planes`
  // Each target column's byte within a memory row (a row that does not wrap at the end of
  // memory): the counter's offset to its address, and the plane; -1 between columns.
  std::vector<int> offset_of(static_cast<size_t>(plan.w));
  for (int tx = 0; tx < plan.w; ++tx) {
    const int px = pixel_of[static_cast<size_t>(tx)];
    // Pixel px is plane px & 3 of counter px >> 2. With shift 0, pixel 13 is counter 3, plane 1,
    // byte 12 | 1 = 13.
    offset_of[static_cast<size_t>(tx)] =
        px < plan.src_w ? ((px >> 2) << byte_shift) | (px & 3) : -1;
  }
  for (int ty = 0; ty < plan.h && top + ty < canvas.height; ++ty) {
    const int sy = ty * plan.column_rows / plan.h;
    uint32_t* out = canvas.pixels + static_cast<size_t>(top + ty) * canvas.width + box.x;
    int tx = 0;
    while (tx < plan.w) {
      // One column of memory rows at a time.
      const int k = column_of[static_cast<size_t>(tx)];
      int end = tx;
      while (end < plan.w && column_of[static_cast<size_t>(end)] == k) ++end;
      const int row = k * plan.column_rows + sy;
      // The last memory column can be shorter, and its rows past the end are background.
      if (row >= plan.rows) {
        std::fill(out + tx, out + end, Opaque(kBack));
      } else if (seen.text_mode) {
        for (; tx < end; ++tx) {
          const int px = pixel_of[static_cast<size_t>(tx)];
          uint32_t colour = kBack;
          if (px < plan.src_w) {
            // A cell in 4x8 pixels: its glyph at half size, in the cell's colours.
            const int cell = (row / 8) * 80 + px / 4;
            const uint8_t ch = seen.text[static_cast<size_t>(cell) * 2];
            const uint8_t at = seen.text[static_cast<size_t>(cell) * 2 + 1];
            // Only every other font row and pairs of bits are read, so a cell's 8 x 16 glyph fits
            // 4 x 8 pixels. A pixel is ink if either bit of its pair is set.
            const uint8_t bits = hw::kCp437Font[ch][(row % 8) * 2];
            const bool ink = bits & (0xC0 >> ((px % 4) * 2));
            // Ink takes the attribute's low four bits and the background takes bits 4 to 6. Either
            // one goes through seen.attr, and its low six bits pick the colour.
            colour = rgb[seen.attr[ink ? (at & 0x0F) : ((at >> 4) & 0x07)] & 0x3F];
          }
          out[tx] = Opaque(colour);
        }
      } else {
        const int row_base = row * m.stride;
        if (row_base + m.stride <= m.counters) {  // the row lies whole: offsets from its start
          const uint8_t* from = planes + (static_cast<size_t>(row_base) << byte_shift);
          for (; tx < end; ++tx) {
            const int offset = offset_of[static_cast<size_t>(tx)];
            out[tx] = offset < 0 ? Opaque(kBack) : Opaque(rgb[from[offset]]);
          }
        } else {  // the last row wraps to the start of memory
          for (; tx < end; ++tx) {
            const int px = pixel_of[static_cast<size_t>(tx)];
            // Counters past the last one wrap to 0 through the mask.
            const int counter = (row_base + (px >> 2)) & counter_mask;
            out[tx] =
                px < plan.src_w
                    ? Opaque(rgb[planes[(static_cast<size_t>(counter) << byte_shift) | (px & 3)]])
                    : Opaque(kBack);
          }
        }
      }
      tx = end;
    }
  }
  // The window the frame shows, framed: its rows from the start address on (wrapping at the
  // end of memory), in whichever columns they fall.
  if (seen.text_mode) {
    canvas.Frame(box.x, top, plan.w, plan.h, std::max(1, s), Opaque(kWindow));
    return;
  }
  // The shown window starts at row start / stride, start % stride counters in at four pixels each,
  // and is at most 320 pixels wide.
  const int first_row = m.start / m.stride;
  const int left_px = (m.start % m.stride) * 4;
  const double kx = static_cast<double>(plan.w) / src_w;
  const double ky = static_cast<double>(plan.h) / plan.column_rows;
  auto frame_rows = [&](int r0, int r1) {  // memory rows [r0, r1), within the memory
    for (int k = 0; k < plan.columns; ++k) {
      const int c0 = std::max(r0, k * plan.column_rows);
      const int c1 = std::min(r1, (k + 1) * plan.column_rows);
      if (c1 <= c0) continue;
      // Source positions become target pixels by the same kx and ky as the picture, and each piece
      // is at least 2 pixels each way.
      const int x0 = box.x + static_cast<int>((k * stride_px + left_px) * kx);
      const int x1 =
          box.x + static_cast<int>((k * stride_px + std::min(left_px + 320, plan.src_w)) * kx);
      const int y0 = top + static_cast<int>((c0 - k * plan.column_rows) * ky);
      const int y1 = top + static_cast<int>((c1 - k * plan.column_rows) * ky);
      canvas.Frame(x0, y0, std::max(2, x1 - x0), std::max(2, y1 - y0), 1, Opaque(kWindow));
    }
  };
  const int end = first_row + m.shown_rows;
  frame_rows(first_row, std::min(end, plan.rows));
  // A window running past the last row continues as a second frame from row 0.
  if (end > plan.rows) frame_rows(0, end - plan.rows);
}

// Paints the memory picture alone into its own buffer, apart from the panel's. The key adds the
// size and scale, so a change of scale repaints even when memory has not changed.
PanelImage Panel::DrawMemory(const Seen& seen, int width, int height, int scale) {
  width = std::max(1, width);
  height = std::max(1, height);
  uint64_t key =
      Mix(Mix(Mix(kSeed, seen.memory_version), seen.rgb.data(), sizeof seen.rgb), seen.start);
  key = Mix(Mix(Mix(key, seen.crtc.data(), seen.crtc.size()), seen.seq.data(), seen.seq.size()),
            seen.text_mode ? 1 : 0);
  key = Mix(Mix(Mix(key, static_cast<uint64_t>(width)), static_cast<uint64_t>(height)),
            static_cast<uint64_t>(scale));
  const bool resized = width != memory_w_ || height != memory_h_;
  if (resized || key != memory_alone_key_) {
    memory_w_ = width;
    memory_h_ = height;
    memory_alone_key_ = key;
    // Refilled only on a resize. The 4 * scale margin around the box is never drawn on, so it
    // keeps that background, and DrawMemoryIn fills its own box.
    if (resized) memory_pixels_.assign(static_cast<size_t>(width) * height, Opaque(kBack));
    const Canvas canvas{memory_pixels_.data(), width, height};
    const int s = std::max(1, scale);
    DrawMemoryIn(canvas, Box{4 * s, 4 * s, width - 8 * s, height - 8 * s}, seen, s);
    ++memory_version_;
    // A repaint gives a new version with rows 0 to height; otherwise the old version comes back
    // with 0, 0.
    return PanelImage{width, height, memory_pixels_.data(), memory_version_, 0, height};
  }
  return PanelImage{width, height, memory_pixels_.data(), memory_version_, 0, 0};
}

Panel::Box Panel::PaletteCell(int entry) const {
  const Box& b = layout_.palette;
  const int c = layout_.cell;
  // Uses the same cell geometry as DrawPalette, below the one-line heading.
  return Box{b.x + (entry % 16) * c, b.y + 16 * layout_.size.scale + (entry / 16) * c, c, c};
}

int Panel::LineAt(int x, int y, int reach) const {
  if (!laid_out_) return -1;
  const Box& st = layout_.strip;
  const Box& band = layout_.band;
  const int s = layout_.size.scale;
  // The same overhang as the pointer mark, widened by reach.
  const int side = 2 * s + std::max(0, reach);
  if (x < st.x - side || x >= st.x + st.w + side) return -1;
  // The last line whose row starts at or above y, as DrawStrip places them (a row of a
  // timeline shorter than 400 holds several lines; the last one drawn shows).
  if (y >= st.y && y < st.y + st.h) return ((y - st.y + 1) * kDisplayLines - 1) / st.h;
  if (y >= band.y && y < band.y + band.h) return kDisplayLines + (y - band.y) / s;
  return -1;
}

}  // namespace xray
