#include "CopiesCoverage.h"

#include <algorithm>
#include <cstring>

namespace {

// The byte loops go in blocks of 32 bytes over lengths rounded up, into buffers padded for it;
// a block of fixed length vectorises whole, without a tail loop.
constexpr int kBlock = 32;

// to[i] = max(a[i], b[i]) for i < n rounded up to whole blocks.
inline void MaxOf(std::uint8_t* __restrict to, const std::uint8_t* a, const std::uint8_t* b, int n)
{
    for (int i = 0; i < n; i += kBlock)
        for (int k = 0; k < kBlock; ++k)
            to[i + k] = std::max(a[i + k], b[i + k]);
}

using Bytes32 = std::uint8_t __attribute__((vector_size(32)));

// to[i] = max(to[i], from[i]) for exactly i < n: the result's rows are not padded. The last
// block may overlap the one before it (a maximum taken twice is the same); it is read first, so
// that no load waits on a store it half overlaps.
inline void MaxInto(std::uint8_t* __restrict to, const std::uint8_t* __restrict from, int n)
{
    if (n < kBlock) {
        for (int i = 0; i < n; ++i)
            to[i] = std::max(to[i], from[i]);
        return;
    }
    Bytes32 last, add, v, w;
    std::memcpy(&last, to + n - kBlock, sizeof last);
    std::memcpy(&add, from + n - kBlock, sizeof add);
    last = last > add ? last : add;
    for (int i = 0; i + kBlock < n; i += kBlock) {
        std::memcpy(&v, to + i, sizeof v);
        std::memcpy(&w, from + i, sizeof w);
        v = v > w ? v : w;
        std::memcpy(to + i, &v, sizeof v);
    }
    std::memcpy(to + n - kBlock, &last, sizeof last);
}

// Whether any byte of the row is set, in vectors rather than byte by byte.
inline bool AnyInk(const std::uint8_t* row, int n)
{
    std::uint8_t any = 0;
    for (int i = 0; i < n; ++i)
        any |= row[i];
    return any != 0;
}

int RoundUp(int n) { return (n + kBlock - 1) / kBlock * kBlock; }

int HighestPowerOfTwoAtMost(int n)
{
    int p = 1;
    while (p * 2 <= n)
        p *= 2;
    return p;
}

int Log2(int p)
{
    int k = 0;
    while ((1 << k) < p)
        ++k;
    return k;
}

} // namespace

void CCopiesCoverage::Reset(const RECT& box, bool clear)
{
    m_out.left = box.left;
    m_out.top = box.top;
    m_out.width = std::max<int>(0, box.right - box.left);
    m_out.height = std::max<int>(0, box.bottom - box.top);
    if (m_out.width == 0 || m_out.height == 0)
        m_out.width = m_out.height = 0;
    const std::size_t size = static_cast<std::size_t>(m_out.width) * m_out.height;
    if (clear) {
        m_out.data.assign(size, 0);
        return;
    }
    // The largest memory given back, if the result has none of its own.
    if (m_out.data.capacity() < size && !m_spare.empty()) {
        m_out.data.swap(m_spare.back());
        m_spare.pop_back();
    }
    m_out.data.resize(size);
}

void CCopiesCoverage::GiveBack(CCoverageMask&& used)
{
    // A few results' memory, none larger than a 4K page's: enough for the outlines of one drawing
    // of huge characters without holding on to more than a drawing needs.
    constexpr std::size_t kMostKept = 2;
    constexpr std::size_t kLargestKept = 3840 * 2160;
    if (used.data.capacity() == 0 || used.data.capacity() > kLargestKept)
        return;
    // Kept smallest first, so that Reset takes the largest from the back.
    auto smaller = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        return a.capacity() < b.capacity();
    };
    if (m_spare.size() == kMostKept) {
        if (m_spare.front().capacity() >= used.data.capacity())
            return;
        m_spare.erase(m_spare.begin());
    }
    m_spare.insert(std::upper_bound(m_spare.begin(), m_spare.end(), used.data, smaller), std::move(used.data));
}

