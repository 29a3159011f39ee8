#include "RgbBuffer.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Each channel moves towards the colour by a/255, rounded to the nearest level.
inline std::uint32_t Blend8(std::uint32_t dst, std::uint32_t src, unsigned a)
{
    const unsigned inv = 255 - a;
    const unsigned r = (((dst >> 16) & 0xFF) * inv + ((src >> 16) & 0xFF) * a + 127) / 255;
    const unsigned g = (((dst >> 8) & 0xFF) * inv + ((src >> 8) & 0xFF) * a + 127) / 255;
    const unsigned b = ((dst & 0xFF) * inv + (src & 0xFF) * a + 127) / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

std::uint64_t Eight(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One pixel of partial cover a (1 … 254).
inline void BlendPixel(std::uint32_t& pix, std::uint8_t& ink, std::uint32_t src, unsigned a, bool erases)
{
    pix = Blend8(pix, src, a);
    ink = erases ? static_cast<std::uint8_t>((ink * (255u - a) + 127) / 255)
                 : static_cast<std::uint8_t>(ink + (a * (255u - ink) + 127) / 255);
}

// One pixel of any cover.
inline void CoverPixel(std::uint32_t& pix, std::uint8_t& ink, std::uint32_t src, unsigned a, bool erases)
{
    if (a == 255) {
        pix = src;
        ink = erases ? 0 : 255;
    } else if (a != 0) {
        BlendPixel(pix, ink, src, a, erases);
    }
}

constexpr std::uint64_t kFull = ~std::uint64_t{0};

// One row of a mask: runs of nothing are skipped and runs of full cover stored, eight pixels at
// a time (masks are mostly those); only edge pixels blend.
void BlendCoverageScalar(const std::uint8_t* cov, std::uint32_t* pix, std::uint8_t* ink, int count, std::uint32_t src,
                         bool erases)
{
    const std::uint8_t fullInk = erases ? 0 : 255;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const std::uint64_t c = Eight(cov + i);
        if (c == 0)
            continue;
        if (c == kFull) {
            std::fill(pix + i, pix + i + 8, src);
            std::memset(ink + i, fullInk, 8);
            continue;
        }
        for (int k = i; k < i + 8; ++k)
            CoverPixel(pix[k], ink[k], src, cov[k], erases);
    }
    for (; i < count; ++i)
        CoverPixel(pix[i], ink[i], src, cov[i], erases);
}

// Two layers over one row: where the top layer has nothing the bottom one decides, where it
// covers fully it does; a block of eight pixels that is all nothing or all full cover goes in
// one step.
void BlendTwoScalar(const std::uint8_t* under, std::uint32_t srcUnder, bool erasesUnder, const std::uint8_t* over,
                    std::uint32_t srcOver, bool erasesOver, std::uint32_t* pix, std::uint8_t* ink, int count)
{
    const std::uint8_t inkUnder = erasesUnder ? 0 : 255;
    const std::uint8_t inkOver = erasesOver ? 0 : 255;
    auto mixed = [&](int k) {
        const unsigned b = over[k];
        if (b == 255) {
            pix[k] = srcOver;
            ink[k] = inkOver;
            return;
        }
        CoverPixel(pix[k], ink[k], srcUnder, under[k], erasesUnder);
        if (b != 0)
            BlendPixel(pix[k], ink[k], srcOver, b, erasesOver);
    };
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const std::uint64_t o = Eight(over + i);
        if (o == kFull) {
            std::fill(pix + i, pix + i + 8, srcOver);
            std::memset(ink + i, inkOver, 8);
            continue;
        }
        if (o == 0) {
            const std::uint64_t u = Eight(under + i);
            if (u == 0)
                continue;
            if (u == kFull) {
                std::fill(pix + i, pix + i + 8, srcUnder);
                std::memset(ink + i, inkUnder, 8);
                continue;
            }
        }
        for (int k = i; k < i + 8; ++k)
            mixed(k);
    }
    for (; i < count; ++i)
        mixed(i);
}

#if defined(__x86_64__) || defined(__i386__)
#define VELMORA_BLEND_AVX2 1

