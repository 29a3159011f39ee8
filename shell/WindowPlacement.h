// The window placement record and its text form in the settings: ten decimal numbers,
// "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d" (flags, show command, minimized x y, maximized x y, normal
// left top right bottom).
#pragma once

#include "WinTypes.h"

#include <string>

constexpr UINT WPF_RESTORETOMAXIMIZED = 2;
constexpr UINT SW_HIDE = 0;
constexpr UINT SW_SHOWNORMAL = 1;
constexpr UINT SW_SHOWMINIMIZED = 2;
constexpr UINT SW_SHOWMAXIMIZED = 3;
constexpr UINT SW_SHOW = 5;

struct WINDOWPLACEMENT {
    UINT length = 0;
    UINT flags = 0;
    UINT showCmd = 0;
    POINT ptMinPosition{};
    POINT ptMaxPosition{};
    RECT rcNormalPosition{};
};

// Overwrites wp only when all ten numbers read; text after the tenth is ignored.
bool ParsePlacement(const std::string& text, WINDOWPLACEMENT& wp);
std::string FormatPlacement(const WINDOWPLACEMENT& wp);
