/*
 * Turns the product of (1 − a) over overlapping copies into a sum of logarithms, so a row of
 * adjacent copies costs one subtraction per output pixel. Build clips the covered area, has
 * GroupPositions sort the copies into runs and BuildRunningSums prepare prefix sums of each mask
 * row, then adds up one output row at a time and converts it back to coverage. The runs must exist
 * before the sums, whose padding depends on the longest run. Both helpers leave their results in
 * members that Build then reads.
 */
#include "CopiesCoverage.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kLogScale = 1048576.0; // fixed point of the summed logarithms
// Full coverage has an infinite logarithm; this stands for it. Finite ones are below 6 × 2^20
// per copy, so only some 180 000 copies of one pixel could reach it, while 2^23 copies of full
// coverage still fit in the sum.
constexpr std::int64_t kFull = std::int64_t{1} << 40;

// −log(1 − a/255) in fixed point.
const std::array<std::int64_t, 256>& LogTable()
{
    static const std::array<std::int64_t, 256> table = [] {
        std::array<std::int64_t, 256> t{};
        // Entry 0 stays 0, so uncovered pixels add nothing; 255 is left out because the logarithm
        // of zero is infinite and llround has no result for it.
        for (int a = 1; a < 255; ++a)
            t[a] = std::llround(-std::log1p(-a / 255.0) * kLogScale);
        t[255] = kFull;
        return t;
    }();
    return table;
}

} // namespace