// Sixteen pixels at a time with no branch per pixel: every channel of a pixel, and its ink, is
// moved towards the layer by the same formula as Blend8, (d(255 − a) + s·a + 127) / 255, which
// leaves a pixel as it was for a = 0 and gives the layer for a = 255. The division is the high
// half of t · 0x8081, shifted by 7: exact for every t the blend can make (t < 65280).
namespace avx2 {

__attribute__((target("avx2"))) inline __m256i Div255(__m256i t)
{
    return _mm256_srli_epi16(_mm256_mulhi_epu16(t, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

// d and s hold sixteen 16-bit levels, a their cover.
__attribute__((target("avx2"))) inline __m256i Mix(__m256i d, __m256i s, __m256i a)
{
    const __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
    return Div255(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, inv), _mm256_mullo_epi16(s, a)),
                                   _mm256_set1_epi16(127)));
}

// A layer over a level known beforehand (a fill the row still owes): d(255 − a) + s·a + 127 is
// d·255 + 127 + (s − d)·a, a constant and one product. The product may wrap in 16 bits, the sum
// lands in range, so the wrapped arithmetic gives it exactly.
struct OnLevel {
    __m256i base;  // d·255 + 127
    __m256i delta; // s − d
};

__attribute__((target("avx2"))) inline OnLevel MakeOnLevel(__m256i d, __m256i s)
{
    return OnLevel{_mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_set1_epi16(255)), _mm256_set1_epi16(127)),
                   _mm256_sub_epi16(s, d)};
}

__attribute__((target("avx2"))) inline __m256i MixOn(const OnLevel& on, __m256i a)
{
    return Div255(_mm256_add_epi16(on.base, _mm256_mullo_epi16(on.delta, a)));
}

// One layer: its colour (four channels, widened) and ink level, and the pixels' cover.
struct Layer {
    __m256i colour; // the pixel's four bytes widened, repeated for four pixels
    __m256i ink;    // sixteen times the ink a full cover leaves
};

__attribute__((target("avx2"))) inline Layer MakeLayer(std::uint32_t src, bool erases)
{
    return Layer{_mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(src))), _mm256_set1_epi16(erases ? 0 : 255)};
}

// The bottom layer over the fill a row still owes.
struct LayerOnFill {
    OnLevel colour;
    OnLevel ink;
};

__attribute__((target("avx2"))) inline LayerOnFill MakeLayerOnFill(const Layer& layer, std::uint32_t fillPixel,
                                                                   std::uint8_t fillInk)
{
    const Layer fill{_mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(fillPixel))), _mm256_set1_epi16(fillInk)};
    return LayerOnFill{MakeOnLevel(fill.colour, layer.colour), MakeOnLevel(fill.ink, layer.ink)};
}

// Eight pixels are widened from one load by unpacking against zero: the low words then hold
// pixels 0, 1 (lane 0) and 4, 5 (lane 1), the high words 2, 3 and 6, 7; packing the two back
// gives the pixels in their order.
struct Eight {
    __m256i lo, hi;
};

__attribute__((target("avx2"))) inline Eight WidenEight(const std::uint32_t* p)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return Eight{_mm256_unpacklo_epi8(v, _mm256_setzero_si256()), _mm256_unpackhi_epi8(v, _mm256_setzero_si256())};
}

__attribute__((target("avx2"))) inline void PutEight(std::uint32_t* p, const Eight& e)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_packus_epi16(e.lo, e.hi));
}

// The cover of the pixels of half h (0, 1) of a block, in the words of part lo (0) or hi (1) as
// WidenEight places them, each repeated for the pixel's four channels; covers holds the block's
// sixteen covers in both lanes.
__attribute__((target("avx2"))) inline __m256i EightCover(__m256i covers, int h, int part)
{
    const char p0 = static_cast<char>(8 * h + 2 * part);
    const char p1 = static_cast<char>(p0 + 1);
    const char p4 = static_cast<char>(p0 + 4);
    const char p5 = static_cast<char>(p0 + 5);
    constexpr char z = -128; // a zero byte
    return _mm256_shuffle_epi8(covers, _mm256_setr_epi8(p0, z, p0, z, p0, z, p0, z, p1, z, p1, z, p1, z, p1, z, p4,
                                                        z, p4, z, p4, z, p4, z, p5, z, p5, z, p5, z, p5, z));
}

