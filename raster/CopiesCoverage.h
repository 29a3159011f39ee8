// The coverage of one mask drawn at many offsets, each pixel taking the largest cover of any
// copy (the union of the copies, edge pixels keeping their partial cover): the picture of an
// outline made of copies of a piece. It draws nothing itself. Two ways to build it:
//
// Copies: exact for any set of offsets. The offsets are grouped by row; within a row,
// consecutive columns form a run, and a run is one sliding maximum along the mask rows, so the
// cost is a few passes per run and row offset.
//
// GrowByDisc: the union of copies at every offset within a disc of radius r, the shape of a
// filled outline, from a distance transform of the mask: each pixel learns its nearest inked
// pixel, and the edge lies r beyond the mask's own edge, placed within the pixel by that
// pixel's cover. The cost does not depend on r beyond the area it covers.
#pragma once

#include "CoverageMask.h"
#include "WinTypes.h"

#include <cstdint>
#include <vector>

class CCopiesCoverage {
public:
    // The result is computed over box, given in the mask's frame (where offset (0, 0) puts the
    // mask: its left/top count from that frame's origin); the result's left/top are box's.
    void Copies(const CCoverageMask& mask, const POINT* offsets, int n, const RECT& box);
    // r >= 1. Hard: every pixel fully covered or not at all, from a mask of 0 and 255.
    void GrowByDisc(const CCoverageMask& mask, int r, bool hard, const RECT& box);

    const CCoverageMask& Result() const { return m_out; }
    CCoverageMask TakeResult() { return std::move(m_out); }

private:
    struct Run {
        int x0 = 0; // first column offset
        int x1 = 0; // last column offset, included
    };
    struct Group {
        int y = 0; // row offset shared by the group's runs
        std::size_t firstRun = 0;
        std::size_t runCount = 0;
    };

    void Reset(const RECT& box);
    void GroupOffsets(const POINT* offsets, int n);
    void InkRanges(const CCoverageMask& mask);
    void RowWindowMax(const std::uint8_t* row, int width, int cStart, int count, int length);

    CCoverageMask m_out;
    std::vector<Group> m_groups;
    std::vector<Run> m_runs;
    std::vector<int> m_inkFirst; // per mask row: first and last column with ink; first > last: none
    std::vector<int> m_inkLast;
    std::vector<std::uint8_t> m_padded; // sliding maximum scratch
    std::vector<std::uint8_t> m_prefix;
    std::vector<std::uint8_t> m_suffix;
    std::vector<std::uint8_t> m_window;
    std::vector<std::int16_t> m_dy;     // per pixel: rows to the nearest inked pixel of its column
    std::vector<int> m_sites;           // distance transform scratch, one row
    std::vector<double> m_bounds;
    std::vector<float> m_root;          // square roots of the squared distances that matter
};
