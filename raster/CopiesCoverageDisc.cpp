// The copies of a mask at every offset of a disc, from distances. Ink is every pixel with any
// cover. Three passes over the box, none of them longer for a wider disc:
//
//   columns   each pixel learns the rows to the nearest ink in its column, one byte a pixel (a
//             sweep down and one up, all columns side by side, in strips of rows made just
//             before the rows pass takes them, bottom to top, so that they stay in the cache);
//   rows      from those, whether ink lies within r − 1 and within r + √2 (r: the radius): the
//             columns whose ink is v rows off reach w(v) = ⌊√(ρ² − v²)⌋ pixels along the row,
//             and a row's reach is spread by maxima over shifts of 1, 2, 4 …. A row many
//             reaches wide (a huge glyph) is cut in blocks of 32: a block whose own columns all
//             have ink within r − 1 is full, one with no ink in reach of it is empty, and only the
//             stretches around the others are spread;
//   edge      the pixels between the two, a band two or three pixels wide, take the exact
//             nearest ink over the 2r + 5 columns around them, at distance d, and its cover c
//             from the mask (of two inks as near, the more covered, then the leftmost). The
//             ink's edge is taken to run across the line between the two pixel centres; c says
//             where it cuts the ink's square, the outline's edge lies r further out, and the
//             pixel takes the part of its own square that edge covers. Seen along a diagonal a
//             square is √2 wide, so diagonal rims are as soft as an exact rasteriser draws them.
//             That cover depends only on the ink's offset and cover: kept per radius.
#include "CopiesCoverage.h"

#include "OutlineRings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kBlock = 32;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr std::uint16_t kNotYet = 0xFFFF; // a rim cover not worked out yet

int RoundUp(int n) { return (n + kBlock - 1) / kBlock * kBlock; }

int FloorSqrt(int n)
{
    int r = static_cast<int>(std::sqrt(static_cast<double>(n)));
    while (r * r > n)
        --r;
    while ((r + 1) * (r + 1) <= n)
        ++r;
    return r;
}

// Reach along a row, plus one (0: none), of a column whose ink is v rows off, for the disc of
// squared radius rr.
std::uint8_t Reach(int v, int rr) { return v * v <= rr ? static_cast<std::uint8_t>(FloorSqrt(rr - v * v) + 1) : 0; }

using Bytes32 = std::uint8_t __attribute__((vector_size(32)));
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));
using Halves8 = std::uint16_t __attribute__((vector_size(16)));
using Words8 = std::uint32_t __attribute__((vector_size(32)));

// Every lane v. (A scalar operand would be promoted to int first, which an unoptimised build
// refuses as a truncating conversion. Filled in place: the callers are built for AVX2 and this for
// any processor, and a 32-byte vector returned by value would cross that boundary by two ABIs.)
void SetAllLanes(Bytes32& k, std::uint8_t v)
{
    for (int i = 0; i < 32; ++i)
        k[i] = v;
}


// The nearest ink of one pixel of the band among the columns within reach. key: the row's
// squared rows to each column's nearest ink, from the first of those columns, shifted by 8; off:
// each column's (columns² << 8) | index, n of them (a multiple of 8). The smallest sum is the
// nearest ink, the leftmost on a tie: (distance² << 8) | column index. second: the next smallest
// sum, which tells whether another column is as near.
inline std::uint32_t NearestInk(const std::uint32_t* __restrict key, const std::uint32_t* __restrict off, int n,
                                std::uint32_t& second)
{
    Words8 best = ~Words8{};
    Words8 next = ~Words8{};
    for (int i = 0; i < n; i += 8) {
        Words8 k, o;
        std::memcpy(&k, key + i, sizeof k);
        std::memcpy(&o, off + i, sizeof o);
        const Words8 sum = k + o;
        const Words8 beaten = sum > best ? sum : best;
        next = beaten < next ? beaten : next;
        best = sum < best ? sum : best;
    }
    // The two smallest lanes, by halving: of two pairs the smaller best, and as the next the
    // smaller of the two nexts and the larger best.
    auto halve = [&best, &next](const Words8& otherBest, const Words8& otherNext) {
        const Words8 larger = otherBest > best ? otherBest : best;
        next = otherNext < next ? otherNext : next;
        next = larger < next ? larger : next;
        best = otherBest < best ? otherBest : best;
    };
    halve(__builtin_shufflevector(best, best, 4, 5, 6, 7, 0, 1, 2, 3),
          __builtin_shufflevector(next, next, 4, 5, 6, 7, 0, 1, 2, 3));
    halve(__builtin_shufflevector(best, best, 2, 3, 0, 1, 6, 7, 4, 5),
          __builtin_shufflevector(next, next, 2, 3, 0, 1, 6, 7, 4, 5));
    halve(__builtin_shufflevector(best, best, 1, 0, 3, 2, 5, 4, 7, 6),
          __builtin_shufflevector(next, next, 1, 0, 3, 2, 5, 4, 7, 6));
    second = next[0];
    return best[0];
}

