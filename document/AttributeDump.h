// The current-attribute text: every attribute of the set as a dot-command line that can be
// pasted back into a script. Pure text; showing it and putting it on the clipboard is the
// caller's business (the attribute dialog, velmora-render --dump).
#pragma once

#include "TelopAttributes.h"
#include "WinTypes.h"

#include <cstddef>
#include <string>

// Writes "<command>(rrggbb)\r\n", red first, lower-case hex, NUL-terminated; returns the characters
// written. A buffer too small for the line gets as much of it as fits, and that count comes back,
// so a caller that moves on by the result never passes the buffer's end.
int FormatColorLine(char* buffer, std::size_t size, const char* command, COLORREF color);

// The twenty lines, each ending CR LF. viewClientOnScreen is the view's client rectangle in
// screen coordinates; topmost is whether the main window stays on top.
std::string BuildAttributeDump(const CTelopAttributes& attributes, const RECT& viewClientOnScreen, bool topmost);
