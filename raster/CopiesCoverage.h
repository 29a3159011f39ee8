// The coverage of one mask drawn at many offsets, each pixel taking the largest cover of any
// copy (the union of the copies, edge pixels keeping their partial cover): the picture of an
// outline made of copies of a piece. It draws nothing itself.
//
// The offsets are grouped by row; within a row, consecutive columns form a run, and a run of
// length L is the mask's window maxima of width L, shifted. The window maxima of widths 1, 2, 4 …
// (and of a length several runs share) are made for whole rows, two reads per pixel each, and
// kept in one stride, so that a run is one or two reads at a fixed offset from the output row;
// each output row is kept in registers while every run that reaches it is read, and written once.
// So a ring or a filled disc costs about one byte-wise maximum per pixel and row offset, in whole
// vectors.
#pragma once

#include "CoverageMask.h"
#include "WinTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

class CCopiesCoverage {
public:
    // Keep: exactly the given offsets. Fill: each row of offsets taken as one run from its first
    // to its last column, so the gaps between concentric rings are filled (a filled outline).
    enum class RowGaps { Keep, Fill };

    // The result is computed over box, given in the mask's frame (where offset (0, 0) puts the
    // mask: its left/top count from that frame's origin); the result's left/top are box's.
    void Copies(const CCoverageMask& mask, const POINT* offsets, int n, const RECT& box,
                RowGaps gaps = RowGaps::Keep);

    // The copies at every offset of the disc of radius r, computed from distances instead of
    // copies, so that its cost does not grow with r: a pixel is full when ink lies within r − 1
    // of it, empty when none lies within r + √2, and in between takes the part of its square
    // that lies within r of the ink's edge, the ink's own partial cover placing that edge within
    // its pixel: within a pixel of the copies of the filled rings on every edge. Hard: exactly
    // those copies, their gaps filled. Radius 2 … kMaxDiscRadius.
    enum class Edge { Smooth, Hard };
    static constexpr int kMaxDiscRadius = 120;
    void Disc(const CCoverageMask& mask, int radius, const RECT& box, Edge edge);

    const CCoverageMask& Result() const { return m_out; }
    CCoverageMask TakeResult() { return std::move(m_out); }
    // A result no longer needed: its memory is used again for the next disc, which writes every
    // byte itself (a huge glyph's outline is surface-sized, and new memory is filled and faulted in).
    void GiveBack(CCoverageMask&& used);

private:
    struct Run {
        int dy = 0; // row offset
        int x0 = 0; // first column offset
        int x1 = 0; // last column offset, included
        int length() const { return x1 - x0 + 1; }
    };

    // The result's box; its bytes zero, or (clear false) left to the caller to write.
    void Reset(const RECT& box, bool clear = true);
    void GroupOffsets(const POINT* offsets, int n, RowGaps gaps);
    void Dilate(const CCoverageMask& mask);
    void NearestInColumns(const CCoverageMask& mask, int cap, int first, int end);
    void DiscRows(const CCoverageMask& mask, int radius, Edge edge);

    CCoverageMask m_out;
    std::vector<std::vector<std::uint8_t>> m_spare; // memory of results given back
    // The offsets the runs were grouped from: the next glyph of an outline brings the same set.
    std::vector<POINT> m_grouped;
    RowGaps m_groupedGaps = RowGaps::Keep;
    std::vector<Run> m_runs;
    // The window maxima for a band of mask rows: one image per power of two, then one per length
    // several runs share.
    std::vector<std::uint8_t> m_levels;
    // Dilate's plan for one mask: a stream is one window image read at a fixed offset from the
    // output row (a run is one or two of them); where each stream reads for output row 0.
    struct Stream {
        int level;
        int row;
        int col;
    };
    std::vector<Stream> m_streams;
    std::vector<const std::uint8_t*> m_from;
    std::vector<int> m_lengthRuns; // by run length: how many runs, then the level of its own or -1
    std::vector<int> m_ownLengths; // the lengths with a level of their own, after the powers
    std::vector<std::uint8_t> m_rows;   // the disc's work on one row
    // Disc: for each pixel of a strip of rows the rows to its nearest ink in its column, in padded
    // rows, and the row below the strip; one row of ink, of reaches and of squared rows.
    std::unique_ptr<std::uint8_t[]> m_nearest;
    std::vector<std::uint8_t> m_below;
    std::size_t m_nNearestSize = 0;
    std::vector<std::uint8_t> m_inkRow;
    std::vector<std::uint8_t> m_noInk;
    int m_nNearStride = 0;
    int m_nNearPad = 0;
    std::vector<std::uint8_t> m_reach;
    std::vector<std::uint64_t> m_blockFull;    // a bit a block of 32 columns
    std::vector<std::uint64_t> m_blockReached;
    std::vector<std::uint64_t> m_blockSpread;
    std::vector<std::uint64_t> m_blockDiffer;   // rows to the ink not the row below's
    std::vector<std::uint64_t> m_blockSame;     // come out as in the row below
    // A band pixel's nearest column (of 2r + 5), whether another was as near, its ink's cover and
    // its own: what the row below worked out, by column of the work.
    struct Rim {
        std::uint8_t column = 0;
        bool tie = true;
        std::uint8_t cover = 0;
        std::uint8_t value = 0;
    };
    std::vector<Rim> m_rimBelow;
    std::vector<std::uint64_t> m_bandBits;      // the blocks that held band pixels, this row's
    std::vector<std::uint64_t> m_belowBandBits; // and the row below's
    std::vector<std::uint32_t> m_squares;
    std::vector<std::uint32_t> m_columnSquares;
    std::vector<int> m_rimIndex;            // by columns and rows to the ink: where in m_rimCover
    std::vector<std::uint16_t> m_rimCover;  // a rim pixel's cover by the ink's, 256 for each offset
    RECT m_work{};                // the distances' rectangle: the box and the ink within reach
    int m_nEdgeRadius = 0;
    std::vector<std::uint8_t> m_band;
};
