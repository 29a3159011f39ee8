// The window placement record and its text form in the settings: ten decimal numbers,
// "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d" (flags, show command, minimized x y, maximized x y, normal
// left top right bottom).
#pragma once

#include "WinTypes.h"

#include <string>
#include <vector>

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

// No window side exceeds this, whatever the settings or a script ask: a back buffer of the window's
// size must stay affordable.
constexpr int kMaxWindowSide = 16384;

// The largest window size for screens whose union (the virtual screen) measures virtualWidth ×
// virtualHeight: twice that, at most kMaxWindowSide per side.
SIZE MaxWindowSize(int virtualWidth, int virtualHeight);

// rc with its width and height brought into [minimum, maximum]; the top-left corner stays.
RECT BoundWindowRect(const RECT& rc, SIZE minimum, SIZE maximum);

// rc unchanged when its top strip (where a title bar is grabbed) shows on one of the screens;
// otherwise moved, size kept, into the screen nearest to it (as far as it fits, top-left first).
RECT PullOntoScreens(const RECT& rc, const std::vector<RECT>& screens);
