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

// One stretch of an output row, up to eight blocks: each byte the largest of the streams' bytes
// at it. Blocks lie one after another but for the last, which lies lastAt from the first. The
// blocks stay in registers while the streams are read.
template <int B>
__attribute__((always_inline)) inline void MaxRowBlocksN(const std::uint8_t* const* from, int count, std::ptrdiff_t at,
                                                         int lastAt, std::uint8_t* out)
{
    Bytes32 acc[B] = {};
    Bytes32 v;
    auto take = [&](const std::uint8_t* p) {
        for (int j = 0; j < B - 1; ++j) {
            std::memcpy(&v, p + j * kBlock, sizeof v);
            acc[j] = acc[j] > v ? acc[j] : v;
        }
        std::memcpy(&v, p + lastAt, sizeof v);
        acc[B - 1] = acc[B - 1] > v ? acc[B - 1] : v;
    };
    for (int s = 0; s < count; ++s)
        take(from[s] + at);
    for (int j = 0; j < B - 1; ++j)
        std::memcpy(out + j * kBlock, &acc[j], sizeof acc[j]);
    std::memcpy(out + lastAt, &acc[B - 1], sizeof acc[B - 1]);
}

__attribute__((always_inline)) inline void MaxRowBlocks(int blocks, const std::uint8_t* const* from, int count,
                                                        std::ptrdiff_t at, int lastAt, std::uint8_t* out)
{
    switch (blocks) {
    case 1: MaxRowBlocksN<1>(from, count, at, lastAt, out); break;
    case 2: MaxRowBlocksN<2>(from, count, at, lastAt, out); break;
    case 3: MaxRowBlocksN<3>(from, count, at, lastAt, out); break;
    case 4: MaxRowBlocksN<4>(from, count, at, lastAt, out); break;
    case 5: MaxRowBlocksN<5>(from, count, at, lastAt, out); break;
    case 6: MaxRowBlocksN<6>(from, count, at, lastAt, out); break;
    case 7: MaxRowBlocksN<7>(from, count, at, lastAt, out); break;
    default: MaxRowBlocksN<8>(from, count, at, lastAt, out); break;
    }
}

// to[i] = from[i] for exactly i < n, in whole blocks where it is one block or more.
inline void CopyBytes(std::uint8_t* __restrict to, const std::uint8_t* __restrict from, int n)
{
    if (n < kBlock) {
        std::memcpy(to, from, static_cast<std::size_t>(n));
        return;
    }
    Bytes32 v;
    for (int i = 0; i + kBlock < n; i += kBlock) {
        std::memcpy(&v, from + i, sizeof v);
        std::memcpy(to + i, &v, sizeof v);
    }
    std::memcpy(&v, from + n - kBlock, sizeof v);
    std::memcpy(to + n - kBlock, &v, sizeof v);
}

// For n >= 1; without a loop, whose trip count the branch predictor cannot learn.
int Log2(int n) { return 31 - __builtin_clz(static_cast<unsigned>(n)); }

