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
int ColumnOf(int kind) { return kind < kColumns ? kind : kColumns - 1; }

// The height of the blanking band, lines 400..448, in the scale's pixels.
constexpr int kBlankLines = kLinesPerFrame - kDisplayLines;
constexpr int kModeLines = 9;
constexpr int kWriteLines = 7;
constexpr int kChannelsLaidOut = 8;  // the show's modules have at most eight

uint64_t Mix(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}
uint64_t Mix(uint64_t h, uint64_t v) { return Mix(h, &v, sizeof v); }
uint64_t Mix(uint64_t h, const std::string& s) { return Mix(Mix(h, s.data(), s.size()), s.size()); }
constexpr uint64_t kSeed = 0xCBF29CE484222325ull;

std::string Hex2(int v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

// A channel of the tracker view in 14 characters: " 1 C-4 01 ████".
std::string ChannelText(int number, const MusicChannelNow& c) {
  char head[16];
  std::snprintf(head, sizeof head, "%2d ", number);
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
  if (seen.text_mode) {
    plan.src_w = 320;
    plan.rows = plan.column_rows = 200;
  } else {
    const MemoryLayout m = LayoutOf(seen);
    plan.src_w = m.stride * 4;
    plan.rows = m.rows;
  }
  // As many columns as make the picture largest in the box.
  double best = -1;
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
  plan.w = std::max(1, static_cast<int>(w * best));
  plan.h = std::max(1, static_cast<int>(plan.column_rows * best));
  return plan;
}

}  // namespace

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

std::string NoteName(int note) {
  if (note < 0) return "---";
  static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                         "F#", "G-", "G#", "A-", "A#", "B-"};
  return std::string(kNames[note % 12]) + static_cast<char>('0' + std::min(note / 12, 9));
}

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

int Panel::Chars(const Box& box) const { return box.w / (8 * layout_.size.scale); }

Panel::Layout Panel::MakeLayout(const PanelSize& size) const {
  Layout l;
  l.size = size;
  const int s = std::max(1, size.scale);
  l.size.scale = s;
  const int m = 4 * s, lh = 16 * s, cw = 8 * s;
  const int strip_h = size.strip_height > 0 ? size.strip_height : kDisplayLines * s;
  l.strip = {m, size.strip_top, kColumns * 4 * s - s, strip_h};
  l.band = {m, l.strip.y + strip_h + 2 * s, l.strip.w, kBlankLines * s};
  const int x0 = l.strip.x + l.strip.w + 2 * m;
  const int content = std::max(cw * 16, size.width - x0 - m);
  const bool two = content / cw >= 2 * 40 + 1;
  const int column = two ? (content - 2 * m) / 2 : content;
  const int chars = column / cw;

  for (const ShowPart& part : kShowParts) {
    l.description_lines =
        std::max(l.description_lines, static_cast<int>(Wrap(part.trick, chars).size()));
  }
  l.description_lines = std::min(l.description_lines, 10);
  l.channels_a_line = std::max(1, chars / 17);
  l.cell = std::min(column / 16, 14 * s);

  int y = m;
  auto place = [&](Box& box, int x, int& at, int h) {
    box = {x, at, column, h};
    at += h + m;
  };
  l.status = {x0, y, column, lh};
  y += lh;
  place(l.header, x0, y, (1 + l.description_lines) * lh);
  place(l.mode, x0, y, (1 + kModeLines) * lh);
  int right_y = y;
  const int right_x = two ? x0 + column + 2 * m : x0;
  if (two) right_y = m;
  place(l.palette, right_x, two ? right_y : y, lh + 16 * l.cell);
  const int channel_lines = (kChannelsLaidOut + l.channels_a_line - 1) / l.channels_a_line;
  place(l.music, x0, y, (2 + channel_lines) * lh);
  const int legend_lines = chars >= 44 ? 1 : 2;  // as LegendLines()
  place(l.writes, x0, y, (1 + legend_lines + kWriteLines) * lh);
  int& memory_y = two ? right_y : y;
  int bottom = std::max({y, right_y, l.band.y + l.band.h + m});
  if (size.memory) {
    int h = size.height > 0 ? size.height - memory_y - m : lh + column * 5 / 8;
    if (h < 4 * lh) h = 0;
    l.memory = {right_x, memory_y, column, h};
    if (h > 0) bottom = std::max(bottom, memory_y + h + m);
  }
  l.height = size.height > 0 ? size.height : bottom;
  return l;
}

