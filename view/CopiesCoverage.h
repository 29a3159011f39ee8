// The coverage of one mask drawn at many positions, combined as successive blends of one colour
// combine (1 − Π(1 − a_i)): the picture of an outline made of copies of a piece, without
// touching the pixels once per copy. It draws nothing itself.
//
// Copies are grouped by row offset; within a group, consecutive column offsets with the same
// repeat count form a run, and a run is summed in one pass over running sums of
// −log(1 − a) along each mask row, limited to the row's ink. A thick filled outline of
// thousands of copies thus costs a few passes per row offset.
#pragma once

#include "CoverageMask.h"
#include "WinTypes.h"

#include <cstdint>
#include <vector>

class CCopiesCoverage {
public:
    // The mask's origin goes to each position; the result is limited to [0, clipWidth) ×
    // [0, clipHeight).
    void Build(const CCoverageMask& mask, const POINT* positions, int n, int clipWidth, int clipHeight);

    int Left() const { return m_nLeft; }
    int Top() const { return m_nTop; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    // Coverage 0 … 65535 of row y (0 … Height() − 1), Width() values.
    const std::uint16_t* Row(int y) const { return &m_coverage[static_cast<std::size_t>(y) * m_nWidth]; }

private:
    struct Run {
        int x0 = 0;       // first column offset
        int x1 = 0;       // last column offset, included
        int repeat = 0;   // copies at each offset of the run
    };
    struct Group {
        int y = 0;        // row offset shared by the group's copies
        std::size_t firstRun = 0;
        std::size_t runCount = 0;
    };

    void GroupPositions(const POINT* positions, int n);
    void BuildRunningSums(const CCoverageMask& mask);

    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<std::uint16_t> m_coverage;

    std::vector<Group> m_groups;
    std::vector<Run> m_runs;
    // Per mask row: running sums of −log(1 − a), padded on both sides by m_nPad copies of the
    // first and last sum so that a run never reads outside them.
    std::vector<std::int64_t> m_logSums;
    std::size_t m_nSumStride = 0;
    int m_nPad = 0;
    std::vector<int> m_inkFirst; // per mask row: first and last column with ink; first > last: none
    std::vector<int> m_inkLast;
    std::vector<std::int64_t> m_rowLog;
};
