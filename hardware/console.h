// DOS console output: text at a cursor on the 80x25 text screen, with colour attributes.
//
// Characters are code page 437 bytes. Everything written also goes to the console log
// (what a capture reports) and to the host's terminal: plain writes as they come, and at
// the program's end a screen that was drawn with positioned writes (the farewell box),
// in UTF-8 with ANSI colours when standard output is a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hw {

// Cursor position, 1-based: column 1..80, row 1..25.
void ConsoleGotoXY(int column, int row);
int ConsoleColumn();
int ConsoleRow();

// Current attribute: foreground in bits 0..3, background in bits 4..6.
void ConsoleSetForeground(uint8_t colour);
void ConsoleSetBackground(uint8_t colour);
uint8_t ConsoleAttribute();

// Writes text at the cursor with the current attribute and moves the cursor on; wraps at
// column 80 and scrolls at row 25. '\n' moves to column 1 of the next row.
void ConsoleWrite(std::string_view cp437_text);
void ConsoleWriteLine(std::string_view cp437_text);

// Everything written since the machine was reset, as UTF-8, lines separated by '\n'.
const std::string& ConsoleLog();

// Character and attribute of a text cell (1-based), for tests.
uint8_t TextChar(int column, int row);
uint8_t TextAttr(int column, int row);

// Sends a screen drawn with positioned writes to the host terminal. Called at program end.
void ConsoleFlushScreen();

// Whether ConsoleWrite also writes to the host's standard output (off in tests).
void ConsoleEchoToHost(bool on);

// UTF-8 for a code page 437 character.
std::string Cp437ToUtf8(uint8_t c);

}  // namespace hw