template <typename DrawFn>
void Panel::Update(const Box& box, uint64_t key, uint64_t& last, DrawFn draw) {
  if (key == last || box.w <= 0 || box.h <= 0) return;
  last = key;
  canvas_.Fill(box.x, box.y, box.w, box.h, Opaque(kBack));
  draw();
  const int first = std::max(0, box.y), end = std::min(layout_.height, box.y + box.h);
  if (end <= first) return;
  if (changed_last_ <= changed_first_) {
    changed_first_ = first;
    changed_last_ = end;
  } else {
    changed_first_ = std::min(changed_first_, first);
    changed_last_ = std::max(changed_last_, end);
  }
}

int Panel::Heading(const Box& box, const std::string& title, const std::string& rest) const {
  const int s = layout_.size.scale;
  const int chars = Chars(box);
  const int x = canvas_.Text(box.x, box.y, title, Opaque(kTitle), s, chars);
  const int used = static_cast<int>(title.size()) + 2;
  if (!rest.empty() && used < chars) {
    canvas_.Text(x + 16 * s, box.y, rest, Opaque(kDim), s, chars - used);
  }
  canvas_.Fill(box.x, box.y + 16 * s - s, box.w, s, Opaque(kRule));
  return box.y + 16 * s;
}

PanelImage Panel::Draw(const Seen& seen, const PanelSize& size, int pointed) {
  changed_first_ = changed_last_ = 0;
  if (!laid_out_ || !(size == layout_.size)) {
    layout_ = MakeLayout(size);
    laid_out_ = true;
    pixels_.assign(static_cast<size_t>(std::max(1, layout_.size.width)) * layout_.height,
                   Opaque(kBack));
    canvas_ = Canvas{pixels_.data(), layout_.size.width, layout_.height};
    status_key_ = header_key_ = strip_key_ = mode_key_ = palette_key_ = music_key_ = writes_key_ =
        memory_key_ = 0;
    changed_first_ = 0;
    changed_last_ = layout_.height;
    ++version_;
  }
  const Layout& l = layout_;
  const uint64_t before = version_;

  // Each part with what it is drawn from.
  {
    uint64_t key = Mix(Mix(kSeed, seen.frame), seen.final ? 1 : 0);
    Update(l.status, key, status_key_, [&] { DrawStatus(seen); });
    key = Mix(kSeed, static_cast<uint64_t>(seen.viewer.part + 1));
    Update(l.header, key, header_key_, [&] { DrawHeader(seen); });
  }
  {
    uint64_t key = Mix(Mix(kSeed, seen.line_kinds.data(), seen.line_kinds.size()),
                       static_cast<uint64_t>(pointed + 1));
    Box whole{0, std::min(l.strip.y, 0), l.strip.x + l.strip.w + 2 * l.size.scale + 1,
              l.band.y + l.band.h};
    whole.y = l.strip.y - 2 * l.size.scale;
    whole.h = l.band.y + l.band.h - whole.y;
    Update(whole, key, strip_key_, [&] { DrawStrip(seen, pointed); });
  }
  {
    uint64_t key = kSeed;
    for (const std::string& line : ModeLines(seen)) key = Mix(key, line);
    Update(l.mode, key, mode_key_, [&] { DrawMode(seen); });
  }
  {
    uint64_t key =
        Mix(Mix(kSeed, seen.rgb.data(), sizeof seen.rgb), seen.written.data(), seen.written.size());
    Update(l.palette, key, palette_key_, [&] { DrawPalette(seen); });
  }
  {
    const MusicNow& music = seen.music;
    uint64_t key = Mix(Mix(kSeed, music.file), music.title);
    for (int v : {music.playing ? 1 : 0, music.order, music.orders, music.pattern, music.row,
                  music.rows, music.speed, music.bpm, music.channels}) {
      key = Mix(key, static_cast<uint64_t>(v));
    }
    key = Mix(key, music.channel.data(), sizeof music.channel);
    Update(l.music, key, music_key_, [&] { DrawMusic(seen); });
  }
  {
    const std::vector<std::string> lines = WritesLines(seen, pointed);
    uint64_t key = Mix(kSeed, static_cast<uint64_t>(pointed >= 0));
    for (const std::string& line : lines) key = Mix(key, line);
    Update(l.writes, key, writes_key_, [&] { DrawWrites(lines, pointed >= 0); });
  }
  if (l.memory.h > 0) {
    uint64_t key =
        Mix(Mix(Mix(kSeed, seen.memory_version), seen.rgb.data(), sizeof seen.rgb), seen.start);
    key = Mix(Mix(Mix(key, seen.crtc.data(), seen.crtc.size()), seen.seq.data(), seen.seq.size()),
              seen.text_mode ? 1 : 0);
    Update(l.memory, key, memory_key_,
           [&] { DrawMemoryIn(canvas_, l.memory, seen, l.size.scale); });
  }
  if (changed_last_ > changed_first_ && version_ == before) ++version_;
  return PanelImage{l.size.width, l.height,       pixels_.data(),
                    version_,     changed_first_, changed_last_};
}

