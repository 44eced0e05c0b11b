// DOS console output on the model's text screen, echoed to the host's terminal.
#include "hardware/console.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "hardware/cp437.h"
#include "hardware/machine_state.h"

namespace hw {

namespace {
ConsoleState& Con() { return M().console; }

// Cells are two bytes (character, attribute) in row-major order from 1-based coordinates: column 1
// of row 2 starts at byte (1 * 80 + 0) * 2 = 160.
uint8_t* Cell(int column, int row) {
  return &Vga().text[((row - 1) * kTextColumns + (column - 1)) * 2];
}

void Scroll() {
  // Moves rows 2..25 up one row, then blanks the bottom row using the current attribute, so a
  // coloured background carries on.
  std::memmove(Vga().text.data(), Vga().text.data() + kTextColumns * 2,
               kTextColumns * (kTextRows - 1) * 2);
  for (int c = 1; c <= kTextColumns; ++c) {
    Cell(c, kTextRows)[0] = ' ';
    Cell(c, kTextRows)[1] = Con().attribute;
  }
}

void NewLine() {
  Con().column = 1;
  if (++Con().row > kTextRows) {
    Con().row = kTextRows;
    Scroll();
  }
}

// ANSI colour numbers in the order of the PC's text colours.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A foreground with bit 3 set takes the bright range 90..97. The background uses only 3 bits. For
// attribute 0x1E the foreground is 14, giving 90 + kAnsi[6] = 93, and the background is 1, giving
// 44.
std::string AnsiAttribute(uint8_t at) {
  const int fg = at & 0x0F;
  const int bg = (at >> 4) & 0x07;
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[0;%d;%dm", (fg & 8 ? 90 : 30) + kAnsi[fg & 7],
                40 + kAnsi[bg]);
  return buf;
}
}  // namespace

void ResetConsole() {
  Con().column = 1;
  Con().row = 1;
  Con().attribute = 0x07;
  Con().log.clear();
  Con().positioned = false;
}

void ConsoleGotoXY(int column, int row) {
  // Coordinates out of range are ignored. A valid move marks the screen as positioned, and from
  // then on writes stay out of the log and the echo until ConsoleFlushScreen.
  if (column < 1 || column > kTextColumns || row < 1 || row > kTextRows) return;
  Con().column = column;
  Con().row = row;
  Con().positioned = true;
}

int ConsoleColumn() { return Con().column; }
int ConsoleRow() { return Con().row; }

void ConsoleSetForeground(uint8_t colour) {
  Con().attribute = static_cast<uint8_t>((Con().attribute & 0xF0) | (colour & 0x0F));
}
void ConsoleSetBackground(uint8_t colour) {
  // The mask 0x8F keeps bit 7 and the foreground, and only bits 4..6 are replaced.
  Con().attribute = static_cast<uint8_t>((Con().attribute & 0x8F) | ((colour & 0x07) << 4));
}
uint8_t ConsoleAttribute() { return Con().attribute; }

void ConsoleWrite(std::string_view text) {
  for (char ch : text) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c == '\n') {
      NewLine();
      // '\n' only moves the cursor; it writes no cell.
      if (!Con().positioned) Con().log += '\n';
      continue;
    }
    if (c == '\r') {
      // '\r' returns to column 1 on the same row without logging anything.
      Con().column = 1;
      continue;
    }
    uint8_t* cell = Cell(Con().column, Con().row);
    cell[0] = c;
    cell[1] = Con().attribute;
    if (!Con().positioned) Con().log += Cp437ToUtf8(c);
    if (++Con().column > kTextColumns) NewLine();
  }
  // Bumped once per call, not once per character, so the scan-out can tell the text screen
  // changed.
  ++Vga().generation;
  if (Con().echo_to_host && !Con().positioned) {
    std::string out;
    for (char ch : text)
      out += ch == '\n' ? std::string("\n") : Cp437ToUtf8(static_cast<uint8_t>(ch));
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
}

void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  ConsoleWrite("\n");
}

const std::string& ConsoleLog() { return Con().log; }

uint8_t TextChar(int column, int row) { return Cell(column, row)[0]; }
uint8_t TextAttr(int column, int row) { return Cell(column, row)[1]; }

void ConsoleEchoToHost(bool on) { Con().echo_to_host = on; }

void ConsoleFlushScreen() {
  if (!Con().positioned || !Vga().text_mode) return;
  const bool tty = Con().echo_to_host && isatty(STDOUT_FILENO);
  // Output runs down to the cursor's row or the lowest row holding a non-space character,
  // whichever is further down.
  int last = Con().row;
  for (int r = kTextRows; r > last; --r) {
    for (int c = 1; c <= kTextColumns; ++c) {
      if (Cell(c, r)[0] != ' ') {
        last = r;
        break;
      }
    }
  }
  std::string out;
  for (int r = 1; r <= last; ++r) {
    int end = kTextColumns;
    while (end > 0 && Cell(end, r)[0] == ' ' && ((Cell(end, r)[1] >> 4) & 7) == 0) --end;
    int current = -1;
    for (int c = 1; c <= end; ++c) {
      const uint8_t* cell = Cell(c, r);
      // An ANSI attribute sequence is emitted only when the attribute changes along the row, and
      // only when echoing to a terminal.
      if (tty && cell[1] != current) {
        out += AnsiAttribute(cell[1]);
        current = cell[1];
      }
      out += Cp437ToUtf8(cell[0]);
    }
    if (tty) out += "\x1b[0m";
    out += '\n';
    std::string plain;
    for (int c = 1; c <= end; ++c) plain += Cp437ToUtf8(Cell(c, r)[0]);
    // The log gets the plain text of each row, starting on a fresh line.
    if (!Con().log.empty() && Con().log.back() != '\n') Con().log += '\n';
    Con().log += plain + '\n';
  }
  if (Con().echo_to_host) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  Con().positioned = false;
}

std::string Cp437ToUtf8(uint8_t c) {
  char32_t u = kCp437ToUnicode[c];
  // Characters that the table maps to 0 are shown as spaces.
  if (u == 0) u = ' ';
  std::string s;
  // Standard UTF-8 in one to three bytes: for example, U+2500 encodes as E2 94 80.
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | (u >> 6));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (u >> 12));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
  return s;
}

}  // namespace hw