__attribute__((target("avx2"))) inline __m256i BothLanes(__m128i v) { return _mm256_broadcastsi128_si256(v); }

__attribute__((target("avx2"))) inline __m128i Narrow(__m256i v)
{
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

__attribute__((target("avx2"))) inline __m256i Widen(const void* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(static_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) inline void Put(void* p, __m256i v)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), Narrow(v));
}

// Sixteen pixels under one layer, or two layers in turn (the under one first).
template <int Layers>
__attribute__((target("avx2"))) inline void Block(std::uint32_t* pix, std::uint8_t* ink, const Layer* layers,
                                                  const __m128i* covers)
{
    __m256i both[Layers];
    for (int l = 0; l < Layers; ++l)
        both[l] = BothLanes(covers[l]);
    for (int h = 0; h < 2; ++h) {
        Eight d = WidenEight(pix + 8 * h);
        for (int l = 0; l < Layers; ++l) {
            d.lo = Mix(d.lo, layers[l].colour, EightCover(both[l], h, 0));
            d.hi = Mix(d.hi, layers[l].colour, EightCover(both[l], h, 1));
        }
        PutEight(pix + 8 * h, d);
    }
    __m256i i = Widen(ink);
    for (int l = 0; l < Layers; ++l)
        i = Mix(i, layers[l].ink, _mm256_cvtepu8_epi16(covers[l]));
    Put(ink, i);
}

// The same over the fill the row still owes: the pixels are not read.
template <int Layers>
__attribute__((target("avx2"))) inline void BlockOnFill(std::uint32_t* pix, std::uint8_t* ink, const LayerOnFill& first,
                                                        const Layer* layers, const __m128i* covers)
{
    const __m256i under = BothLanes(covers[0]);
    const __m256i over = BothLanes(covers[Layers - 1]);
    for (int h = 0; h < 2; ++h) {
        Eight d{MixOn(first.colour, EightCover(under, h, 0)), MixOn(first.colour, EightCover(under, h, 1))};
        if (Layers == 2) {
            d.lo = Mix(d.lo, layers[1].colour, EightCover(over, h, 0));
            d.hi = Mix(d.hi, layers[1].colour, EightCover(over, h, 1));
        }
        PutEight(pix + 8 * h, d);
    }
    __m256i i = MixOn(first.ink, _mm256_cvtepu8_epi16(covers[0]));
    if (Layers == 2)
        i = Mix(i, layers[1].ink, _mm256_cvtepu8_epi16(covers[1]));
    Put(ink, i);
}

// Sixteen pixels where the under layer covers fully: the over layer blended on its colour, so
// the pixels underneath are not read.
__attribute__((target("avx2"))) inline void BlockOnUnder(std::uint32_t* pix, std::uint8_t* ink, const LayerOnFill& on,
                                                         __m128i over)
{
    const __m256i both = BothLanes(over);
    for (int h = 0; h < 2; ++h)
        PutEight(pix + 8 * h, Eight{MixOn(on.colour, EightCover(both, h, 0)), MixOn(on.colour, EightCover(both, h, 1))});
    Put(ink, MixOn(on.ink, _mm256_cvtepu8_epi16(over)));
}

__attribute__((target("avx2"))) inline void Store(std::uint32_t* pix, std::uint8_t* ink, std::uint32_t src,
                                                  std::uint8_t level)
{
    const __m256i s = _mm256_set1_epi32(static_cast<int>(src));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pix), s);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pix + 8), s);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ink), _mm_set1_epi8(static_cast<char>(level)));
}

__attribute__((target("avx2"))) inline bool AllZero(__m128i v) { return _mm_testz_si128(v, v); }
__attribute__((target("avx2"))) inline bool AllFull(__m128i v)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-1))) == 0xFFFF;
}