void Panel::DrawStatus(const Seen& seen) const {
  const Box& b = layout_.status;
  const int s = layout_.size.scale;
  const int chars = Chars(b);
  const int x = canvas_.Text(b.x, b.y, "X-RAY", Opaque(kTitle), s, chars);
  const std::string where =
      seen.final ? "the screen the program ended on"
                 : "frame " + std::to_string(seen.frame) + "  " + FormatShowTime(seen.frame);
  canvas_.Text(x + 16 * s, b.y, where, Opaque(kText), s, chars - 7);
}

void Panel::DrawHeader(const Seen& seen) const {
  const Box& b = layout_.header;
  const int s = layout_.size.scale, lh = 16 * s;
  const int chars = Chars(b);
  int y = b.y;
  if (seen.viewer.part < 0) {
    canvas_.Text(b.x, y, "the hidden part", Opaque(kBright), s, chars);
    return;
  }
  const ShowPart& part = kShowParts[seen.viewer.part];
  canvas_.Text(b.x, y, part.title, Opaque(kBright), s, chars);
  y += lh;
  int n = 0;
  for (const std::string& line : Wrap(part.trick, chars)) {
    if (n++ == layout_.description_lines) break;
    canvas_.Text(b.x, y, line, Opaque(kText), s, chars);
    y += lh;
  }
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
    for (int k = 0; k < kWriteKinds; ++k) {
      if (!(kinds & (1 << k))) continue;
      // A line of the band is `s` rows: its marks are drawn three lines tall to be seen.
      const int mark_y = line < kDisplayLines ? y : y - s;
      const int mark_h = line < kDisplayLines ? h : 3 * s;
      canvas_.Fill(st.x + ColumnOf(k) * 4 * s, mark_y, 3 * s, mark_h,
                   Opaque(KindColour(static_cast<WriteKind>(k))));
    }
  }
  if (pointed >= 0 && pointed < kLinesPerFrame) {
    int y, h;
    row_of(pointed, y, h);
    canvas_.Fill(st.x - 2 * s, y, st.w + 4 * s, std::max(h, s), Opaque(kMark));
  }
}

void Panel::DrawMode(const Seen& seen) const {
  const Box& b = layout_.mode;
  const int s = layout_.size.scale, lh = 16 * s;
  int y = Heading(b, "MODE", seen.text_mode ? "text" : "256 colours");
  int n = 0;
  for (const std::string& line : ModeLines(seen)) {
    for (const std::string& part : Wrap(line, Chars(b))) {
      if (n++ == kModeLines) return;
      canvas_.Text(b.x, y, part, Opaque(kText), s);
      y += lh;
    }
  }
}

void Panel::DrawPalette(const Seen& seen) const {
  const Box& b = layout_.palette;
  const int s = layout_.size.scale;
  const int y = Heading(b, "PALETTE",
                        seen.written_count ? std::to_string(seen.written_count) + " written" : "");
  const int c = layout_.cell;
  const int gap = c >= 8 ? 1 : 0;
  const int q = std::max(2 * s, c / 3);
  for (int i = 0; i < 256; ++i) {
    const int x = b.x + (i % 16) * c, yy = y + (i / 16) * c;
    canvas_.Fill(x, yy, c - gap, c - gap, Opaque(seen.rgb[static_cast<size_t>(i)]));
    if (seen.written[static_cast<size_t>(i)]) {
      canvas_.Fill(x, yy, q + 2, q + 2, Opaque(0));
      canvas_.Fill(x + 1, yy + 1, q, q, Opaque(kMark));
    }
  }
}

