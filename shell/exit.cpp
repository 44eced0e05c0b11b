// The orderly end of the show and the farewell box.
#include "shell/exit.h"

#include <string>

#include "hardware/console.h"
#include "hardware/machine.h"
#include "hardware/pc.h"
#include "shell/dos.h"
#include "shell/frame.h"
#include "shell/marks.h"
#include "shell/music.h"
#include "shell/state.h"

namespace {

// The colour of the title and note text, which stays fixed, unlike the box colours held in the
// shell variables.
constexpr char kTextColour = 3;

// Code page 437 line-drawing characters.
constexpr char kHorizontal = '\xC4', kVertical = '\xB3';
// The tees join the inner dividers to the verticals: right and left tees on the outer edges, down
// and up tees at the column-33 split.
constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9';
constexpr char kTeeRight = '\xC3', kTeeLeft = '\xB4', kTeeDown = '\xC2', kTeeUp = '\xC1';

// Every piece of the box goes through here, so each write sets its own position and colour.
void WriteAt(int column, int row, uint8_t colour, const std::string& text) {
  hw::ConsoleGotoXY(column, row);
  hw::ConsoleSetForeground(colour);
  hw::ConsoleWrite(text);
}

// Run(64) between two corners is 66 characters, covering columns 2 to 67, where the right vertical
// sits.
std::string Run(int n) { return std::string(static_cast<size_t>(n), kHorizontal); }

struct Contact {
  const char* handle;
  const char* address;
};

// Who to write to. The people and places are invented.
constexpr Contact kContacts[4] = {
    {"Kestrel", "ke@example.org"},
    {"Vexaline", "v@qm.example"},
    {"Murmurix", "m@qm.example"},
    {"Thornbeacon", "no account"},
};
constexpr const char* kPostalHeader = "Snail mail to Vexaline:";
constexpr const char* kPostalAddress[4] = {"Ossi Vaarna", "Harjukatu 17 C", "00990 Tarvasmaki",
                                           "Finland"};

}  // namespace

// This is a read-modify-write, so the mask bits of the other interrupt lines keep their values.
void UnmaskKeyboard() { Out(kPicMask, In(kPicMask) & ~0x02); }

void EndScreen() {
  // The box's colours, set afresh each time.
  ShellVariables& vars = Shell().vars;
  vars.frame_colour = 1;
  vars.contact_colour = 3;
  vars.separator_colour = 3;
  vars.address_colour = 3;

  // The box covers columns 2 to 67 and rows 1 to 13: a title row, two note rows, then two panes
  // split at column 33 for rows 7 to 12.
  WriteAt(2, 1, vars.frame_colour, kTopLeft + Run(64) + kTopRight);
  WriteAt(2, 2, vars.frame_colour, std::string(1, kVertical));
  WriteAt(4, 2, kTextColour, " V O R T A L O  D E M O                 (C) 1994 by Quillmoss ");
  WriteAt(67, 2, vars.frame_colour, std::string(1, kVertical));
  WriteAt(2, 3, vars.frame_colour, kTeeRight + Run(64) + kTeeLeft);
  const char* notes[2] = {"      This demo was released on the 28th of March, 1994       ",
                          "You can find the information on contacting us in KVREADME.TXT "};
  for (int i = 0; i < 2; ++i) {
    WriteAt(2, 4 + i, vars.frame_colour, std::string(1, kVertical));
    WriteAt(4, 4 + i, kTextColour, notes[i]);
    WriteAt(67, 4 + i, vars.frame_colour, std::string(1, kVertical));
  }
  // The down tee lands at column 2 + 1 + 30 = 33, in line with the inner verticals drawn below it.
  WriteAt(2, 6, vars.frame_colour, kTeeRight + Run(30) + kTeeDown + Run(33) + kTeeLeft);
  for (int row = 7; row <= 12; ++row) {
    WriteAt(2, row, vars.frame_colour, std::string(1, kVertical));
    WriteAt(33, row, vars.frame_colour, std::string(1, kVertical));
    WriteAt(67, row, vars.frame_colour, std::string(1, kVertical));
  }
  WriteAt(4, 7, kTextColour, "E-Mail addresses:");
  WriteAt(35, 7, kTextColour, kPostalHeader);
  for (int i = 0; i < 4; ++i) {
    const std::string handle = kContacts[i].handle;
    // A seven-letter handle fills columns 4 to 10 and gets five spaces (11 to 15), so every
    // address starts at column 18.
    WriteAt(4, 9 + i, vars.contact_colour, handle);
    // Spaces up to column 15, the colon in column 16, one space.
    WriteAt(4 + static_cast<int>(handle.size()), 9 + i, vars.separator_colour,
            std::string(12 - handle.size(), ' ') + ": ");
    WriteAt(18, 9 + i, vars.address_colour, kContacts[i].address);
    WriteAt(35, 9 + i, kTextColour, kPostalAddress[i]);
  }
  WriteAt(2, 13, vars.frame_colour, kBottomLeft + Run(30) + kTeeUp + Run(33) + kBottomRight);

  // The cursor goes below the box, and the colours go back to grey on black after the coloured
  // box.
  hw::ConsoleGotoXY(2, 14);
  hw::ConsoleSetBackground(0);
  hw::ConsoleSetForeground(7);
}

// Mode 03h is set before EndScreen because the box is written to the text screen; Terminate comes
// last.
void ExitDemo() {
  Mark("ExitDemo");
  if (MusicOn) StopMusic();
  ReleaseWorkBuffer();
  SetVideoMode(0x03);
  EndScreen();
  UnmaskKeyboard();
  hw::Terminate(0);
}

bool ExitDemoOnEscape() {
  if (!EscPressed()) return false;
  ExitDemo();
  return true;
}