__attribute__((target("avx2"))) inline __m128i Load16(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// OnFill: the pixels hold the fill (fillPixel, fillInk) to the blend, whatever they hold now;
// each block is written whole, so the fill is paid in the same pass.
template <bool OnFill>
__attribute__((target("avx2"))) int BlendCoverage(const std::uint8_t* cov, std::uint32_t* pix, std::uint8_t* ink,
                                                  int count, std::uint32_t src, bool erases, std::uint32_t fillPixel,
                                                  std::uint8_t fillInk)
{
    const Layer layer = MakeLayer(src, erases);
    const LayerOnFill onFill = MakeLayerOnFill(layer, fillPixel, fillInk);
    const std::uint8_t full = erases ? 0 : 255;
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i c = Load16(cov + i);
        if (AllZero(c)) {
            if (OnFill)
                Store(pix + i, ink + i, fillPixel, fillInk);
        } else if (AllFull(c)) {
            Store(pix + i, ink + i, src, full);
        } else if (OnFill) {
            BlockOnFill<1>(pix + i, ink + i, onFill, &layer, &c);
        } else {
            Block<1>(pix + i, ink + i, &layer, &c);
        }
    }
    return i;
}

template <bool OnFill>
__attribute__((target("avx2"))) int BlendTwo(const std::uint8_t* under, std::uint32_t srcUnder, bool erasesUnder,
                                             const std::uint8_t* over, std::uint32_t srcOver, bool erasesOver,
                                             std::uint32_t* pix, std::uint8_t* ink, int count, std::uint32_t fillPixel,
                                             std::uint8_t fillInk)
{
    const Layer layers[2] = {MakeLayer(srcUnder, erasesUnder), MakeLayer(srcOver, erasesOver)};
    const LayerOnFill underOnFill = MakeLayerOnFill(layers[0], fillPixel, fillInk);
    // The over layer on the under one's full cover.
    const LayerOnFill overOnUnder{MakeOnLevel(layers[0].colour, layers[1].colour), MakeOnLevel(layers[0].ink, layers[1].ink)};
    const std::uint8_t fullUnder = erasesUnder ? 0 : 255;
    const std::uint8_t fullOver = erasesOver ? 0 : 255;
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i covers[2] = {Load16(under + i), Load16(over + i)};
        if (AllFull(covers[1])) {
            Store(pix + i, ink + i, srcOver, fullOver);
        } else if (AllZero(covers[1])) {
            if (AllZero(covers[0])) {
                if (OnFill)
                    Store(pix + i, ink + i, fillPixel, fillInk);
            } else if (AllFull(covers[0])) {
                Store(pix + i, ink + i, srcUnder, fullUnder);
            } else if (OnFill) {
                BlockOnFill<1>(pix + i, ink + i, underOnFill, layers, covers);
            } else {
                Block<1>(pix + i, ink + i, layers, covers);
            }
        } else if (AllFull(covers[0])) {
            BlockOnUnder(pix + i, ink + i, overOnUnder, covers[1]);
        } else if (OnFill) {
            BlockOnFill<2>(pix + i, ink + i, underOnFill, layers, covers);
        } else {
            Block<2>(pix + i, ink + i, layers, covers);
        }
    }
    return i;
}

} // namespace avx2

const bool g_bAvx2 = __builtin_cpu_supports("avx2");
#endif

// What lies under a blend: the pixels themselves, or a fill the row still owes, which then need
// not be written first nor read.
struct Beneath {
    bool fill = false;
    std::uint32_t pixel = 0;
    std::uint8_t ink = 0;
};

void SetTo(std::uint32_t* pix, std::uint8_t* ink, int count, const Beneath& beneath)
{
    std::fill(pix, pix + count, beneath.pixel);
    std::memset(ink, beneath.ink, static_cast<std::size_t>(count));
}

void BlendCoverage(const std::uint8_t* cov, std::uint32_t* pix, std::uint8_t* ink, int count, std::uint32_t src,
                   bool erases, const Beneath& beneath)
{
    int done = 0;
#ifdef VELMORA_BLEND_AVX2
    if (g_bAvx2)
        done = beneath.fill ? avx2::BlendCoverage<true>(cov, pix, ink, count, src, erases, beneath.pixel, beneath.ink)
                            : avx2::BlendCoverage<false>(cov, pix, ink, count, src, erases, 0, 0);
#endif
    if (beneath.fill)
        SetTo(pix + done, ink + done, count - done, beneath);
    BlendCoverageScalar(cov + done, pix + done, ink + done, count - done, src, erases);
}