void Panel::DrawMusic(const Seen& seen) const {
  const Box& b = layout_.music;
  const int s = layout_.size.scale, lh = 16 * s, cw = 8 * s;
  const MusicNow& music = seen.music;
  const int chars = Chars(b);
  if (!music.playing) {
    const int y = Heading(b, "MUSIC", "");
    canvas_.Text(b.x, y, "no module plays", Opaque(kDim), s, chars);
    return;
  }
  int y = Heading(b, "MUSIC", music.file + (music.title.empty() ? "" : " \"" + music.title + "\""));
  char position[96];
  std::snprintf(position, sizeof position, "order %d/%d  pattern %d  row %d/%d  speed %d bpm %d",
                music.order, music.orders, music.pattern, music.row, music.rows, music.speed,
                music.bpm);
  for (const std::string& line : Wrap(position, chars)) {
    canvas_.Text(b.x, y, line, Opaque(kText), s);
    y += lh;
    break;
  }
  const int shown = std::min(music.channels, kMusicChannelsKept);
  const int per_line = layout_.channels_a_line;
  for (int i = 0; i < shown; ++i) {
    const int x = b.x + (i % per_line) * 17 * cw;
    const int yy = y + (i / per_line) * lh;
    if (yy + lh > b.y + b.h) break;
    const MusicChannelNow& c = music.channel[static_cast<size_t>(i)];
    const std::string text = ChannelText(i + 1, c);
    canvas_.Text(x, yy, text.substr(0, 3), Opaque(kDim), s);
    canvas_.Text(x + 3 * cw, yy, text.substr(3, 3), Opaque(c.struck ? kBright : kText), s);
    canvas_.Text(x + 7 * cw, yy, text.substr(7, 2), Opaque(kText), s);
    canvas_.Text(x + 10 * cw, yy, text.substr(10), Opaque(kVolume), s);
  }
}

std::vector<std::string> Panel::WritesLines(const Seen& seen, int pointed) const {
  const Box& b = layout_.writes;
  const int s = layout_.size.scale, lh = 16 * s;
  const int chars = Chars(b);
  size_t memory_bytes = 0, registers = 0;
  for (const Write& w : seen.writes) {
    if (w.kind == WriteKind::kMemory) {
      memory_bytes += w.count;
    } else {
      ++registers;
    }
  }
  // First the heading's summary, then the lines below the legend.
  std::vector<std::string> lines = {std::to_string(registers) + " registers, " +
                                    std::to_string(memory_bytes) + " bytes of memory"};
  const int room = b.h / lh - 1 - LegendLines();
  if (pointed >= 0) {
    for (std::string& line : Wrap(LineText(seen.writes, pointed), chars)) {
      if (static_cast<int>(lines.size()) > room) break;
      lines.push_back(std::move(line));
    }
  } else if (seen.writes.empty()) {
    lines.push_back("no writes in this frame");
  } else {
    // The lines written on, in the beam's order: the retrace before the picture first.
    int more = 0;
    for (int i = 0; i < kLinesPerFrame; ++i) {
      const int line = (412 + i) % kLinesPerFrame;
      if (!seen.line_kinds[static_cast<size_t>(line)]) continue;
      if (static_cast<int>(lines.size()) >= room) {
        ++more;
        continue;
      }
      std::string text = LineText(seen.writes, line);
      if (static_cast<int>(text.size()) > chars) text = text.substr(0, chars - 3) + "...";
      lines.push_back(text);
    }
    if (more) {
      lines.back() = "and " + std::to_string(more + 1) + " more lines with writes";
    }
  }
  return lines;
}

int Panel::LegendLines() const { return Chars(layout_.writes) >= 44 ? 1 : 2; }

