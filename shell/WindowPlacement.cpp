/*
 * Converts a window placement to and from its settings text and fits window rectangles to limits
 * and screens. BoundWindowRect settles the size and PullOntoScreens the position, keeping the size
 * it is given. None of the functions keeps state or asks the system for anything: size limits and
 * screen rectangles come from the caller.
 */
#include "WindowPlacement.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

bool ParsePlacement(const std::string& text, WINDOWPLACEMENT& wp)
{
    // Filled apart from wp, so a text that breaks off halfway leaves the caller's values whole.
    WINDOWPLACEMENT read;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    if (text.empty() ||
        std::sscanf(text.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", &read.flags, &read.showCmd, &minX, &minY, &maxX,
                    &maxY, &left, &top, &right, &bottom) != 10)
        return false;
    // The text does not carry the length, so it is set here.
    read.length = sizeof(WINDOWPLACEMENT);
    read.ptMinPosition = POINT{minX, minY};
    read.ptMaxPosition = POINT{maxX, maxY};
    read.rcNormalPosition = RECT{left, top, right, bottom};
    wp = read;
    return true;
}

std::string FormatPlacement(const WINDOWPLACEMENT& wp)
{
    // Ample: two unsigned numbers of 10 digits, eight signed ones of 11 characters, nine commas
    // and the end make 118.
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", wp.flags, wp.showCmd, wp.ptMinPosition.x,
                  wp.ptMinPosition.y, wp.ptMaxPosition.x, wp.ptMaxPosition.y, wp.rcNormalPosition.left,
                  wp.rcNormalPosition.top, wp.rcNormalPosition.right, wp.rcNormalPosition.bottom);
    return buffer;
}

namespace {

// How much of a window's top edge must show on a screen for the operator to grab it.
constexpr int kGripWidth = 48;
constexpr int kGripHeight = 16;

// Length shared by two spans, 0 when they are apart: 0 to 100 and 60 to 200 share 40.
long Overlap(long a0, long a1, long b0, long b1) { return std::max(0L, std::min(a1, b1) - std::max(a0, b0)); }

// std::clamp is undefined when high is below low; here low wins, which puts an oversized window at
// the screen's left or top edge.
long Clamp(long value, long low, long high) { return high < low ? low : std::clamp(value, low, high); }

} // namespace

SIZE MaxWindowSize(int virtualWidth, int virtualHeight)
{
    // A side of 1920 gives 3840 and one of 10000 gives 16384; zero or less counts as 1 and gives
    // 2.
    const auto limit = [](int side) { return static_cast<LONG>(std::clamp(2L * std::max(side, 1), 1L, long{kMaxWindowSide})); };
    return SIZE{limit(virtualWidth), limit(virtualHeight)};
}

RECT BoundWindowRect(const RECT& rc, SIZE minimum, SIZE maximum)
{
    // Wide arithmetic: the numbers come from a file or a script and may be anything.
    const long width = Clamp(static_cast<long>(rc.right) - rc.left, minimum.cx, maximum.cx);
    const long height = Clamp(static_cast<long>(rc.bottom) - rc.top, minimum.cy, maximum.cy);
    // The corner stays only within ±65536: a left of 2000000000 becomes 65536, which leaves room
    // in LONG for adding the width.
    const long left = std::clamp(static_cast<long>(rc.left), -long{kMaxWindowSide} * 4, long{kMaxWindowSide} * 4);
    const long top = std::clamp(static_cast<long>(rc.top), -long{kMaxWindowSide} * 4, long{kMaxWindowSide} * 4);
    return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
                static_cast<LONG>(top + height)};
}

RECT PullOntoScreens(const RECT& rc, const std::vector<RECT>& screens)
{
    if (screens.empty())
        return rc;
    // A window lower than the grip height or narrower than the grip width needs to show only its
    // whole height or width.
    const long gripBottom = std::min<long>(rc.bottom, static_cast<long>(rc.top) + kGripHeight);
    const long needed = std::min<long>(kGripWidth, static_cast<long>(rc.right) - rc.left);
    const RECT* nearest = &screens.front();
    long best = -1;
    // One screen must show enough of the strip by itself; parts on two screens are not added up.
    for (const RECT& s : screens) {
        if (Overlap(rc.left, rc.right, s.left, s.right) >= needed &&
            Overlap(rc.top, gripBottom, s.top, s.bottom) >= gripBottom - rc.top)
            return rc;
        // Distance between the rectangles' centres, doubled to stay in integers.
        const long dx = (static_cast<long>(rc.left) + rc.right) - (static_cast<long>(s.left) + s.right);
        const long dy = (static_cast<long>(rc.top) + rc.bottom) - (static_cast<long>(s.top) + s.bottom);
        const long distance = std::abs(dx) + std::abs(dy);
        // A tie keeps the earlier screen in the list; -1 stands for none measured yet.
        if (best < 0 || distance < best) {
            best = distance;
            nearest = &s;
        }
    }
    const long width = static_cast<long>(rc.right) - rc.left;
    const long height = static_cast<long>(rc.bottom) - rc.top;
    // On a screen of 0,0 to 1920,1080, a window of 3000,100 to 3800,700 is 800 wide, so left
    // becomes 1120 and top stays 100.
    const long left = Clamp(rc.left, nearest->left, nearest->right - width);
    const long top = Clamp(rc.top, nearest->top, nearest->bottom - height);
    return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
                static_cast<LONG>(top + height)};
}