void BlendTwo(const std::uint8_t* under, std::uint32_t srcUnder, bool erasesUnder, const std::uint8_t* over,
              std::uint32_t srcOver, bool erasesOver, std::uint32_t* pix, std::uint8_t* ink, int count,
              const Beneath& beneath)
{
    int done = 0;
#ifdef VELMORA_BLEND_AVX2
    if (g_bAvx2)
        done = beneath.fill ? avx2::BlendTwo<true>(under, srcUnder, erasesUnder, over, srcOver, erasesOver, pix, ink,
                                                   count, beneath.pixel, beneath.ink)
                            : avx2::BlendTwo<false>(under, srcUnder, erasesUnder, over, srcOver, erasesOver, pix, ink,
                                                    count, 0, 0);
#endif
    if (beneath.fill)
        SetTo(pix + done, ink + done, count - done, beneath);
    BlendTwoScalar(under + done, srcUnder, erasesUnder, over + done, srcOver, erasesOver, pix + done, ink + done,
                   count - done);
}

} // namespace

CRgbBuffer::CRgbBuffer(int width, int height) { Resize(width, height); }

void CRgbBuffer::Resize(int width, int height)
{
    m_nWidth = std::max(width, 0);
    m_nHeight = std::max(height, 0);
    const std::size_t n = static_cast<std::size_t>(m_nWidth) * m_nHeight;
    m_pixels.assign(n, 0xFF000000u);
    m_ink.assign(n, 0);
    m_bFilled = true;
    m_nFillPixel = 0xFF000000u;
    m_nFillInk = 0;
    m_bStale = false;
    m_staleFirst.assign(m_nHeight, m_nWidth);
    m_staleEnd.assign(m_nHeight, 0);
    ForgetDrawing();
}

void CRgbBuffer::ForgetDrawing()
{
    m_dirtyFirst.assign(m_nHeight, m_nWidth);
    m_dirtyEnd.assign(m_nHeight, 0);
}

void CRgbBuffer::ClearStale(int y) const
{
    const int first = m_staleFirst[y];
    const int end = m_staleEnd[y];
    if (first >= end)
        return;
    std::fill(&m_pixels[Index(first, y)], &m_pixels[Index(first, y)] + (end - first), m_nFillPixel);
    std::memset(&m_ink[Index(first, y)], m_nFillInk, static_cast<std::size_t>(end - first));
    m_staleFirst[y] = m_nWidth;
    m_staleEnd[y] = 0;
}

bool CRgbBuffer::TouchOwedFill(int y, int x0, int x1)
{
    bool owed = false;
    if (m_bStale && m_staleFirst[y] < m_staleEnd[y]) {
        // A row that owes its fill was not drawn on since: all of it is the fill to a blend.
        // Only the owed columns the blend does not write are written here.
        const int first = m_staleFirst[y];
        const int end = m_staleEnd[y];
        std::uint32_t* pix = &m_pixels[Index(0, y)];
        std::uint8_t* ink = &m_ink[Index(0, y)];
        const Beneath beneath{true, m_nFillPixel, m_nFillInk};
        owed = true;
        if (first < x0)
            SetTo(pix + first, ink + first, std::min(end, x0) - first, beneath);
        if (end > x1)
            SetTo(pix + std::max(first, x1), ink + std::max(first, x1), end - std::max(first, x1), beneath);
        m_staleFirst[y] = m_nWidth;
        m_staleEnd[y] = 0;
    }
    m_dirtyFirst[y] = std::min(m_dirtyFirst[y], x0);
    m_dirtyEnd[y] = std::max(m_dirtyEnd[y], x1);
    return owed;
}

void CRgbBuffer::SettleRows() const
{
    for (int y = 0; y < m_nHeight; ++y)
        ClearStale(y);
    m_bStale = false;
}

