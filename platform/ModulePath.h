// The program's own file, as GetModuleFileName gives it on Windows.
#pragma once

#include <string>

// Full path of the running executable (empty if it cannot be read).
std::string GetModuleFileName();
// Directory part of a path, without the trailing separator ("" when there is none).
std::string DirectoryOf(const std::string& path);
