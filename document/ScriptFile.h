// Reads a script file whole, for every way a script is opened (menu, command line, dropped file,
// ".ld", velmora-render). Only a regular file is a script: a device, FIFO, socket or folder is
// refused at once, without waiting for a writer or reading an endless stream, and a file larger
// than the limit is refused rather than read. Decoding and name lookup are not done here.
#pragma once

#include "RegularFile.h"

#include <cstddef>
#include <string>

using ScriptReadResult = ReadFileResult;

// Far above any real script, low enough that the lines it would queue fit in memory.
constexpr std::size_t SCRIPT_FILE_MAX = 16u * 1024u * 1024u;

// fsPath is the path as the file system names it. On Ok, data holds the whole file.
ScriptReadResult ReadScriptFile(const std::string& fsPath, std::string& data, std::size_t limit = SCRIPT_FILE_MAX);

// The reason shown under the path in the "cannot open" message, as code page 932 bytes.
std::string ScriptReadReason(ScriptReadResult result);
