// The three title pictures after the noise intro: the group's logo revealed and dissolved
// layer by layer through palette fades, the PRESENTS banner stretched downwards by raising
// the VGA's row height, and the title faded in from white and out to black.
//
// The pictures are run-length packed 320x200 images (PCX image data without the header):
//   byte >= C0h   a run: count = byte & 3Fh (0..63), the next byte is the value
//   byte <  C0h   one pixel of that value
// Each stream ends with 0Ch, the PCX palette marker, which unpacks as one more pixel; a
// stored palette (768 bytes of 8-bit red, green, blue) belongs to the last two pictures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/step.h"

// Where an unpack stopped: bytes of the stream consumed and the next output offset.
struct UnpackEnd {
  size_t consumed;
  uint32_t offset;
};

// Decodes the whole stream into the frame buffer from offset 0. A stream that ends in a run
// byte without its value writes nothing for it and reports one byte more than its length.
UnpackEnd UnpackPicture(const uint8_t* stream, size_t length);

// From an all-white palette: 30 frames of white, then 64 steps of three frames that lower
// every component by one towards TitlePalette. 222 frames; Escape ends the show.
Await StepFadeFromWhite();

// The whole sequence of the three pictures; done with the palette black and the CRTC
// Maximum Scan Line register at 1.
Await StepTitlePictures();
