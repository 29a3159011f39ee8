#include "CopiesCoverage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::int16_t kNone = std::numeric_limits<std::int16_t>::max();

} // namespace

void CCopiesCoverage::Reset(const RECT& box)
{
    m_out.left = box.left;
    m_out.top = box.top;
    m_out.width = std::max<int>(0, box.right - box.left);
    m_out.height = std::max<int>(0, box.bottom - box.top);
    if (m_out.width == 0 || m_out.height == 0)
        m_out.width = m_out.height = 0;
    m_out.data.assign(static_cast<std::size_t>(m_out.width) * m_out.height, 0);
}

void CCopiesCoverage::GroupOffsets(const POINT* offsets, int n)
{
    std::vector<POINT> sorted(offsets, offsets + n);
    std::sort(sorted.begin(), sorted.end(),
              [](const POINT& a, const POINT& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    m_groups.clear();
    m_runs.clear();
    for (std::size_t i = 0; i < sorted.size();) {
        Group g;
        g.y = sorted[i].y;
        g.firstRun = m_runs.size();
        for (; i < sorted.size() && sorted[i].y == g.y; ++i) {
            const int x = sorted[i].x;
            // Repeats add nothing to a maximum; neighbours extend the run.
            if (m_runs.size() > g.firstRun && m_runs.back().x1 + 1 >= x)
                m_runs.back().x1 = std::max(m_runs.back().x1, x);
            else
                m_runs.push_back(Run{x, x});
        }
        g.runCount = m_runs.size() - g.firstRun;
        m_groups.push_back(g);
    }
}

void CCopiesCoverage::InkRanges(const CCoverageMask& mask)
{
    m_inkFirst.assign(mask.height, mask.width);
    m_inkLast.assign(mask.height, -1);
    for (int y = 0; y < mask.height; ++y) {
        const std::uint8_t* row = &mask.data[static_cast<std::size_t>(y) * mask.width];
        int first = 0;
        while (first < mask.width && row[first] == 0)
            ++first;
        int last = mask.width - 1;
        while (last >= first && row[last] == 0)
            --last;
        m_inkFirst[y] = first;
        m_inkLast[y] = last;
    }
}

// m_window[k] = the largest of row[cStart + k … cStart + k + length − 1] for k < count, 0 outside
// the row: blocks of `length` with running maxima from both ends, two reads per window.
void CCopiesCoverage::RowWindowMax(const std::uint8_t* row, int width, int cStart, int count, int length)
{
    const int span = count + length - 1;
    m_padded.assign(span, 0);
    const int from = std::max(0, cStart);
    const int to = std::min(width, cStart + span);
    if (from < to)
        std::copy(row + from, row + to, m_padded.begin() + (from - cStart));
    m_prefix.resize(span);
    m_suffix.resize(span);
    for (int k = 0; k < span; ++k)
        m_prefix[k] = (k % length == 0) ? m_padded[k] : std::max(m_prefix[k - 1], m_padded[k]);
    for (int k = span - 1; k >= 0; --k)
        m_suffix[k] = (k % length == length - 1 || k == span - 1) ? m_padded[k] : std::max(m_suffix[k + 1], m_padded[k]);
    m_window.resize(count);
    for (int k = 0; k < count; ++k)
        m_window[k] = std::max(m_suffix[k], m_prefix[k + length - 1]);
}

void CCopiesCoverage::Copies(const CCoverageMask& mask, const POINT* offsets, int n, const RECT& box)
{
    Reset(box);
    if (mask.Empty() || n <= 0 || !offsets || m_out.Empty())
        return;
    GroupOffsets(offsets, n);
    InkRanges(mask);
    for (int oy = 0; oy < m_out.height; ++oy) {
        const int y = m_out.top + oy;
        std::uint8_t* out = &m_out.data[static_cast<std::size_t>(oy) * m_out.width];
        for (const Group& g : m_groups) {
            const int r = y - g.y - mask.top;
            if (r < 0 || r >= mask.height || m_inkFirst[r] > m_inkLast[r])
                continue;
            const std::uint8_t* row = &mask.data[static_cast<std::size_t>(r) * mask.width];
            for (std::size_t k = g.firstRun; k < g.firstRun + g.runCount; ++k) {
                const Run& run = m_runs[k];
                // Output column X takes mask columns X − x1 − left … X − x0 − left; only those
                // whose window reaches ink matter.
                const int xa = std::max<int>(m_out.left, m_inkFirst[r] + run.x0 + mask.left);
                const int xb = std::min<int>(m_out.left + m_out.width, m_inkLast[r] + run.x1 + mask.left + 1);
                if (xa >= xb)
                    continue;
                std::uint8_t* o = out + (xa - m_out.left);
                const int count = xb - xa;
                if (run.x0 == run.x1) {
                    const std::uint8_t* src = row + (xa - run.x0 - mask.left);
                    for (int i = 0; i < count; ++i)
                        o[i] = std::max(o[i], src[i]);
                } else {
                    RowWindowMax(row, mask.width, xa - run.x1 - mask.left, count, run.x1 - run.x0 + 1);
                    for (int i = 0; i < count; ++i)
                        o[i] = std::max(o[i], m_window[i]);
                }
            }
        }
    }
}

void CCopiesCoverage::GrowByDisc(const CCoverageMask& mask, int r, bool hard, const RECT& box)
{
    Reset(box);
    if (mask.Empty() || r < 1 || m_out.Empty())
        return;
    const int W = m_out.width;
    const int H = m_out.height;
    const int cap = r + 3; // a pixel further than r + 2 from the ink gets nothing
    const std::uint8_t seedMin = hard ? 128 : 1;
    auto coverAt = [&mask, this](int x, int y) -> std::uint8_t {
        const int mx = m_out.left + x - mask.left;
        const int my = m_out.top + y - mask.top;
        if (mx < 0 || my < 0 || mx >= mask.width || my >= mask.height)
            return 0;
        return mask.data[static_cast<std::size_t>(my) * mask.width + mx];
    };

    // Columns: the signed row distance to the nearest seed of the same column, both ways.
    m_dy.resize(static_cast<std::size_t>(W) * H); // every value is written below
    std::vector<std::int16_t> run(W, kNone);
    for (int y = 0; y < H; ++y) {
        std::int16_t* dy = &m_dy[static_cast<std::size_t>(y) * W];
        for (int x = 0; x < W; ++x) {
            run[x] = coverAt(x, y) >= seedMin ? 0 : (run[x] < cap ? static_cast<std::int16_t>(run[x] + 1) : kNone);
            dy[x] = run[x] == kNone ? kNone : static_cast<std::int16_t>(-run[x]);
        }
    }
    std::fill(run.begin(), run.end(), kNone);
    for (int y = H - 1; y >= 0; --y) {
        std::int16_t* dy = &m_dy[static_cast<std::size_t>(y) * W];
        for (int x = 0; x < W; ++x) {
            run[x] = dy[x] == 0 ? 0 : (run[x] < cap ? static_cast<std::int16_t>(run[x] + 1) : kNone);
            if (run[x] != kNone && (dy[x] == kNone || run[x] < -dy[x]))
                dy[x] = run[x];
        }
    }

    // The edge is a ramp a little wider than a pixel, as soft as a rasterised outline's edge
    // on curves and diagonals.
    constexpr float kRamp = 1.25f;
    const float inner = r + 0.5f - kRamp / 2; // the mask's edge lies within half a pixel of 0.5
    const int near = inner <= 1 ? 0 : static_cast<int>((inner - 1) * (inner - 1)); // fully covered
    const int far = static_cast<int>(std::ceil((r + 1 + kRamp / 2) * (r + 1 + kRamp / 2))); // nothing
    const int hardLimit = r * r + r;       // the copies' edge, between r and r + 1/2
    m_root.resize(static_cast<std::size_t>(far) + 1);
    for (int d2 = 0; d2 <= far; ++d2)
        m_root[d2] = std::sqrt(static_cast<float>(d2));

    // Rows: the nearest seed among the columns' nearest, by the lower envelope of the parabolas
    // (x − i)² + dy(i)². A seed flanked by seeds in its row is nearest only to itself.
    m_sites.resize(W);
    m_bounds.resize(W + 1);
    for (int y = 0; y < H; ++y) {
        const std::int16_t* dy = &m_dy[static_cast<std::size_t>(y) * W];
        std::uint8_t* out = &m_out.data[static_cast<std::size_t>(y) * W];
        auto f = [dy](int i) { return static_cast<double>(dy[i]) * dy[i] + static_cast<double>(i) * i; };
        int k = -1;
        for (int i = 0; i < W; ++i) {
            if (dy[i] == kNone)
                continue;
            if (dy[i] == 0 && i > 0 && i + 1 < W && dy[i - 1] == 0 && dy[i + 1] == 0)
                continue;
            const double fi = f(i);
            double s = 0;
            while (k >= 0) {
                const int v = m_sites[k];
                s = (fi - f(v)) / (2.0 * (i - v));
                if (s > m_bounds[k])
                    break;
                --k;
            }
            ++k;
            m_sites[k] = i;
            m_bounds[k] = k == 0 ? -std::numeric_limits<double>::infinity() : s;
        }
        if (k < 0)
            continue;
        const int count = k + 1;
        m_bounds[count] = std::numeric_limits<double>::infinity();
        int j = 0;
        for (int x = 0; x < W; ++x) {
            int i;
            int d2;
            if (dy[x] == 0) {
                i = x;
                d2 = 0;
            } else {
                while (m_bounds[j + 1] < x)
                    ++j;
                i = m_sites[j];
                const int dx = x - i;
                d2 = dx * dx + dy[i] * dy[i];
            }
            if (hard) {
                out[x] = d2 <= hardLimit ? 255 : 0;
            } else if (d2 <= near) {
                out[x] = 255;
            } else if (d2 < far) {
                // The mask's edge lies inside the nearest inked pixel by its cover; the grown edge
                // lies r beyond it.
                const float edge = static_cast<float>(r) + coverAt(i, y + dy[i]) / 255.0f - 0.5f;
                const float c = (edge - m_root[d2]) / kRamp + 0.5f;
                out[x] = c <= 0 ? 0 : (c >= 1 ? 255 : static_cast<std::uint8_t>(c * 255.0f + 0.5f));
            }
        }
    }
}
