#include "WindowPlacement.h"

#include <cstdio>

bool ParsePlacement(const std::string& text, WINDOWPLACEMENT& wp)
{
    WINDOWPLACEMENT read;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    if (text.empty() ||
        std::sscanf(text.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", &read.flags, &read.showCmd, &minX, &minY, &maxX,
                    &maxY, &left, &top, &right, &bottom) != 10)
        return false;
    read.length = sizeof(WINDOWPLACEMENT);
    read.ptMinPosition = POINT{minX, minY};
    read.ptMaxPosition = POINT{maxX, maxY};
    read.rcNormalPosition = RECT{left, top, right, bottom};
    wp = read;
    return true;
}

std::string FormatPlacement(const WINDOWPLACEMENT& wp)
{
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", wp.flags, wp.showCmd, wp.ptMinPosition.x,
                  wp.ptMinPosition.y, wp.ptMaxPosition.x, wp.ptMaxPosition.y, wp.rcNormalPosition.left,
                  wp.rcNormalPosition.top, wp.rcNormalPosition.right, wp.rcNormalPosition.bottom);
    return buffer;
}