// The cover of a pixel whose centre lies u past the point where an edge, seen along its normal
// (a, b) (a² + b² = 1, a >= b >= 0), first touches the pixel's square: 0 before, 1 from a + b on.
inline float SquareCover(float u, float a, float b)
{
    if (u <= 0)
        return 0;
    if (u >= a + b)
        return 1;
    if (u < b)
        return u * u / (2 * a * b);
    if (u <= a)
        return (u - b / 2) / a;
    const float rest = a + b - u;
    return 1 - rest * rest / (2 * a * b);
}

// The inverse: where the edge lies in a pixel of this cover.
inline float SquareReach(float cover, float a, float b)
{
    if (cover * 2 * a <= b)
        return std::sqrt(2 * a * b * cover);
    if (cover <= 1 - b / (2 * a))
        return cover * a + b / 2;
    return a + b - std::sqrt(2 * a * b * (1 - cover));
}

// The cover of a pixel of the rim whose nearest ink, of cover c (0 … 255), lies `across` columns
// and `along` rows off. The ink's edge, taken to run across the line from it to this pixel, lies
// where its cover says within its square; the outline's edge r further out.
std::uint8_t RimCover(int c, int across, int along, int radius)
{
    const double d = std::sqrt(static_cast<double>(across * across + along * along));
    const float a = d > 0 ? static_cast<float>(std::max(across, along) / d) : 1;
    const float b = d > 0 ? static_cast<float>(std::min(across, along) / d) : 0;
    const float cover = static_cast<float>(c) * (1.0f / 255);
    const float u = SquareReach(cover, a, b) + static_cast<float>(radius) - static_cast<float>(d);
    return static_cast<std::uint8_t>(255 * SquareCover(u, a, b) + 0.5f);
}

// to[x] = max(from[x], from[x − k] − k, from[x + k] − k) over n pixels (whole blocks), the
// differences stopping at 0, on two rows at once (the reach within r − 1 and within r + 1).
inline void SpreadTwo(std::uint8_t* __restrict toA, const std::uint8_t* __restrict fromA, std::uint8_t* __restrict toB,
                      const std::uint8_t* __restrict fromB, int n, int k)
{
    using Vector = std::uint8_t __attribute__((vector_size(32)));
    const Vector step = Vector{} + static_cast<std::uint8_t>(k);
    auto one = [&step, k](std::uint8_t* to, const std::uint8_t* from) {
        Vector own, left, right;
        std::memcpy(&own, from, sizeof own);
        std::memcpy(&left, from - k, sizeof left);
        std::memcpy(&right, from + k, sizeof right);
        left -= left < step ? left : step;
        right -= right < step ? right : step;
        const Vector most = left > right ? left : right;
        own = own > most ? own : most;
        std::memcpy(to, &own, sizeof own);
    };
    for (int b = 0; b < n; b += kBlock) {
        one(toA + b, fromA + b);
        one(toB + b, fromB + b);
    }
}

// Spreads rows a and b by shifts of first, 2 first, 4 first … up to 2^shifts − 1, each step
// into the other of two buffers: a and b end on the rows spread.
inline void SpreadRows(std::uint8_t*& a, std::uint8_t*& b, std::uint8_t* aOther, std::uint8_t* bOther, int n, int first,
                       int shifts)
{
    for (int k = first; k < (1 << shifts); k *= 2) {
        SpreadTwo(aOther, a, bOther, b, n, k);
        std::swap(a, aOther);
        std::swap(b, bOther);
    }
}

// The first byte set in [first, last], scanning eight at a time; last + 1 if none.
inline int FirstSet(const std::uint8_t* bytes, int first, int last)
{
    for (; first <= last && (first & 7); ++first)
        if (bytes[first])
            return first;
    for (; first + 7 <= last; first += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + first, sizeof w);
        if (w)
            return first + __builtin_ctzll(w) / 8;
    }
    for (; first <= last; ++first)
        if (bytes[first])
            return first;
    return first;
}

// The last byte set in [first, last], scanning eight at a time; first − 1 if none.
inline int LastSet(const std::uint8_t* bytes, int first, int last)
{
    for (; last >= first && ((last + 1) & 7); --last)
        if (bytes[last])
            return last;
    for (; last - 7 >= first; last -= 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + last - 7, sizeof w);
        if (w)
            return last - __builtin_clzll(w) / 8;
    }
    for (; last >= first; --last)
        if (bytes[last])
            return last;
    return last;
}

