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

// out[i] = max(out[i], each stream's byte i) for i < n rounded up to whole blocks. The streams'
// pointers stay in registers for a fixed count.
template <int N>
__attribute__((always_inline)) inline void MaxOfStreamsN(const std::uint8_t* const* from, std::uint8_t* out, int n)
{
    const std::uint8_t* p[N];
    for (int k = 0; k < N; ++k)
        p[k] = from[k];
    for (int i = 0; i < n; i += kBlock) {
        Bytes32 acc, v;
        std::memcpy(&acc, out + i, sizeof acc);
        for (int k = 0; k < N; ++k) {
            std::memcpy(&v, p[k] + i, sizeof v);
            acc = acc > v ? acc : v;
        }
        std::memcpy(out + i, &acc, sizeof acc);
    }
}

// Up to kChunk streams.
__attribute__((always_inline)) inline void MaxOfStreams(int count, const std::uint8_t* const* from, std::uint8_t* out,
                                                        int n)
{
    switch (count) {
    case 1: MaxOfStreamsN<1>(from, out, n); break;
    case 2: MaxOfStreamsN<2>(from, out, n); break;
    case 3: MaxOfStreamsN<3>(from, out, n); break;
    case 4: MaxOfStreamsN<4>(from, out, n); break;
    case 5: MaxOfStreamsN<5>(from, out, n); break;
    case 6: MaxOfStreamsN<6>(from, out, n); break;
    case 7: MaxOfStreamsN<7>(from, out, n); break;
    default: MaxOfStreamsN<8>(from, out, n); break;
    }
}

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
    std::uint8_t* const result = m_out.data.data();
    // Only the mask columns and rows some copy brings into the box are read.
    const int cLo = std::max(0, bx0 - maxX1 - mask.left);
    const int cHi = std::min(mask.width, bx0 + bw - minX0 - mask.left);
    const int rLo = std::max(0, by0 - maxDy - mask.top);
    const int rHi = std::min(mask.height, by0 + bh - minDy - mask.top);
    if (cLo >= cHi || rLo >= rHi) {
        std::memset(result, 0, m_out.data.size());
        return;
    }
    const int cw = cHi - cLo;
    const int rh = rHi - rLo;

    // The window maxima of every power of two up to the longest run are kept for whole rows, and
    // the output is worked in the same stride, with zeros between the rows: so a run's copy over
    // all its output rows is one read at a fixed offset from the output. Output (x, y) takes the
    // window of length L ending at local column x + col of local row y + row. A length that is no
    // power of two is two windows of the largest power p below it, L - p apart: two streams.
    m_streams.clear();
    int stride = bw;
    int levels = 1;
    for (const Run& run : m_runs) {
        const int length = run.length();
        const int row = by0 - run.dy - mask.top - rLo;
        const int col = bx0 - run.x0 - mask.left - cLo;
        // Output rows whose source row is in the mask, and columns whose window holds ink.
        const int lo = std::max(0, -row);
        const int hi = std::min(bh, rh - row);
        if (lo >= hi || std::max(0, -col) >= std::min(bw, cw + length - 1 - col))
            continue;
        const int p = HighestPowerOfTwoAtMost(length);
        const int level = Log2(p);
        levels = std::max(levels, level + 1);
        // A window may run into the zeros between rows but never reach the next row's ink, and a
        // read for a column of the box stays within its own row.
        stride = std::max({stride, cw + length - 1, col + bw, cw + length - 1 - col});
        m_streams.push_back({level, row, col, lo, hi});
        if (p != length)
            m_streams.push_back({level, row, col - (length - p), lo, hi});
    }
    if (m_streams.empty()) {
        std::memset(result, 0, m_out.data.size());
        return;
    }
    stride = (stride + kBlock - 1) / kBlock * kBlock;

    // Streams of nearby rows in chunks of up to kChunk, each chunk one pass over the output rows
    // any of its streams reaches; a stream read beyond its own rows reads the zero rows padded
    // above and below the mask's.
    std::stable_sort(m_streams.begin(), m_streams.end(),
                     [](const Stream& a, const Stream& b) { return a.row < b.row; });
    constexpr int kMostRowsApart = 16;
    m_chunks.clear();
    int pad = 0;
    for (std::size_t i = 0; i < m_streams.size();) {
        Chunk chunk{i, i, m_streams[i].lo, m_streams[i].hi};
        while (chunk.end < m_streams.size() && chunk.end - chunk.begin < kChunk &&
               m_streams[chunk.end].row - m_streams[i].row <= kMostRowsApart) {
            chunk.lo = std::min(chunk.lo, m_streams[chunk.end].lo);
            chunk.hi = std::max(chunk.hi, m_streams[chunk.end].hi);
            ++chunk.end;
        }
        for (std::size_t k = chunk.begin; k < chunk.end; ++k)
            pad = std::max({pad, m_streams[k].lo - chunk.lo, chunk.hi - m_streams[k].hi});
        m_chunks.push_back(chunk);
        i = chunk.end;
    }
    // One zero row more each side: a read left of a row's first column lands in the row above,
    // one right of its last stride in the row below.
    ++pad;

    // Output rows in bands, so that the levels of a huge mask are never held whole; the rows a
    // band's copies read are made again for the next band.
    constexpr int kBandBytes = 1 << 16;
    int first = bh, last = 0;
    for (const Chunk& chunk : m_chunks) {
        first = std::min(first, chunk.lo);
        last = std::max(last, chunk.hi);
    }
    const int minRow = m_streams.front().row, maxRow = m_streams.back().row;
    const int bandRows = std::max(kMostRowsApart, kBandBytes / stride);
    const std::size_t padBytes = static_cast<std::size_t>(pad) * stride;
    const std::size_t levelSize =
        static_cast<std::size_t>(std::min(rh, bandRows + maxRow - minRow)) * stride + 2 * padBytes + kBlock;
    if (m_levels.size() < levelSize * levels)
        m_levels.resize(levelSize * levels);
    m_rows.resize(static_cast<std::size_t>(bh) * stride);
    std::memset(m_rows.data(), 0, m_rows.size());

    for (int y0 = first; y0 < last; y0 += bandRows) {
        const int y1 = std::min(last, y0 + bandRows);
        const int r0 = std::max(0, y0 + minRow);
        const int r1 = std::min(rh, y1 - 1 + maxRow + 1);
        if (r0 >= r1)
            continue;
        const std::size_t rowBytes = static_cast<std::size_t>(r1 - r0) * stride;
        auto level = [&](int k) { return &m_levels[levelSize * k + padBytes]; };
        // Level 0 is the mask's rows with zeros around them; level k + 1 the maxima of two level-k
        // windows p apart, made over the rows only (the zeros around them stay zero).
        std::uint8_t* base = level(0);
        std::memset(base - padBytes, 0, rowBytes + 2 * padBytes + kBlock);
        for (int r = r0; r < r1; ++r)
            std::memcpy(base + static_cast<std::size_t>(r - r0) * stride,
                        &mask.data[static_cast<std::size_t>(rLo + r) * mask.width + cLo], static_cast<std::size_t>(cw));
        for (int k = 1, p = 1; k < levels; ++k, p *= 2) {
            std::uint8_t* to = level(k);
            const std::uint8_t* from = level(k - 1);
            std::memset(to - padBytes, 0, padBytes);
            std::memset(to + rowBytes, 0, padBytes + kBlock);
            MaxOf(to, from, from - p, static_cast<int>(rowBytes));
        }
        for (const Chunk& chunk : m_chunks) {
            const int lo = std::max(y0, chunk.lo);
            const int hi = std::min(y1, chunk.hi);
            if (lo >= hi)
                continue;
            const std::uint8_t* from[kChunk];
            for (std::size_t k = chunk.begin; k < chunk.end; ++k) {
                const Stream& s = m_streams[k];
                from[k - chunk.begin] = level(s.level) + static_cast<std::ptrdiff_t>(lo + s.row - r0) * stride + s.col;
            }
            MaxOfStreams(static_cast<int>(chunk.end - chunk.begin), from, &m_rows[static_cast<std::size_t>(lo) * stride],
                         (hi - lo) * stride);
        }
    }
    for (int y = 0; y < bh; ++y)
        std::memcpy(result + static_cast<std::size_t>(y) * bw, &m_rows[static_cast<std::size_t>(y) * stride],
                    static_cast<std::size_t>(bw));
}

// After Dilate: a function made in several versions must be defined before it is called.
void CCopiesCoverage::Copies(const CCoverageMask& mask, const POINT* offsets, int n, const RECT& box, RowGaps gaps)
{
    // Dilate writes every byte of the result itself.
    const bool nothing = mask.Empty() || n <= 0 || !offsets;
    Reset(box, nothing);
    if (nothing || m_out.Empty())
        return;
    GroupOffsets(offsets, n, gaps);
    Dilate(mask);
}
