// Parlor's string table: every text the plugin shows or sends, by its resource id.
// The texts are kept as UTF-8 in the source and converted once to code page 932, the bytes that
// go to clients, to the host and into message boxes.
#pragma once

#include "WinTypes.h"

#include <string>

// The text with this id as code page 932 bytes, or null when the table has no such string.
const std::string* FindParlorString(UINT id);
// The text with this id, empty when there is none.
std::string LoadParlorString(UINT id);
// printf-style formatting of the string with this id; the result is as long as it needs to be.
std::string FormatParlorString(UINT id, ...);
// printf-style formatting of a format taken from the table (a part of a string, or a format that
// was itself made by formatting one).
std::string FormatParlorText(const char* format, ...);
// Splits a string of the table at its first '|' into the parts before and after it.
void SplitParlorString(UINT id, std::string& first, std::string& second);