// to[x] = table[rows[x]] for x < n (whole blocks), a table of 64 entries in two halves.
inline void LookUp(std::uint8_t* __restrict to, const std::uint8_t* __restrict rows, const Bytes32& low,
                   const Bytes32& high, int n)
{
    for (int x = 0; x < n; x += kBlock) {
        Bytes32 v;
        std::memcpy(&v, rows + x, sizeof v);
#if defined(__clang__)
        // clang has no shuffle by a variable mask: the same selection, lane by lane.
        Bytes32 r;
        for (int j = 0; j < 32; ++j) {
            const int at = v[j] & 63;
            r[j] = at < 32 ? low[at] : high[at - 32];
        }
#else
        const Bytes32 r = __builtin_shuffle(low, high, v);
#endif
        std::memcpy(to + x, &r, sizeof r);
    }
}

// A row's rows to the nearest ink in its column, given the row below's. Both stay at most the
// cap, so one more than the row below's needs no clamping.
inline void SweepUp(std::uint8_t* __restrict rows, const std::uint8_t* __restrict below, int n)
{
    for (int x = 0; x < n; ++x)
        rows[x] = std::min(rows[x], static_cast<std::uint8_t>(below[x] + 1));
}

// (Vectors are passed by reference and never returned: the version built without AVX would
// pass them differently.)
inline void Load32(Bytes32& v, const std::uint8_t* p) { std::memcpy(&v, p, sizeof v); }

inline void Store32(std::uint8_t* p, const Bytes32& v) { std::memcpy(p, &v, sizeof v); }

// The vector's four words or'ed together.
inline std::uint64_t Fold(const Bytes32& v)
{
    const Bytes16 half = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15) |
                         __builtin_shufflevector(v, v, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    std::uint64_t w[2];
    std::memcpy(w, &half, sizeof w);
    return w[0] | w[1];
}

// Whether any byte of the vector is set.
inline bool Any(const Bytes32& v) { return Fold(v) != 0; }

// Whether a and b hold the same n bytes (whole blocks).
inline bool Same(const std::uint8_t* a, const std::uint8_t* b, int n)
{
    Bytes32 differ{};
    for (int x = 0; x < n; x += kBlock) {
        Bytes32 u, v;
        std::memcpy(&u, a + x, sizeof u);
        std::memcpy(&v, b + x, sizeof v);
        differ |= reinterpret_cast<Bytes32>(u != v);
    }
    return !Any(differ);
}

// One block of a row from its reaches: full (0xFF) where the reach within r − 1 is set, on the
// band where only the reach within r + 1 is. Whether any of the band is there.
inline bool MarkBlock(std::uint8_t* row, std::uint8_t* band, const std::uint8_t* in, const std::uint8_t* out)
{
    Bytes32 a, b;
    Load32(a, in);
    Load32(b, out);
    const Bytes32 full = reinterpret_cast<Bytes32>(a != Bytes32{});
    const Bytes32 between = ~full & reinterpret_cast<Bytes32>(b != Bytes32{});
    Store32(row, full);
    Store32(band, between);
    return Any(between);
}

} // namespace

// A function made in several versions must be defined before it is called: these come first.
__attribute__((target_clones("avx2", "default"))) void CCopiesCoverage::NearestInColumns(const CCoverageMask& mask,
                                                                                        int cap, int first, int end)
{
    const RECT& work = m_work;
    // Each pixel's rows to the nearest ink in its column, at most the cap. Only how far: which
    // ink that is and its cover are looked up in the mask for the few pixels of the rim, so the
    // distances take a byte a pixel.
    // Rows first … end − 1 of the work, into the buffer's rows from its first; ink above the first
    // is not seen, so the first rows are right only once the cap is reached.
    const int bw = work.right - work.left;
    const int pad = m_nNearPad;
    const int stride = m_nNearStride;
    const int n = RoundUp(bw);
    const std::uint8_t none = static_cast<std::uint8_t>(cap);
    // Every row is written before it is read. The rows are read in vectors that may run past the
    // last one's end.
    const std::size_t size = static_cast<std::size_t>(stride) * (end - first) + kBlock;
    std::memset(&m_nearest[size - kBlock], none, kBlock);
    m_inkRow.resize(static_cast<std::size_t>(n));
    m_noInk.assign(static_cast<std::size_t>(n), none); // above the first row
    const int xa = std::max<int>(0, mask.left - work.left);
    const int xb = std::min<int>(bw, mask.left + mask.width - work.left);
    for (int y = first; y < end; ++y) {
        std::uint8_t* __restrict rows = &m_nearest[static_cast<std::size_t>(y - first) * stride + pad];
        const std::uint8_t* __restrict above = y > first ? rows - stride : m_noInk.data();
        std::memset(rows - pad, none, static_cast<std::size_t>(pad)); // no ink beside the box
        std::memset(rows + n, none, static_cast<std::size_t>(stride - pad - n));
        std::uint8_t* __restrict ink = m_inkRow.data();
        std::memset(ink, 0, static_cast<std::size_t>(n));
        const int r = y + work.top - mask.top;
        if (r >= 0 && r < mask.height && xa < xb)
            std::memcpy(ink + xa, &mask.data[static_cast<std::size_t>(r) * mask.width + (xa + work.left - mask.left)],
                        static_cast<std::size_t>(xb - xa));
        for (int x = 0; x < n; ++x) {
            const std::uint8_t down = std::min<std::uint8_t>(static_cast<std::uint8_t>(above[x] + 1), none);
            rows[x] = ink[x] ? 0 : down;
        }
    }
}