void Panel::DrawWrites(const std::vector<std::string>& lines, bool pointed) const {
  const Box& b = layout_.writes;
  const int s = layout_.size.scale, lh = 16 * s, cw = 8 * s;
  const int chars = Chars(b);
  int y = Heading(b, "WRITES", lines.empty() ? "" : lines.front());
  // The legend: a square of each kind's colour and its name.
  int x = b.x;
  for (int k = 0; k < kColumns; ++k) {
    const std::string name = KindName(static_cast<WriteKind>(k));
    const int need = (static_cast<int>(name.size()) + 3) * cw;
    if (x + need > b.x + b.w) {
      x = b.x;
      y += lh;
    }
    canvas_.Text(x, y, "\xFE", Opaque(KindColour(static_cast<WriteKind>(k))), s);
    x = canvas_.Text(x + cw, y, name, Opaque(kDim), s) + 2 * cw;
  }
  y += lh;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (y + lh > b.y + b.h) break;
    canvas_.Text(b.x, y, lines[i], Opaque(pointed ? kBright : kText), s, chars);
    y += lh;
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
    what = "4 planes, as the CRTC reads them";
  }
  // The heading, drawn with the canvas given.
  const int chars = box.w / (8 * s);
  const int x = canvas.Text(box.x, box.y, "VIDEO MEMORY", Opaque(kTitle), s, chars);
  if (chars > 14) canvas.Text(x + 16 * s, box.y, what, Opaque(kDim), s, chars - 14);
  canvas.Fill(box.x, box.y + lh - s, box.w, s, Opaque(kRule));
  const int top = box.y + lh + s;
  const int avail_h = box.y + box.h - top;
  if (avail_h <= 0) return;
  const MemoryPlan plan = PlanMemory(seen, box.w, avail_h);
  const int stride_px = plan.src_w + plan.gap;
  const int src_w = plan.columns * plan.src_w + (plan.columns - 1) * plan.gap;
  // Where each target column reads: the column of memory rows, and the pixel in the row.
  std::vector<int> column_of(static_cast<size_t>(plan.w)), pixel_of(static_cast<size_t>(plan.w));
  for (int tx = 0; tx < plan.w; ++tx) {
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
  for (int ty = 0; ty < plan.h && top + ty < canvas.height; ++ty) {
    const int sy = ty * plan.column_rows / plan.h;
    uint32_t* out = canvas.pixels + static_cast<size_t>(top + ty) * canvas.width + box.x;
    int k_row = -1, row_base = 0;
    bool row_in = false;
    for (int tx = 0; tx < plan.w; ++tx) {
      const int k = column_of[static_cast<size_t>(tx)], px = pixel_of[static_cast<size_t>(tx)];
      if (k != k_row) {
        k_row = k;
        const int row = k * plan.column_rows + sy;
        row_in = row < plan.rows;
        row_base = row * (seen.text_mode ? 1 : m.stride);
        if (seen.text_mode) row_base = row;
      }
      uint32_t colour = kBack;
      if (px < plan.src_w && row_in) {
        if (seen.text_mode) {
          // A cell in 4x8 pixels: its glyph at half size, in the cell's colours.
          const int row = row_base;
          const int cell = (row / 8) * 80 + px / 4;
          const uint8_t ch = seen.text[static_cast<size_t>(cell) * 2];
          const uint8_t at = seen.text[static_cast<size_t>(cell) * 2 + 1];
          const uint8_t bits = hw::kCp437Font[ch][(row % 8) * 2];
          const bool ink = bits & (0xC0 >> ((px % 4) * 2));
          colour = rgb[seen.attr[ink ? (at & 0x0F) : ((at >> 4) & 0x07)] & 0x3F];
        } else {
          const int counter = (row_base + (px >> 2)) & counter_mask;
          colour = rgb[planes[(static_cast<size_t>(counter) << byte_shift) | (px & 3)]];
        }
      }
      out[tx] = Opaque(colour);
    }
  }
  // The window the frame shows, framed: its rows from the start address on (wrapping at the
  // end of memory), in whichever columns they fall.
  if (seen.text_mode) {
    canvas.Frame(box.x, top, plan.w, plan.h, std::max(1, s), Opaque(kWindow));
    return;
  }
  const int first_row = m.start / m.stride;
  const int left_px = (m.start % m.stride) * 4;
  const double kx = static_cast<double>(plan.w) / src_w;
  const double ky = static_cast<double>(plan.h) / plan.column_rows;
  auto frame_rows = [&](int r0, int r1) {  // memory rows [r0, r1), within the memory
    for (int k = 0; k < plan.columns; ++k) {
      const int c0 = std::max(r0, k * plan.column_rows);
      const int c1 = std::min(r1, (k + 1) * plan.column_rows);
      if (c1 <= c0) continue;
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
  if (end > plan.rows) frame_rows(0, end - plan.rows);
}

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
    memory_pixels_.assign(static_cast<size_t>(width) * height, Opaque(kBack));
    const Canvas canvas{memory_pixels_.data(), width, height};
    const int s = std::max(1, scale);
    DrawMemoryIn(canvas, Box{4 * s, 4 * s, width - 8 * s, height - 8 * s}, seen, s);
    ++memory_version_;
    return PanelImage{width, height, memory_pixels_.data(), memory_version_, 0, height};
  }
  return PanelImage{width, height, memory_pixels_.data(), memory_version_, 0, 0};
}

int Panel::LineAt(int x, int y, int reach) const {
  if (!laid_out_) return -1;
  const Box& st = layout_.strip;
  const Box& band = layout_.band;
  const int s = layout_.size.scale;
  const int side = 2 * s + std::max(0, reach);
  if (x < st.x - side || x >= st.x + st.w + side) return -1;
  // The last line whose row starts at or above y, as DrawStrip places them (a row of a
  // timeline shorter than 400 holds several lines; the last one drawn shows).
  if (y >= st.y && y < st.y + st.h) return ((y - st.y + 1) * kDisplayLines - 1) / st.h;
  if (y >= band.y && y < band.y + band.h) return kDisplayLines + (y - band.y) / s;
  return -1;
}

}  // namespace xray
