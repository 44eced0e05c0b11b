// The orderly end of the show and the farewell box.
#pragma once

// Stops the music, releases WorkBuffer, text mode, EndScreen, keyboard back, exit code 0.
void ExitDemo();

// ExitDemo when Escape is down (port 60h reads its press); true when the program ended.
// A part's step returns Await::kDone on true.
bool ExitDemoOnEscape();

// Draws the farewell box on the text screen; leaves the cursor at column 2, row 14,
// light grey on black.
void EndScreen();

// Clears bit 1 of the interrupt mask register: the keyboard interrupt is delivered again.
void UnmaskKeyboard();