void CCopiesCoverage::GroupOffsets(const POINT* offsets, int n, RowGaps gaps)
{
    // A wide filled outline brings thousands of offsets for every glyph: compared as bytes.
    static_assert(sizeof(POINT) == 2 * sizeof(LONG), "POINT has no padding");
    if (gaps == m_groupedGaps && m_grouped.size() == static_cast<std::size_t>(n) && !m_runs.empty() &&
        std::memcmp(offsets, m_grouped.data(), static_cast<std::size_t>(n) * sizeof(POINT)) == 0)
        return;
    m_grouped.assign(offsets, offsets + n);
    m_groupedGaps = gaps;
    std::vector<POINT> sorted(offsets, offsets + n);
    std::sort(sorted.begin(), sorted.end(),
              [](const POINT& a, const POINT& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    m_runs.clear();
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const int x = sorted[i].x;
        const int y = sorted[i].y;
        // Repeats add nothing to a maximum; neighbours extend the run, and so does anything in
        // the same row when its gaps are filled.
        if (!m_runs.empty() && m_runs.back().dy == y && (gaps == RowGaps::Fill || m_runs.back().x1 + 1 >= x))
            m_runs.back().x1 = std::max(m_runs.back().x1, x);
        else
            m_runs.push_back(Run{y, x, x});
    }
    m_lengths.clear();
    for (const Run& run : m_runs)
        m_lengths.push_back(run.length());
    std::sort(m_lengths.begin(), m_lengths.end());
    m_lengths.erase(std::unique(m_lengths.begin(), m_lengths.end()), m_lengths.end());
}

// The byte maxima take twice the width per instruction where the processor has AVX2.
__attribute__((target_clones("avx2", "default"))) void CCopiesCoverage::Dilate(const CCoverageMask& mask)
{
    int minDy = m_runs.front().dy, maxDy = minDy, minX0 = m_runs.front().x0, maxX1 = m_runs.front().x1;
    for (const Run& run : m_runs) {
        minDy = std::min(minDy, run.dy);
        maxDy = std::max(maxDy, run.dy);
        minX0 = std::min(minX0, run.x0);
        maxX1 = std::max(maxX1, run.x1);
    }
    const int bx0 = m_out.left;
    const int by0 = m_out.top;
    const int bw = m_out.width;
    const int bh = m_out.height;
    // Only the mask columns and rows some copy brings into the box are read.
    const int cLo = std::max(0, bx0 - maxX1 - mask.left);
    const int cHi = std::min(mask.width, bx0 + bw - minX0 - mask.left);
    const int rLo = std::max(0, by0 - maxDy - mask.top);
    const int rHi = std::min(mask.height, by0 + bh - minDy - mask.top);
    if (cLo >= cHi || rLo >= rHi)
        return;
    const int cw = cHi - cLo;

    // One slot per window width: the powers of two up to the longest run, then every other run
    // length. Slot index i holds local column i - pad; a window wholly outside the row is 0, and
    // every write lands on a window that is right or wholly outside (so 0), however far the
    // vectors run past the row.
    const int maxLen = m_lengths.back();
    const int pad = maxLen;
    const int stride = RoundUp(cw + 2 * pad + kBlock);
    const int powers = Log2(HighestPowerOfTwoAtMost(maxLen)) + 1;
    std::vector<int> slotOfLength(static_cast<std::size_t>(maxLen) + 1, -1);
    int slots = powers;
    for (int p = 0; p < powers; ++p)
        slotOfLength[1u << p] = p;
    for (int length : m_lengths)
        if (slotOfLength[length] < 0)
            slotOfLength[length] = slots++;
    m_levels.assign(static_cast<std::size_t>(slots) * stride, 0);
    auto slot = [this, stride, pad](int s) { return &m_levels[static_cast<std::size_t>(s) * stride + pad]; };

    // Each run's place, the same for every mask row: where its windows are read, which output
    // columns they land on, and the output row, less the mask row.
    m_places.clear();
    for (const Run& run : m_runs) {
        // Output column X takes the window starting at mask column X - x1 - left.
        const int xa = std::max(bx0, cLo + run.x0 + mask.left);
        const int xb = std::min(bx0 + bw, cHi + run.x1 + mask.left);
        if (xa < xb)
            m_places.push_back({slot(slotOfLength[run.length()]) + (xa - run.x1 - mask.left - cLo), xa - bx0, xb - xa,
                                mask.top + run.dy - by0});
    }
    // The other lengths: each from two windows of the largest power of two p <= L, L - p apart.
    m_levelPlan.clear();
    for (int length : m_lengths) {
        const int p = HighestPowerOfTwoAtMost(length);
        if (p == length)
            continue;
        const std::uint8_t* base = slot(Log2(p));
        m_levelPlan.push_back({slot(slotOfLength[length]) - (length - 1), base - (length - 1), base - (p - 1), cw + length - 1});
    }
    std::uint8_t* const out = m_out.data.data();

    for (int r = rLo; r < rHi; ++r) {
        const std::uint8_t* row = &mask.data[static_cast<std::size_t>(r) * mask.width + cLo];
        if (!AnyInk(row, cw))
            continue;
        std::memcpy(slot(0), row, static_cast<std::size_t>(cw));
        // Windows of 2p from two windows of p, p apart.
        for (int s = 1, p = 1; s < powers; ++s, p *= 2)
            MaxOf(slot(s) - (2 * p - 1), slot(s - 1) - (2 * p - 1), slot(s - 1) - (p - 1), cw + 2 * p - 1);
        for (const Level& level : m_levelPlan)
            MaxOf(level.to, level.a, level.b, level.n);
        for (const auto& place : m_places) {
            const int oy = r + place.row;
            if (oy >= 0 && oy < bh)
                MaxInto(out + static_cast<std::size_t>(oy) * bw + place.column, place.from, place.width);
        }
    }
}

// After Dilate: a function made in several versions must be defined before it is called.
void CCopiesCoverage::Copies(const CCoverageMask& mask, const POINT* offsets, int n, const RECT& box, RowGaps gaps)
{
    Reset(box);
    if (mask.Empty() || n <= 0 || !offsets || m_out.Empty())
        return;
    GroupOffsets(offsets, n, gaps);
    Dilate(mask);
}