__attribute__((target_clones("avx2", "default"))) void CCopiesCoverage::DiscRows(const CCoverageMask& mask, int radius,
                                                                                Edge edge)
{
    // The distances cover the work; the result is the box inside it, at (bx, by).
    const int bw = m_work.right - m_work.left;
    const int outWidth = m_out.width;
    const int bx = m_out.left - m_work.left;
    const int by = m_out.top - m_work.top;
    const int cap = radius + 2;
    const int pad = m_nNearPad;
    const int stride = m_nNearStride;
    // Smooth: full within r − 1, empty from r + 1 on. Hard: the rows of the filled rings, their
    // gaps filled, so that the outline is exactly its copies.
    std::uint8_t inOf[256] = {};
    std::uint8_t outOf[256] = {};
    if (edge == Edge::Hard) {
        std::vector<POINT> rings;
        for (int r = radius; r >= 2; --r)
            AddOutlineRing(0, 0, r, rings);
        for (const POINT& p : rings)
            inOf[std::abs(p.y)] =
                std::max<std::uint8_t>(inOf[std::abs(p.y)], static_cast<std::uint8_t>(std::abs(p.x) + 1));
        std::copy_n(inOf, 256, outOf);
    } else {
        for (int v = 0; v <= cap; ++v) {
            inOf[v] = Reach(v, (radius - 1) * (radius - 1));
            outOf[v] = Reach(v, static_cast<int>((radius + kSqrt2) * (radius + kSqrt2)));
        }
    }
    Bytes32 inLow, inHigh, outLow, outHigh;
    std::memcpy(&inLow, inOf, 32);
    std::memcpy(&inHigh, inOf + 32, 32);
    std::memcpy(&outLow, outOf, 32);
    std::memcpy(&outHigh, outOf + 32, 32);
    int shifts = 1; // reach spread to 2^shifts − 1 pixels
    while ((1 << shifts) - 1 < radius + 1)
        ++shifts;
    const int spread = RoundUp(1 << (shifts - 1));
    const int n = RoundUp(bw);
    const std::size_t length = static_cast<std::size_t>(spread + n + spread);
    // Six rows, each padded: the reach within r − 1 and within r + 1 of the row's own columns,
    // and for the spreading of a stretch of the row each in two buffers for the shifts. The
    // padding on the left is never written; on the right it is cleared for each stretch.
    if (m_reach.size() < 6 * length)
        m_reach.resize(6 * length);
    for (std::size_t b = 0; b < 6; ++b)
        std::memset(&m_reach[b * length], 0, static_cast<std::size_t>(spread));
    for (std::size_t b = 0; b < 6; ++b)
        std::memset(&m_reach[b * length + spread + n], 0, static_cast<std::size_t>(spread));
    std::uint8_t* const in = &m_reach[spread];
    std::uint8_t* const out = &m_reach[length + spread];
    std::uint8_t* const reach[4] = {&m_reach[2 * length + spread], &m_reach[3 * length + spread],
                                    &m_reach[4 * length + spread], &m_reach[5 * length + spread]};
    // A block of the row whose own columns all reach it within r − 1 is full, one with no reach
    // within r + 1 of it is empty; only the others are spread, each with the blocks around it
    // whose reach can get to it. A row a few reaches wide is spread whole: the blocks skipped
    // would not pay for the sorting.
    const int blocks = n / kBlock;
    const int around = (radius + 1 + kBlock - 1) / kBlock;
    const bool windowed = blocks > 4 * (2 * around + 1);
    // Rows from which on a column reaches no further.
    int inRows = 0;
    int outRows = 0;
    while (inRows < 256 && inOf[inRows])
        ++inRows;
    while (outRows < 256 && outOf[outRows])
        ++outRows;
    // Radii stay far below 255 rows, so the counts fit a lane.
    Bytes32 inBeyond, outBeyond, oneRow;
    SetAllLanes(oneRow, 1);
    SetAllLanes(inBeyond, static_cast<std::uint8_t>(inRows));
    SetAllLanes(outBeyond, static_cast<std::uint8_t>(outRows));
    const int words = (blocks + 63) / 64;
    m_blockFull.resize(static_cast<std::size_t>(words));
    m_blockReached.resize(static_cast<std::size_t>(words));
    m_blockSpread.resize(static_cast<std::size_t>(words));
    m_bandBits.assign(static_cast<std::size_t>(words), 0);
    m_blockDiffer.resize(static_cast<std::size_t>(words));
    m_blockSame.resize(static_cast<std::size_t>(words));
    m_rimBelow.resize(static_cast<std::size_t>(n));
    m_belowBandBits.assign(static_cast<std::size_t>(words), 0);
    m_rows.resize(static_cast<std::size_t>(n));
    m_band.resize(static_cast<std::size_t>(n));
    m_squares.resize(static_cast<std::size_t>(stride) + 8); // the squares go in eights
    // The squared columns to every column within reach with its index, and the cover of a rim
    // pixel, for the last radius asked.
    if (m_nEdgeRadius != radius) {
        const int columns = 2 * cap + 1;
        // The lanes past the last column lose every comparison.
        m_columnSquares.assign(static_cast<std::size_t>((columns + 7) / 8 * 8), 0x7FFF0000u);
        for (int i = 0; i < columns; ++i)
            m_columnSquares[i] = static_cast<std::uint32_t>((i - cap) * (i - cap)) << 8 | static_cast<std::uint32_t>(i);
        // A rim pixel's cover by the ink's columns and rows off and the ink's cover, each worked
        // out when first asked (kNotYet until then): only the offsets a rim pixel can have
        // (between r − 1 and r + √2) have a place, 256 covers each.
        const int inner = (radius - 1) * (radius - 1);
        const int outer = static_cast<int>((radius + kSqrt2) * (radius + kSqrt2));
        m_rimIndex.assign(static_cast<std::size_t>((cap + 1) * (cap + 1)), -1);
        int places = 0;
        for (int across = 0; across <= cap; ++across)
            for (int along = 0; along <= cap; ++along) {
                const int d2 = across * across + along * along;
                if (d2 > inner && d2 <= outer)
                    m_rimIndex[static_cast<std::size_t>(across * (cap + 1) + along)] = 256 * places++;
            }
        m_rimCover.assign(static_cast<std::size_t>(256 * places), kNotYet);
        m_nEdgeRadius = radius;
    }

    const int columnsAround = static_cast<int>(m_columnSquares.size());
    // Where the mask's pixels lie from the work's.
    const int maskX = m_work.left - mask.left;
    const int maskY = m_work.top - mask.top;
    auto coverAt = [&mask](int mx, int my) {
        return mx >= 0 && my >= 0 && mx < mask.width && my < mask.height
                   ? mask.data[static_cast<std::size_t>(my) * mask.width + mx]
                   : std::uint8_t{0};
    };
    // The column distances are made in strips of rows, bottom to top, each just before its rows
    // are used, so that they are read back from the cache: down the strip from a cap's rows above
    // it (ink further up is out of reach), then up, row by row, from the strip below's top row.
    const int workHeight = m_work.bottom - m_work.top;
    const int stripRows = std::max(64, 4 * cap);
    const std::size_t buffer = static_cast<std::size_t>(stride) * (stripRows + cap) + kBlock;
    if (m_nNearestSize < buffer) {
        m_nNearestSize = buffer;
        m_nearest.reset(new std::uint8_t[m_nNearestSize]);
    }
    m_below.resize(static_cast<std::size_t>(stride));
    for (int end = workHeight; end > by;) {
        const int start = std::max(by, end - stripRows);
        const int first = std::max(0, start - cap);
        NearestInColumns(mask, cap, first, end);
        for (int y = end - 1; y >= start; --y) {
            std::uint8_t* const own = &m_nearest[static_cast<std::size_t>(y - first) * stride + pad];
            const std::uint8_t* const sweepFrom =
                y + 1 < end ? own + stride : end < workHeight ? m_below.data() + pad : nullptr;
            // A box row cut in blocks is swept up block by block as its blocks are tested.
            const bool sweptInBlocks = windowed && y < by + m_out.height;
            if (sweepFrom && !sweptInBlocks)
                SweepUp(own, sweepFrom, n);
            if (y >= by + m_out.height)
                continue; // below the box: only passed on upwards
            const std::uint8_t* nearest = own;
            std::uint8_t* result = &m_out.data[static_cast<std::size_t>(y - by) * outWidth];
            // The reaches of the row's own columns, x in [from, to).
            auto lookUp = [&](int from, int to) {
                if (cap < 64) {
                    LookUp(in + from, nearest + from, inLow, inHigh, to - from);
                    LookUp(out + from, nearest + from, outLow, outHigh, to - from);
                } else {
                    for (int x = from; x < to; ++x) {
                        in[x] = inOf[nearest[x]];
                        out[x] = outOf[nearest[x]];
                    }
                }
            };
            // The blocks, as bits: full ones, reached ones and those to spread.
            std::uint64_t* __restrict fullBits = m_blockFull.data();
            std::uint64_t* __restrict reachedBits = m_blockReached.data();
            std::uint64_t* __restrict spreadBits = m_blockSpread.data();
            bool any = false;
            if (windowed) {
                // Full and reached blocks straight from the rows: a reach is set for rows up to a
                // limit. Both tests folded together, one in each half of a byte.
                std::uint64_t anyReached = 0;
                for (int w = 0; w < words; ++w) {
                    std::uint64_t full = 0;
                    std::uint64_t reached = 0;
                    for (int b = 64 * w; b < std::min(blocks, 64 * w + 64); ++b) {
                        Bytes32 k;
                        Load32(k, own + b * kBlock);
                        if (sweepFrom) {
                            Bytes32 u;
                            Load32(u, sweepFrom + b * kBlock);
                            u += oneRow;
                            k = k < u ? k : u;
                            Store32(own + b * kBlock, k);
                        }
                        const Bytes32 tests = (reinterpret_cast<Bytes32>(k >= inBeyond) & 0x0F) |
                                              (reinterpret_cast<Bytes32>(k < outBeyond) & 0xF0);
                        const std::uint64_t folded = Fold(tests);
                        const std::uint64_t bit = 1ull << (b & 63);
                        full |= (folded & 0x0F0F0F0F0F0F0F0Full) == 0 ? bit : 0;
                        reached |= (folded & 0xF0F0F0F0F0F0F0F0ull) != 0 ? bit : 0;
                    }
                    fullBits[w] = full;
                    reachedBits[w] = reached;
                    anyReached |= reached;
                }
                any = anyReached != 0;
            } else {
                lookUp(0, n);
                Bytes32 reached{};
                for (int x = 0; x < n; x += kBlock) {
                    Bytes32 v;
                    Load32(v, out + x);
                    reached |= v;
                }
                any = Any(reached);
            }
            if (!any) {
                std::memset(result, 0, static_cast<std::size_t>(outWidth));
                continue;
            }
            std::uint8_t* __restrict row = m_rows.data();
            std::uint8_t* __restrict band = m_band.data();
            // The blocks that hold band pixels, this row's and the row below's.
            std::swap(m_bandBits, m_belowBandBits);
            std::fill(m_bandBits.begin(), m_bandBits.end(), 0);
            if (!windowed) {
                // The whole row, spread in place.
                std::uint8_t* a = in;
                std::uint8_t* b = out;
                SpreadRows(a, b, reach[0], reach[1], n, 1, shifts);
                for (int o = 0; o < blocks; ++o)
                    if (MarkBlock(row + o * kBlock, band + o * kBlock, a + o * kBlock, b + o * kBlock))
                        m_bandBits[static_cast<std::size_t>(o >> 6)] |= 1ull << (o & 63);
            }
            // Word w of the blocks within `around` of a block in bits.
            auto near = [&](const std::uint64_t* bits, int w) {
                std::uint64_t any = bits[w];
                for (int d = 1; d <= around; ++d) {
                    // Blocks d further right (higher bits) and left, across the words' edges.
                    any |= bits[w] >> d | (w + 1 < words ? bits[w + 1] << (64 - d) : 0);
                    any |= bits[w] << d | (w > 0 ? bits[w - 1] >> (64 - d) : 0);
                }
                return any;
            };
            if (windowed) {
                // Spread: the blocks not full with a reached block within `around`.
                for (int w = 0; w < words; ++w)
                    spreadBits[w] = near(reachedBits, w) & ~fullBits[w];
                // The blocks not spread are full or empty.
                for (int b = 0; b < blocks; ++b)
                    if (!(spreadBits[b >> 6] >> (b & 63) & 1))
                        Store32(row + b * kBlock, fullBits[b >> 6] >> (b & 63) & 1 ? ~Bytes32{} : Bytes32{});
            }
            // A block whose rows to the ink, and those of the blocks within `around`, are the row
            // below's comes out as it did there (down an upright edge, row after row): its row and
            // band are still as that row left them, and only the band's pixels are worked out
            // again, their ink's cover being the mask's at this row.
            const bool reusing = windowed && y + 1 < by + m_out.height;
            if (reusing) {
                const std::uint8_t* below = y + 1 < end ? nearest + stride : m_below.data() + pad;
                std::uint64_t* __restrict differ = m_blockDiffer.data();
                // Only the blocks within `around` of one to spread are compared.
                for (int w = 0; w < words; ++w) {
                    const std::uint64_t asked = near(spreadBits, w);
                    std::uint64_t bits = 0;
                    for (int b = 64 * w; asked && b < std::min(blocks, 64 * w + 64); ++b)
                        if (asked >> (b & 63) & 1 && !Same(nearest + b * kBlock, below + b * kBlock, kBlock))
                            bits |= 1ull << (b & 63);
                    differ[w] = bits;
                }
                for (int w = 0; w < words; ++w) {
                    const std::uint64_t same = spreadBits[w] & ~near(differ, w);
                    m_bandBits[static_cast<std::size_t>(w)] = same & m_belowBandBits[static_cast<std::size_t>(w)];
                    m_blockSame[static_cast<std::size_t>(w)] = same;
                }
                for (int w = 0; w < words; ++w)
                    spreadBits[w] &= ~m_blockSame[static_cast<std::size_t>(w)];
            }
            auto markBand = [&](int o) { m_bandBits[static_cast<std::size_t>(o >> 6)] |= 1ull << (o & 63); };
            // The next block at or after b that needs spreading; blocks if none.
            auto nextSpread = [&](int b) {
                for (int w = b >> 6; b < blocks && w < words; ++w, b = w << 6) {
                    const std::uint64_t bits = spreadBits[w] & (~0ull << (b & 63));
                    if (bits)
                        return std::min(blocks, (w << 6) + __builtin_ctzll(bits));
                }
                return blocks;
            };
            for (int b = windowed ? nextSpread(0) : blocks; b < blocks; b = nextSpread(b)) {
                // A stretch of blocks to spread, joined with the next when their surroundings meet.
                const int first = b;
                int last = b + 1;
                for (int next = nextSpread(last); next < blocks && next <= last + 2 * around; next = nextSpread(last))
                    last = next + 1;
                b = last;
                const int from = std::max(0, first - around) * kBlock;
                const int to = std::min(blocks, last + around) * kBlock;
                const int stretch = to - from;
                // The reaches just outside the stretch are read by the first shift: none can get
                // into the blocks spread, so they are taken as 0.
                lookUp(from, to);
                in[from - 1] = out[from - 1] = 0;
                in[to] = out[to] = 0;
                // The first shift reads the row's own reaches around the stretch (true values, or
                // the padding's zeros); the others only the stretch and the zeros after it, since
                // nothing further can reach the blocks spread.
                for (std::uint8_t* r : reach)
                    std::memset(r + stretch, 0, static_cast<std::size_t>(spread));
                SpreadTwo(reach[0], in + from, reach[1], out + from, stretch, 1);
                std::uint8_t* sIn = reach[0];
                std::uint8_t* sOut = reach[1];
                SpreadRows(sIn, sOut, reach[2], reach[3], stretch, 2, shifts);
                // Full and empty pixels from the reaches; the band's pixels marked, then computed.
                for (int o = first; o < last; ++o)
                    if (spreadBits[o >> 6] >> (o & 63) & 1 &&
                        MarkBlock(row + o * kBlock, band + o * kBlock, sIn + o * kBlock - from,
                                  sOut + o * kBlock - from))
                        markBand(o);
            }
            // Of the band only the box's pixels, and the squared rows of the columns within their reach.
            if (std::any_of(m_bandBits.begin(), m_bandBits.end(), [](std::uint64_t w) { return w != 0; })) {
                const std::uint8_t* k = nearest - pad;
                // The squares are made as the band's pixels come, only for the columns within their
                // reach: a huge glyph's row holds a few short stretches of band far apart.
                int built = 0; // the squares are made up to here
                auto buildTo = [&](int from, int to) {
                    for (built = std::max(built, from); built < to; built += 8) {
                        Bytes8 bytes;
                        std::memcpy(&bytes, k + built, sizeof bytes);
                        const Halves8 v = __builtin_convertvector(bytes, Halves8);
                        const Words8 square = __builtin_convertvector(v * v, Words8) << 8;
                        std::memcpy(&m_squares[static_cast<std::size_t>(built)], &square, sizeof square);
                    }
                };
                for (int o = 0; o < blocks; ++o) {
                    if (!(m_bandBits[static_cast<std::size_t>(o >> 6)] >> (o & 63) & 1))
                        continue;
                    const int first = std::max(bx, o * kBlock);
                    const int last = std::min(bx + outWidth - 1, o * kBlock + kBlock - 1);
                    for (int b = o * kBlock; b < o * kBlock + kBlock; b += 8) {
                        std::uint64_t marks;
                        std::memcpy(&marks, band + b, sizeof marks);
                        while (marks) {
                            const int x = b + __builtin_ctzll(marks) / 8;
                            marks &= ~(0xFFull << (8 * (x - b)));
                            if (x > last)
                                break;
                            if (x < first)
                                continue;
                            const int wx = x - cap; // the first column's place in the work
                            auto coverOf = [&](int column) {
                                const int v = k[pad + wx + column];
                                const int mx = wx + column + maskX;
                                return std::max(coverAt(mx, y + maskY - v), coverAt(mx, y + maskY + v));
                            };
                            // In a block that comes out as in the row below, the pixel's nearest
                            // column is the one it had there, unless another was as near; if that
                            // ink's cover is the same too, so is the pixel's.
                            Rim& kept = m_rimBelow[static_cast<std::size_t>(x)];
                            const bool same = reusing && m_blockSame[static_cast<std::size_t>(o >> 6)] >> (o & 63) & 1;
                            int column = 0;
                            int cover = 0;
                            if (same && !kept.tie) {
                                column = kept.column;
                                cover = coverOf(column);
                                if (cover == kept.cover) {
                                    row[x] = kept.value;
                                    continue;
                                }
                            } else {
                                // The nearest ink, and its cover from the mask: the column's ink as
                                // many rows above or below, the more covered if both. Of several
                                // columns as near the more covered, then the leftmost.
                                buildTo(pad + x - cap, pad + x - cap + columnsAround);
                                const std::uint32_t* squares = &m_squares[static_cast<std::size_t>(pad + x - cap)];
                                std::uint32_t second = 0;
                                const std::uint32_t nearest =
                                    NearestInk(squares, m_columnSquares.data(), columnsAround, second);
                                column = static_cast<int>(nearest & 0xFF);
                                cover = coverOf(column);
                                kept.tie = second >> 8 == nearest >> 8;
                                if (kept.tie) {
                                    for (int i = column + 1; i < 2 * cap + 1; ++i)
                                        if ((squares[i] + m_columnSquares[i]) >> 8 == nearest >> 8) {
                                            const int c = coverOf(i);
                                            if (c > cover) {
                                                cover = c;
                                                column = i;
                                            }
                                        }
                                }
                            }
                            const int across = std::abs(column - cap);
                            const int along = k[pad + wx + column];
                            const int rim = m_rimIndex[static_cast<std::size_t>(across * (cap + 1) + along)];
                            if (rim < 0) {
                                row[x] = RimCover(cover, across, along, radius);
                            } else {
                                std::uint16_t& known = m_rimCover[static_cast<std::size_t>(rim + cover)];
                                if (known == kNotYet)
                                    known = RimCover(cover, across, along, radius);
                                row[x] = static_cast<std::uint8_t>(known);
                            }
                            kept.column = static_cast<std::uint8_t>(column);
                            kept.cover = static_cast<std::uint8_t>(cover);
                            kept.value = row[x];
                        }
                    }
                }
            }
            std::memcpy(result, row + bx, static_cast<std::size_t>(outWidth));
        }
        if (start > by)
            std::memcpy(m_below.data(), &m_nearest[static_cast<std::size_t>(start - first) * stride], m_below.size());
        end = start;
    }
}

