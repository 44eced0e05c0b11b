// DOS console output on the model's text screen, echoed to the host's terminal.
#include "hardware/console.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "hardware/cp437.h"
#include "hardware/vga_state.h"

namespace hw {

namespace {
int cursor_column = 1;
int cursor_row = 1;
uint8_t attribute = 0x07;
std::string log;
bool echo_to_host = true;
bool positioned = false;  // a positioned write happened: the screen is shown at the end

uint8_t* Cell(int column, int row) {
  return &vga.text[((row - 1) * kTextColumns + (column - 1)) * 2];
}

void Scroll() {
  std::memmove(vga.text.data(), vga.text.data() + kTextColumns * 2,
               kTextColumns * (kTextRows - 1) * 2);
  for (int c = 1; c <= kTextColumns; ++c) {
    Cell(c, kTextRows)[0] = ' ';
    Cell(c, kTextRows)[1] = attribute;
  }
}

void NewLine() {
  cursor_column = 1;
  if (++cursor_row > kTextRows) {
    cursor_row = kTextRows;
    Scroll();
  }
}

// ANSI colour numbers in the order of the PC's text colours.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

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
  cursor_column = 1;
  cursor_row = 1;
  attribute = 0x07;
  log.clear();
  positioned = false;
}

void ConsoleGotoXY(int column, int row) {
  if (column < 1 || column > kTextColumns || row < 1 || row > kTextRows) return;
  cursor_column = column;
  cursor_row = row;
  positioned = true;
}

int ConsoleColumn() { return cursor_column; }
int ConsoleRow() { return cursor_row; }

void ConsoleSetForeground(uint8_t colour) {
  attribute = static_cast<uint8_t>((attribute & 0xF0) | (colour & 0x0F));
}
void ConsoleSetBackground(uint8_t colour) {
  attribute = static_cast<uint8_t>((attribute & 0x8F) | ((colour & 0x07) << 4));
}
uint8_t ConsoleAttribute() { return attribute; }

void ConsoleWrite(std::string_view text) {
  for (char ch : text) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c == '\n') {
      NewLine();
      if (!positioned) log += '\n';
      continue;
    }
    if (c == '\r') {
      cursor_column = 1;
      continue;
    }
    uint8_t* cell = Cell(cursor_column, cursor_row);
    cell[0] = c;
    cell[1] = attribute;
    if (!positioned) log += Cp437ToUtf8(c);
    if (++cursor_column > kTextColumns) NewLine();
  }
  ++vga.generation;
  if (echo_to_host && !positioned) {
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

const std::string& ConsoleLog() { return log; }

uint8_t TextChar(int column, int row) { return Cell(column, row)[0]; }
uint8_t TextAttr(int column, int row) { return Cell(column, row)[1]; }

void ConsoleEchoToHost(bool on) { echo_to_host = on; }

void ConsoleFlushScreen() {
  if (!positioned || !vga.text_mode) return;
  const bool tty = echo_to_host && isatty(STDOUT_FILENO);
  int last = cursor_row;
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
    if (!log.empty() && log.back() != '\n') log += '\n';
    log += plain + '\n';
  }
  if (echo_to_host) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  positioned = false;
}

std::string Cp437ToUtf8(uint8_t c) {
  char32_t u = kCp437ToUnicode[c];
  if (u == 0) u = ' ';
  std::string s;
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