// Duplicates become a repeat count, and neighbouring columns join only when their counts match. In
// one row, offsets 3, 4, 4, 5, 6 give the runs 3–3 once, 4–4 twice and 5–6 once. Sorting is
// harmless because the sum does not depend on the order of the copies.
void CCopiesCoverage::GroupPositions(const POINT* positions, int n)
{
    std::vector<POINT> sorted(positions, positions + n);
    std::sort(sorted.begin(), sorted.end(),
              [](const POINT& a, const POINT& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    m_groups.clear();
    m_runs.clear();
    for (std::size_t i = 0; i < sorted.size();) {
        Group g;
        g.y = sorted[i].y;
        g.firstRun = m_runs.size();
        while (i < sorted.size() && sorted[i].y == g.y) {
            const int x = sorted[i].x;
            int repeat = 0;
            while (i < sorted.size() && sorted[i].y == g.y && sorted[i].x == x) {
                ++repeat;
                ++i;
            }
            // The size test keeps a group's first run from being joined to the last run of the
            // group before it.
            if (m_runs.size() > g.firstRun && m_runs.back().x1 + 1 == x && m_runs.back().repeat == repeat)
                m_runs.back().x1 = x;
            else
                m_runs.push_back(Run{x, x, repeat});
        }
        g.runCount = m_runs.size() - g.firstRun;
        m_groups.push_back(g);
    }
}

void CCopiesCoverage::BuildRunningSums(const CCoverageMask& mask)
{
    const auto& logOf = LogTable();
    int longestRun = 1;
    for (const Run& run : m_runs)
        longestRun = std::max(longestRun, run.x1 - run.x0 + 1);
    // Reads start at most longestRun − 1 entries before the first sum and end as far past the
    // last, so this padding holds both.
    m_nPad = longestRun + 1;
    m_nSumStride = static_cast<std::size_t>(mask.width) + 1 + 2 * m_nPad;
    m_logSums.assign(m_nSumStride * mask.height, 0);
    // Width and −1 mark a row without ink, as first is then greater than last.
    m_inkFirst.assign(mask.height, mask.width);
    m_inkLast.assign(mask.height, -1);
    for (int y = 0; y < mask.height; ++y) {
        std::int64_t* sums = &m_logSums[y * m_nSumStride];
        const std::uint8_t* row = &mask.data[static_cast<std::size_t>(y) * mask.width];
        // sums[m_nPad + j] is the sum of the first j columns.
        std::int64_t total = 0;
        for (int x = 0; x < mask.width; ++x) {
            total += logOf[row[x]];
            sums[m_nPad + x + 1] = total;
            if (row[x]) {
                m_inkFirst[y] = std::min(m_inkFirst[y], x);
                m_inkLast[y] = x;
            }
        }
        // The left padding is already right: assign set it to 0, the sum of no columns.
        std::fill(sums + m_nPad + mask.width + 1, sums + m_nSumStride, total);
    }
}

void CCopiesCoverage::Build(const CCoverageMask& mask, const POINT* positions, int n, int clipWidth,
                            int clipHeight)
{
    // An early return leaves an empty result, with no rows to read.
    m_nLeft = m_nTop = m_nWidth = m_nHeight = 0;
    if (mask.Empty() || n <= 0 || !positions)
        return;

    int minX = positions[0].x, maxX = positions[0].x, minY = positions[0].y, maxY = positions[0].y;
    for (int i = 1; i < n; ++i) {
        minX = std::min<int>(minX, positions[i].x);
        maxX = std::max<int>(maxX, positions[i].x);
        minY = std::min<int>(minY, positions[i].y);
        maxY = std::max<int>(maxY, positions[i].y);
    }
    const int left = std::max(minX + mask.left, 0);
    const int top = std::max(minY + mask.top, 0);
    const int right = std::min(maxX + mask.left + mask.width, clipWidth);
    const int bottom = std::min(maxY + mask.top + mask.height, clipHeight);
    if (left >= right || top >= bottom)
        return;
    m_nLeft = left;
    m_nTop = top;
    m_nWidth = right - left;
    m_nHeight = bottom - top;
    m_coverage.assign(static_cast<std::size_t>(m_nWidth) * m_nHeight, 0);

    GroupPositions(positions, n);
    BuildRunningSums(mask);

    m_rowLog.resize(m_nWidth);
    for (int oy = 0; oy < m_nHeight; ++oy) {
        const int y = top + oy;
        std::fill(m_rowLog.begin(), m_rowLog.end(), 0);
        bool any = false;
        // Groups are sorted by row offset: those whose mask covers this row are one stretch.
        const auto first = std::lower_bound(m_groups.begin(), m_groups.end(), y - mask.top - mask.height + 1,
                                            [](const Group& g, int v) { return g.y < v; });
        for (auto g = first; g != m_groups.end() && g->y <= y - mask.top; ++g) {
            // The search and the loop bound keep r within 0 … height − 1: with mask.top 0, height
            // 5 and y 10, the groups 6 … 10 give r 4 … 0.
            const int r = y - g->y - mask.top;
            if (m_inkFirst[r] > m_inkLast[r])
                continue;
            any = true;
            const std::int64_t* sums = &m_logSums[r * m_nSumStride] + m_nPad;
            for (std::size_t k = g->firstRun; k < g->firstRun + g->runCount; ++k) {
                const Run& run = m_runs[k];
                // Output column X takes mask columns a − x1 … a − x0, a = X − mask.left; only
                // columns with ink matter, and the padded sums are flat outside them.
                const int xa = std::max(run.x0 + mask.left + m_inkFirst[r], left);
                const int xb = std::min(run.x1 + mask.left + m_inkLast[r] + 1, right);
                if (xa >= xb)
                    continue;
                // The difference of two sums is the total of the columns between them. For run
                // 3–5, mask.left 0 and X 6, mask columns 1 … 3 count: sums[4] − sums[1]. Integers
                // make a full pixel cancel exactly once it is outside that range.
                const std::int64_t* upper = sums + (xa - mask.left - run.x0 + 1);
                const std::int64_t* lower = sums + (xa - mask.left - run.x1);
                std::int64_t* out = &m_rowLog[xa - left];
                const int count = xb - xa;
                if (run.repeat == 1) {
                    for (int i = 0; i < count; ++i)
                        out[i] += upper[i] - lower[i];
                } else {
                    for (int i = 0; i < count; ++i)
                        out[i] += run.repeat * (upper[i] - lower[i]);
                }
            }
        }
        if (!any)
            continue;
        std::uint16_t* out = &m_coverage[static_cast<std::size_t>(oy) * m_nWidth];
        for (int i = 0; i < m_nWidth; ++i) {
            const std::int64_t s = m_rowLog[i];
            // One fully covered copy is enough to reach kFull. Otherwise two copies of a = 51
            // (0.2) give 1 − 0.8² = 0.36, stored as 23593.
            if (s >= kFull)
                out[i] = 65535;
            else if (s != 0)
                out[i] = static_cast<std::uint16_t>(std::lround(-std::expm1(-static_cast<double>(s) / kLogScale) * 65535.0));
        }
    }
}
