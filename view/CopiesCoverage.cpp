#include "CopiesCoverage.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kLogScale = 16777216.0; // fixed point of the summed logarithms

// −log(1 − a/255) in fixed point; full coverage is counted apart, its logarithm being infinite.
const std::array<std::int64_t, 256>& LogTable()
{
    static const std::array<std::int64_t, 256> table = [] {
        std::array<std::int64_t, 256> t{};
        for (int a = 1; a < 255; ++a)
            t[a] = std::llround(-std::log1p(-a / 255.0) * kLogScale);
        return t;
    }();
    return table;
}

} // namespace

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
            if (!m_runs.empty() && m_runs.size() > g.firstRun && m_runs.back().x1 + 1 == x &&
                m_runs.back().repeat == repeat)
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
    const std::size_t stride = static_cast<std::size_t>(mask.width) + 1;
    m_logSums.assign(stride * mask.height, 0);
    m_fullSums.assign(stride * mask.height, 0);
    m_rowHasInk.assign(mask.height, false);
    for (int y = 0; y < mask.height; ++y) {
        std::int64_t* ls = &m_logSums[y * stride];
        std::int32_t* fs = &m_fullSums[y * stride];
        const std::uint8_t* row = &mask.data[static_cast<std::size_t>(y) * mask.width];
        for (int x = 0; x < mask.width; ++x) {
            ls[x + 1] = ls[x] + logOf[row[x]];
            fs[x + 1] = fs[x] + (row[x] == 255 ? 1 : 0);
        }
        m_rowHasInk[y] = ls[mask.width] != 0 || fs[mask.width] != 0;
    }
}

void CCopiesCoverage::Build(const CCoverageMask& mask, const POINT* positions, int n, int clipWidth,
                            int clipHeight)
{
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

    const std::size_t stride = static_cast<std::size_t>(mask.width) + 1;
    m_rowLog.resize(m_nWidth);
    m_rowFull.resize(m_nWidth);
    for (int oy = 0; oy < m_nHeight; ++oy) {
        const int y = top + oy;
        std::fill(m_rowLog.begin(), m_rowLog.end(), 0);
        std::fill(m_rowFull.begin(), m_rowFull.end(), 0);
        bool any = false;
        for (const Group& g : m_groups) {
            const int r = y - g.y - mask.top;
            if (r < 0 || r >= mask.height || !m_rowHasInk[r])
                continue;
            any = true;
            const std::int64_t* ls = &m_logSums[r * stride];
            const std::int32_t* fs = &m_fullSums[r * stride];
            for (std::size_t k = g.firstRun; k < g.firstRun + g.runCount; ++k) {
                const Run& run = m_runs[k];
                // Output column X sees mask columns X − x − mask.left for x in the run.
                const int xa = std::max(run.x0 + mask.left, left);
                const int xb = std::min(run.x1 + mask.left + mask.width, right);
                for (int x = xa; x < xb; ++x) {
                    const int lo = std::max(x - run.x1 - mask.left, 0);
                    const int hi = std::min(x - run.x0 - mask.left, mask.width - 1) + 1;
                    m_rowLog[x - left] += run.repeat * (ls[hi] - ls[lo]);
                    m_rowFull[x - left] += fs[hi] - fs[lo];
                }
            }
        }
        if (!any)
            continue;
        std::uint16_t* out = &m_coverage[static_cast<std::size_t>(oy) * m_nWidth];
        for (int i = 0; i < m_nWidth; ++i) {
            if (m_rowFull[i] > 0)
                out[i] = 65535;
            else if (m_rowLog[i] != 0)
                out[i] = static_cast<std::uint16_t>(
                    std::lround(-std::expm1(-static_cast<double>(m_rowLog[i]) / kLogScale) * 65535.0));
        }
    }
}
