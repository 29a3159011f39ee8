// How a file name written in a script finds its file. Scripts come from a system where names
// are code page 932 text, '\' separates folders and case does not matter; here a name is the
// file system's bytes (UTF-8) and case matters. Names that reach the program from outside
// (arguments, the file dialog, drops, the program's own path) are already the file system's
// bytes and never pass through here.
#pragma once

#include <string>
#include <string_view>

namespace pathlookup {

// A name from a script as a file-system path: converted from code page 932 (so a 0x5C trail
// byte of a double-byte character stays part of it), then every '\' made a '/'.
std::string FromScriptName(std::string_view codePageName);

// The existing file or folder that path names, as the scripts' home system would have found it:
// path itself when it exists, else, component by component from the left, each missing one
// replaced by the entry of its folder that equals it without regard to case (ASCII, full-width
// Latin, Latin-1, Greek and Cyrillic letters; the first in byte order when several do).
// False when some component has no such entry.
bool FindNoCase(const std::string& path, std::string& found);

} // namespace pathlookup