void CRgbBuffer::Fill(const RECT& rect, COLORREF color)
{
    const int x0 = std::max<int>(rect.left, 0);
    const int y0 = std::max<int>(rect.top, 0);
    const int x1 = std::min<int>(rect.right, m_nWidth);
    const int y1 = std::min<int>(rect.bottom, m_nHeight);
    if (x0 >= x1 || y0 >= y1)
        return;
    const std::uint32_t px = ToPixel(color);
    const std::uint8_t inkLevel = m_bHasKey && px != m_keyPixel ? 255 : 0;
    const bool whole = x0 == 0 && y0 == 0 && x1 == m_nWidth && y1 == m_nHeight;
    if (whole && m_bFilled && px == m_nFillPixel && inkLevel == m_nFillInk) {
        // Everything else still holds this colour and ink; what was drawn on is owed the fill.
        for (int y = 0; y < m_nHeight; ++y) {
            if (m_dirtyFirst[y] < m_dirtyEnd[y]) {
                m_staleFirst[y] = std::min(m_staleFirst[y], m_dirtyFirst[y]);
                m_staleEnd[y] = std::max(m_staleEnd[y], m_dirtyEnd[y]);
                m_bStale = true;
            }
        }
        ForgetDrawing();
        return;
    }
    if (whole) {
        // Every pixel is written here: nothing owed stays.
        m_bStale = false;
        m_staleFirst.assign(m_nHeight, m_nWidth);
        m_staleEnd.assign(m_nHeight, 0);
    }
    for (int y = y0; y < y1; ++y) {
        if (!whole)
            Touch(y, x0, x1);
        std::fill(&m_pixels[Index(x0, y)], &m_pixels[Index(x0, y)] + (x1 - x0), px);
        std::fill(&m_ink[Index(x0, y)], &m_ink[Index(x0, y)] + (x1 - x0), inkLevel);
    }
    if (whole) {
        m_bFilled = true;
        m_nFillPixel = px;
        m_nFillInk = inkLevel;
        ForgetDrawing();
    }
}

void CRgbBuffer::Plot(int x, int y, COLORREF color)
{
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return;
    Touch(y, x, x + 1);
    m_pixels[Index(x, y)] = ToPixel(color);
    m_ink[Index(x, y)] = IsKey(ToPixel(color)) ? 0 : 255;
}

void CRgbBuffer::BlendMask(const CCoverageMask& mask, int x, int y, COLORREF color)
{
    const int ox = x + mask.left;
    const int oy = y + mask.top;
    const int x0 = std::max(ox, 0);
    const int y0 = std::max(oy, 0);
    const int x1 = std::min(ox + mask.width, m_nWidth);
    const int y1 = std::min(oy + mask.height, m_nHeight);
    if (x0 >= x1)
        return;
    const std::uint32_t src = ToPixel(color);
    const bool erases = IsKey(src);
    for (int py = y0; py < y1; ++py)
        BlendCoverage(&mask.data[static_cast<std::size_t>(py - oy) * mask.width + (x0 - ox)], &m_pixels[Index(x0, py)],
                      &m_ink[Index(x0, py)], x1 - x0, src, erases, Beneath{TouchOwedFill(py, x0, x1), m_nFillPixel, m_nFillInk});
}

void CRgbBuffer::BlendRow(int x, int y, const std::uint8_t* coverage, int count, COLORREF color)
{
    if (count <= 0)
        return;
    const std::uint32_t src = ToPixel(color);
    BlendCoverage(coverage, &m_pixels[Index(x, y)], &m_ink[Index(x, y)], count, src, IsKey(src),
                  Beneath{TouchOwedFill(y, x, x + count), m_nFillPixel, m_nFillInk});
}

void CRgbBuffer::BlendRows(int x, int y, const std::uint8_t* under, COLORREF underColor, const std::uint8_t* over,
                           COLORREF overColor, int count)
{
    if (count <= 0)
        return;
    const std::uint32_t srcUnder = ToPixel(underColor);
    const std::uint32_t srcOver = ToPixel(overColor);
    BlendTwo(under, srcUnder, IsKey(srcUnder), over, srcOver, IsKey(srcOver), &m_pixels[Index(x, y)],
             &m_ink[Index(x, y)], count, Beneath{TouchOwedFill(y, x, x + count), m_nFillPixel, m_nFillInk});
}