void CCopiesCoverage::Disc(const CCoverageMask& mask, int radius, const RECT& box, Edge edge)
{
    // Every row of the result is written below, empty ones too.
    Reset(box, false);
    if (mask.Empty() || m_out.Empty() || radius < 1 || radius > kMaxDiscRadius) {
        std::fill(m_out.data.begin(), m_out.data.end(), 0);
        return;
    }
    const int cap = radius + 2; // "no ink within reach"
    // Ink outside the box but within reach of it counts: the distances cover it too, and only the
    // box's rows and columns of the result are made.
    const RECT inkBox{mask.left, mask.top, mask.left + mask.width, mask.top + mask.height};
    m_work = RECT{std::min<LONG>(box.left, std::max<LONG>(box.left - cap, inkBox.left)),
                  std::min<LONG>(box.top, std::max<LONG>(box.top - cap, inkBox.top)),
                  std::max<LONG>(box.right, std::min<LONG>(box.right + cap, inkBox.right)),
                  std::max<LONG>(box.bottom, std::min<LONG>(box.bottom + cap, inkBox.bottom))};
    m_nNearPad = RoundUp(cap + 16);
    m_nNearStride = m_nNearPad + RoundUp(m_work.right - m_work.left) + m_nNearPad;
    DiscRows(mask, radius, edge);
}
