// An 8-bit coverage bitmap placed relative to an origin: a glyph, a piece of text or an outline.
// It holds no colour; 0 is no ink, 255 full ink.
#pragma once

#include <cstdint>
#include <vector>

struct CCoverageMask {
    int left = 0;   // px from the origin to the first column
    int top = 0;    // px from the origin to the first row, downwards
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> data; // width × height, rows top to bottom

    bool Empty() const { return width <= 0 || height <= 0; }
    std::uint8_t At(int x, int y) const { return data[static_cast<std::size_t>(y) * width + x]; }

    // The bitmap turned 90° clockwise (top row becomes the right column) or counter-clockwise.
    // The placement fields are left for the caller to set.
    CCoverageMask RotatedClockwise() const;
    CCoverageMask RotatedCounterClockwise() const;

    // Adds another mask placed at (dx, dy) from this origin, overlapping coverage taking the
    // larger (so edges keep their partial cover); grows to the union of both boxes.
    void Combine(const CCoverageMask& other, int dx, int dy);
};
