// The window shape of a transparent page: every run of pixels in a row that differs from the
// background (key) colour becomes one rectangle. Pure computation over the rendered buffer; the
// view turns the rectangles into the window's shape.
#pragma once

#include "WinTypes.h"

#include <cstdint>
#include <vector>

// pixels: RGB32 rows (0xAARRGGBB, top row first), stride in pixels. Only the low 24 bits are
// compared. A key of 0xFFFFFFFF takes the colour of the bottom-left pixel instead.
std::vector<RECT> BuildTextRegion(const std::uint32_t* pixels, int width, int height, int stride, COLORREF key);
