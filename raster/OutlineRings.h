// The copy offsets of an outline: one midpoint circle of copies (copies may repeat), and the
// sets DrawOutlinedText draws, so that the renderer and the device context that recognises them
// agree on them.
#pragma once

#include "WinTypes.h"

#include <vector>

// Appends the copy positions of one ring of radius r around (cx, cy), in drawing order.
inline void AddOutlineRing(int cx, int cy, int r, std::vector<POINT>& positions)
{
    if (r < 0)
        return;
    int i = 0;
    int e = r;
    int d = 2 * r - 2;
    int k = 0;
    do {
        positions.push_back({cx + r, cy + i});
        positions.push_back({cx + r, cy - i});
        positions.push_back({cx - r, cy + i});
        positions.push_back({cx - r, cy - i});
        if (i == r)
            break;
        positions.push_back({cx + i, cy + r});
        positions.push_back({cx + i, cy - r});
        positions.push_back({cx - i, cy + r});
        positions.push_back({cx - i, cy - r});
        k += 2;
        ++i;
        e = e - k + 1;
        if (e < 0) {
            d -= 2;
            --r;
            e += d;
        }
    } while (i <= r);
}

// The eight neighbours of outline 1, in drawing order.
inline std::vector<POINT> NeighbourCopies(int x, int y)
{
    return {{x - 1, y - 1}, {x - 1, y}, {x - 1, y + 1}, {x, y - 1}, {x, y + 1}, {x + 1, y - 1}, {x + 1, y}, {x + 1, y + 1}};
}

// Rings of radius r down to 2 around (cx, cy), the outside first: a filled outline.
inline std::vector<POINT> FilledRingCopies(int cx, int cy, int r)
{
    std::vector<POINT> positions;
    for (int k = r; k >= 2; --k)
        AddOutlineRing(cx, cy, k, positions);
    return positions;
}