int HighestPowerOfTwoAtMost(int n) { return 1 << Log2(n); }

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

    // The window maxima of every power of two up to the longest run are kept for whole rows in
    // one stride, with zeros between the rows: so a run's copy is a read at a fixed offset from
    // the output row, output (x, y) taking the window of length L ending at local column x + col
    // of local row y + row. A length that is no power of two is two windows of the largest power
    // p below it, L - p apart (two streams), or, where several runs share it, a window of its own
    // made from those two (one pass over the mask rows for a read less per run and output pixel).
    constexpr int kRunsForOwnLevel = 3;
    int stride = std::max(bw, kBlock);
    int powers = 1;
    m_lengthRuns.clear();
    m_streams.clear();
    for (const Run& run : m_runs) {
        const int length = run.length();
        const int row = by0 - run.dy - mask.top - rLo;
        const int col = bx0 - run.x0 - mask.left - cLo;
        // Skipped when no output row has its source row in the mask, or no column a window with ink.
        if (std::max(0, -row) >= std::min(bh, rh - row) || std::max(0, -col) >= std::min(bw, cw + length - 1 - col))
            continue;
        powers = std::max(powers, Log2(length) + 1);
        // A window may run into the zeros between rows but never reach the next row's ink, and a
        // read for a column of the box (or of its one block, if narrower) stays within its row.
        stride = std::max({stride, cw + length - 1, col + std::max(bw, kBlock), cw + length - 1 - col});
        m_streams.push_back({length, row, col});
        if (static_cast<int>(m_lengthRuns.size()) <= length)
            m_lengthRuns.resize(static_cast<std::size_t>(length) + 1, 0);
        ++m_lengthRuns[static_cast<std::size_t>(length)];
    }
    if (m_streams.empty()) {
        std::memset(result, 0, m_out.data.size());
        return;
    }
    // Levels: the powers of two, then the lengths of their own. A stream's level is its run's
    // length until here.
    m_ownLengths.clear();
    for (std::size_t length = 0; length < m_lengthRuns.size(); ++length)
        if (m_lengthRuns[length] >= kRunsForOwnLevel && HighestPowerOfTwoAtMost(static_cast<int>(length)) != static_cast<int>(length)) {
            m_lengthRuns[length] = powers + static_cast<int>(m_ownLengths.size());
            m_ownLengths.push_back(static_cast<int>(length));
        } else {
            m_lengthRuns[length] = -1;
        }
    const int levels = powers + static_cast<int>(m_ownLengths.size());
    m_streams.reserve(2 * m_streams.size());
    for (std::size_t i = 0, n = m_streams.size(); i < n; ++i) {
        Stream& stream = m_streams[i];
        const int length = stream.level;
        const int p = HighestPowerOfTwoAtMost(length);
        if (m_lengthRuns[static_cast<std::size_t>(length)] >= 0) {
            stream.level = m_lengthRuns[static_cast<std::size_t>(length)];
        } else {
            stream.level = Log2(p);
            if (p != length)
                m_streams.push_back({stream.level, stream.row, stream.col - (length - p)});
        }
    }
    stride = (stride + kBlock - 1) / kBlock * kBlock;
    // By source row, so that the streams with a source row in the mask for an output row are
    // one stretch of them.
    std::sort(m_streams.begin(), m_streams.end(), [](const Stream& a, const Stream& b) { return a.row < b.row; });
    const int minRow = m_streams.front().row, maxRow = m_streams.back().row;
    // The first stream whose source row is at least row: found once, then walked back one
    // output row at a time.
    auto firstFrom = [this](int row) {
        return static_cast<int>(std::lower_bound(m_streams.begin(), m_streams.end(), row,
                                                 [](const Stream& s, int r) { return s.row < r; }) -
                                m_streams.begin());
    };
    auto walkBack = [this](int& i, int row) {
        while (i > 0 && m_streams[static_cast<std::size_t>(i) - 1].row >= row)
            --i;
    };
    const int first = std::max(0, -maxRow);
    const int last = std::min(bh, rh - minRow);
    std::memset(result, 0, static_cast<std::size_t>(first) * bw);
    std::memset(result + static_cast<std::size_t>(last) * bw, 0, static_cast<std::size_t>(bh - last) * bw);

    // Output rows in bands, so that the levels of a huge mask are never held whole; the rows a
    // band's copies read are made again for the next band. A zero row above and below: a read
    // left of a row's first column lands in the row above, one right of its stride in the next.
    constexpr int kBandBytes = 1 << 16;
    const int bandRows = std::max(16, kBandBytes / stride);
    const std::size_t levelSize = static_cast<std::size_t>(std::min(rh, bandRows + maxRow - minRow) + 2) * stride + kBlock;
    if (m_levels.size() < levelSize * levels)
        m_levels.resize(levelSize * levels);
    m_from.resize(m_streams.size());
    for (int y0 = first; y0 < last; y0 += bandRows) {
        const int y1 = std::min(last, y0 + bandRows);
        const int r0 = std::max(0, y0 + minRow);
        const int r1 = std::min(rh, y1 - 1 + maxRow + 1);
        const std::size_t rowBytes = static_cast<std::size_t>(r1 - r0) * stride;
        auto level = [&](int k) { return &m_levels[levelSize * k + stride]; };
        // Level 0 is the mask's rows with zeros around them; level k + 1 the maxima of two level-k
        // windows p apart, made over the rows only (the zeros around them stay zero); a length of
        // its own from the largest power below it.
        std::uint8_t* base = level(0);
        std::memset(base - stride, 0, rowBytes + stride + stride + kBlock);
        for (int r = r0; r < r1; ++r)
            CopyBytes(base + static_cast<std::size_t>(r - r0) * stride,
                      &mask.data[static_cast<std::size_t>(rLo + r) * mask.width + cLo], cw);
        for (int k = 1; k < levels; ++k) {
            const int length = k < powers ? 1 << k : m_ownLengths[static_cast<std::size_t>(k - powers)];
            const int p = HighestPowerOfTwoAtMost(length - 1);
            std::uint8_t* to = level(k);
            const std::uint8_t* from = level(Log2(p));
            std::memset(to - stride, 0, stride);
            std::memset(to + rowBytes, 0, stride + kBlock);
            MaxOf(to, from, from - (length - p), static_cast<int>(rowBytes));
        }
        for (std::size_t i = 0; i < m_streams.size(); ++i) {
            const Stream& s = m_streams[i];
            m_from[i] = level(s.level) + static_cast<std::ptrdiff_t>(s.row - r0) * stride + s.col;
        }
        // The streams whose source row for an output row lies in the mask.
        int a = firstFrom(-y0);
        int b = firstFrom(rh - y0);
        for (int y = y0; y < y1; ++y) {
            walkBack(a, -y);
            walkBack(b, rh - y);
            std::uint8_t* out = result + static_cast<std::size_t>(y) * bw;
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * stride;
            if (a >= b) {
                std::memset(out, 0, static_cast<std::size_t>(bw));
            } else if (bw < kBlock) {
                std::uint8_t one[kBlock];
                MaxRowBlocks(1, m_from.data() + a, b - a, at, 0, one);
                std::memcpy(out, one, static_cast<std::size_t>(bw));
            } else {
                // Eight blocks at a time; the last block of a row ends at its end, overlapping the
                // one before it.
                for (int x = 0; x < bw; x += 8 * kBlock) {
                    const int blocks = std::min(8, (bw - x + kBlock - 1) / kBlock);
                    const int lastAt = std::min(x + (blocks - 1) * kBlock, bw - kBlock) - x;
                    MaxRowBlocks(blocks, m_from.data() + a, b - a, at + x, lastAt, out + x);
                }
            }
        }
    }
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
