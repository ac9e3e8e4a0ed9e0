#pragma once
// Cuts an image's Intel HEX text into the lines handed to the program.

#include "imagelib/HexLineList.h"

// Appends one element per CR LF of the NUL-terminated text: the characters before the CR LF,
// followed by one LF. Text after the last CR LF (a line without its line end) is dropped; a CR
// or an LF that is not part of a CR LF pair stays inside its line. Elements already in the list
// are kept. False (and nothing appended) when text or lines is null.
[[nodiscard]] bool SplitHexLines(const char* text, HexLineList* lines);
