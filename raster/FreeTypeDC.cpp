#include "FreeTypeDC.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CodePage.h"
#include "OutlineRings.h"

#include <cstdlib>
#include <limits>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

HFONT ToHandle(std::uintptr_t id) { return reinterpret_cast<HFONT>(id); }
std::uintptr_t FromHandle(HFONT font) { return reinterpret_cast<std::uintptr_t>(font); }

// What a fresh DC draws with: the system's Japanese gothic face.
LOGFONT StockLogFont()
{
    LOGFONT lf;
    lf.lfHeight = 16;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    const std::string face = cp932::FromUtf8(u8"ＭＳ ゴシック");
    std::memcpy(lf.lfFaceName, face.c_str(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
    return lf;
}

} // namespace

CFreeTypeDC::CFreeTypeDC(int width, int height) : m_buffer(width, height)
{
    m_fonts.emplace(kStockFont, nullptr); // realised when first needed
}

CFreeTypeFont* CFreeTypeDC::Current()
{
    if (!m_pSelected && m_nSelected == kStockFont) {
        auto& stock = m_fonts[kStockFont];
        if (!stock)
            stock = m_fontCache.Get(StockLogFont());
        m_pSelected = stock;
    }
    return m_pSelected.get();
}

HFONT CFreeTypeDC::CreateFontIndirect(const LOGFONT& lf)
{
    auto font = m_fontCache.Get(lf);
    if (!font)
        return nullptr;
    const std::uintptr_t id = m_nNextFont++;
    m_fonts.emplace(id, std::move(font));
    return ToHandle(id);
}

HFONT CFreeTypeDC::SelectObject(HFONT font)
{
    const auto it = m_fonts.find(FromHandle(font));
    if (it == m_fonts.end())
        return nullptr;
    const HFONT previous = ToHandle(m_nSelected);
    m_nSelected = it->first;
    m_pSelected = it->second; // null for the stock font until it is needed
    return previous;
}

BOOL CFreeTypeDC::DeleteObject(HFONT font)
{
    const std::uintptr_t id = FromHandle(font);
    if (id == kStockFont)
        return TRUE; // stock objects are never deleted
    return m_fonts.erase(id) ? TRUE : FALSE;
}

BOOL CFreeTypeDC::GetTextMetrics(TEXTMETRIC* tm)
{
    CFreeTypeFont* font = Current();
    if (!font || !tm)
        return FALSE;
    *tm = font->Metrics();
    return TRUE;
}

BOOL CFreeTypeDC::GetTextExtentPoint32(const char* bytes, int count, SIZE* size)
{
    CFreeTypeFont* font = Current();
    if (!font || !size || count < 0 || (count > 0 && !bytes))
        return FALSE;
    size->cx = font->Extent(std::string_view(bytes, count));
    size->cy = font->Metrics().tmHeight;
    return TRUE;
}

namespace {

bool Intersects(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

RECT Intersection(const RECT& a, const RECT& b)
{
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

RECT Offset(const RECT& r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

RECT Grown(const RECT& r, int by) { return RECT{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

RECT BoxOf(const CCoverageMask& m) { return RECT{m.left, m.top, m.left + m.width, m.top + m.height}; }

bool IsEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

RECT Union(const RECT& a, const RECT& b)
{
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

long long Area(const RECT& r)
{
    return static_cast<long long>(std::max<LONG>(0, r.right - r.left)) * std::max<LONG>(0, r.bottom - r.top);
}

bool SamePositions(const std::vector<POINT>& a, const POINT* b, int n)
{
    if (static_cast<int>(a.size()) != n)
        return false;
    for (int i = 0; i < n; ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    return true;
}

// to[i] = max(to[i], from[i]) for i < n. A maximum taken twice is the same, so the last block
// may overlap the one before it instead of ending in single bytes.
void MaxRowScalar(std::uint8_t* __restrict to, const std::uint8_t* __restrict from, int n)
{
    for (int i = 0; i < n; ++i)
        to[i] = std::max(to[i], from[i]);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) inline __m256i Max32(const std::uint8_t* to, const std::uint8_t* from)
{
    return _mm256_max_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(to)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
}

__attribute__((target("avx2"))) inline __m128i Max16(const std::uint8_t* to, const std::uint8_t* from)
{
    return _mm_max_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(to)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

// The last block overlapping the one before is read before anything is stored: read after, it
// would wait for the store it partly overlaps to land.
__attribute__((target("avx2"))) inline void MaxRowAvx2(std::uint8_t* to, const std::uint8_t* from, int n)
{
    if (n >= 32) {
        const __m256i last = Max32(to + n - 32, from + n - 32);
        for (int i = 0; i + 32 <= n; i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), Max32(to + i, from + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + n - 32), last);
    } else if (n >= 16) {
        const __m128i first = Max16(to, from);
        const __m128i last = Max16(to + n - 16, from + n - 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), last);
    } else {
        MaxRowScalar(to, from, n);
    }
}

const bool g_bAvx2 = __builtin_cpu_supports("avx2");
#endif

// One row of a layer: its parts' spans (DrawRows) at row y combined by their largest cover into
// row, which is zero outside them; [first, end) is what they reach.
template <void (*Max)(std::uint8_t*, const std::uint8_t*, int), class Spans>
__attribute__((always_inline)) inline void ComposeRowWith(const Spans& layer, int y, std::uint8_t* row, int& first,
                                                          int& end)
{
    constexpr int kAhead = 4;
    first = std::numeric_limits<int>::max();
    end = 0;
    for (const auto& s : layer) {
        if (y < s.top || y >= s.bottom)
            continue;
        const std::uint8_t* from = s.from + static_cast<std::ptrdiff_t>(y - s.top) * s.stride;
        Max(row + s.x0, from, s.x1 - s.x0);
        first = std::min(first, s.x0);
        end = std::max(end, s.x1);
        // The parts' rows are far apart in memory: ask for a later row while this one is used.
        if (y + kAhead < s.bottom) {
            __builtin_prefetch(from + kAhead * s.stride);
            __builtin_prefetch(from + kAhead * s.stride + (s.x1 - s.x0 - 1));
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
template <class Spans>
__attribute__((target("avx2"))) void ComposeRowAvx2(const Spans& layer, int y, std::uint8_t* row, int& first, int& end)
{
    ComposeRowWith<MaxRowAvx2>(layer, y, row, first, end);
}
#endif

template <class Spans>
void ComposeRow(const Spans& layer, int y, std::uint8_t* row, int& first, int& end)
{
#if defined(__x86_64__) || defined(__i386__)
    if (g_bAvx2)
        return ComposeRowAvx2(layer, y, row, first, end);
#endif
    ComposeRowWith<MaxRowScalar>(layer, y, row, first, end);
}

// A glyph outline larger than this is computed for the part on the surface only and not kept:
// one huge character must cost no more than the surface it can show.
constexpr long long kKeptOutlineArea = 1024 * 1024;

} // namespace

const CCoverageMask& CFreeTypeDC::GlyphPart(CFreeTypeFont& font, const CGlyphPlace& c, const RECT& clip)
{
    // An outline's source part reaches past the text's clip by the outline's width: the text of
    // the same drawing takes it as it is (drawing clips it) instead of rendering the glyph again.
    for (const GlyphPartEntry& e : m_glyphParts)
        if (e.font == &font && e.glyph == c.glyph && e.upright == c.upright && e.clip.left <= clip.left &&
            e.clip.top <= clip.top && e.clip.right >= clip.right && e.clip.bottom >= clip.bottom)
            return e.mask;
    m_glyphParts.push_back(GlyphPartEntry{&font, c.glyph, c.upright, clip, font.GlyphPart(c, m_state.edgeMode, clip)});
    return m_glyphParts.back().mask;
}

POINT CFreeTypeDC::TextPosition(int x, int y) const
{
    return (m_state.nAlign & TA_UPDATECP) ? m_state.ptCurrent : POINT{x, y};
}

void CFreeTypeDC::AfterText(CFreeTypeFont& font, int extent)
{
    if (m_state.nAlign & TA_UPDATECP) {
        if (font.Vertical())
            m_state.ptCurrent.y += extent;
        else
            m_state.ptCurrent.x += extent;
    }
}

void CFreeTypeDC::CollectText(CFreeTypeFont& font, POINT at, int extent, std::vector<Part>& parts)
{
    parts.clear();
    const RECT surface{0, 0, m_buffer.Width(), m_buffer.Height()};
    for (const CGlyphPlace& c : m_places) {
        // Characters off the surface are never rendered.
        if (!Intersects(Offset(font.InkBound(c), at.x, at.y), surface))
            continue;
        const POINT o = font.GlyphOrigin(c);
        const CCoverageMask& glyph =
            font.HugeGlyphs() ? GlyphPart(font, c, Offset(surface, -(at.x + o.x), -(at.y + o.y)))
                              : font.DeviceGlyph(c, m_state.edgeMode);
        if (!glyph.Empty())
            parts.push_back(Part{&glyph, at.x + o.x, at.y + o.y});
    }
    font.Bands(extent, m_bands);
    for (const CCoverageMask& band : m_bands)
        parts.push_back(Part{&band, at.x, at.y});
}

BOOL CFreeTypeDC::TextOut(int x, int y, const char* bytes, int count)
{
    m_glyphParts.clear();
    CFreeTypeFont* font = Current();
    if (!font || count < 0 || (count > 0 && !bytes))
        return FALSE;
    font->Masks().Trim();
    const std::string_view text(bytes, count);
    const POINT at = TextPosition(x, y);
    const int extent = font->Extent(text);
    const int height = font->Metrics().tmHeight;
    if (m_state.nBkMode == OPAQUE) {
        const RECT cell = font->Vertical() ? RECT{at.x - height, at.y, at.x, at.y + extent}
                                           : RECT{at.x, at.y, at.x + extent, at.y + height};
        m_buffer.Fill(cell, m_state.crBk);
    }
    font->Layout(text, m_places);
    CollectText(*font, at, extent, m_textParts);
    m_outlineParts.clear();
    DrawRows(m_state.crText, m_state.crText);
    AfterText(*font, extent);
    return TRUE;
}

CFreeTypeDC::Shape CFreeTypeDC::Recognise(const POINT* positions, int n, POINT& centre, int& radius)
{
    // Every piece of an outline brings the same set moved to its place: known from the last one.
    const POINT first = positions[0];
    const bool same = m_recognised.size() == static_cast<std::size_t>(n) &&
                      std::equal(positions, positions + n, m_recognised.begin(), [first](const POINT& p, const POINT& q) {
                          return p.x - first.x == q.x && p.y - first.y == q.y;
                      });
    if (!same) {
        m_recognisedShape = RecogniseNew(positions, n, m_recognisedCentre, m_nRecognisedRadius);
        m_recognisedCentre = POINT{m_recognisedCentre.x - first.x, m_recognisedCentre.y - first.y};
        m_recognised.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            m_recognised[i] = POINT{positions[i].x - first.x, positions[i].y - first.y};
    }
    centre = POINT{m_recognisedCentre.x + first.x, m_recognisedCentre.y + first.y};
    radius = m_nRecognisedRadius;
    return m_recognisedShape;
}

CFreeTypeDC::Shape CFreeTypeDC::RecogniseNew(const POINT* positions, int n, POINT& centre, int& radius)
{
    if (n == 8) {
        centre = POINT{positions[0].x + 1, positions[0].y + 1};
        radius = 1;
        if (SamePositions(NeighbourCopies(centre.x, centre.y), positions, n))
            return Shape::Neighbours;
    }
    int minX = positions[0].x;
    int maxX = positions[0].x;
    for (int i = 1; i < n; ++i) {
        minX = std::min<int>(minX, positions[i].x);
        maxX = std::max<int>(maxX, positions[i].x);
    }
    radius = (maxX - minX) / 2;
    centre = POINT{positions[0].x - radius, positions[0].y};
    if (radius < 1)
        return Shape::Other;
    std::vector<POINT> expected;
    AddOutlineRing(centre.x, centre.y, radius, expected);
    if (SamePositions(expected, positions, n))
        return Shape::Ring;
    if (SamePositions(FilledRingCopies(centre.x, centre.y, radius), positions, n))
        return Shape::Filled;
    return Shape::Other;
}

bool CFreeTypeDC::OutlineByDisc(Shape shape, int radius, int cellHeight)
{
    // A wide filled outline of a large font is the glyph grown by a disc: from distances, at a
    // cost its width hardly changes. Copies cost about one byte maximum per pixel and row of the
    // disc, and are also exact; the disc's cost per pixel falls as the glyph grows. Measured on
    // pages of new text, the disc is the cheaper from about radius × height^1.5 = 550000 (radius
    // 75 at 384 px, 45 at 512 px, 30 at 768 px, 17 at 1024 px).
    constexpr int kFirstDiscRadius = 17;
    constexpr double kFirstDiscRadiusTimesHeightToOneAndAHalf = 550000;
    return shape == Shape::Filled && radius >= kFirstDiscRadius && radius <= CCopiesCoverage::kMaxDiscRadius &&
           radius * cellHeight * std::sqrt(static_cast<double>(cellHeight)) >= kFirstDiscRadiusTimesHeightToOneAndAHalf;
}

void CFreeTypeDC::BuildGlyphOutline(const CCoverageMask& glyph, Shape shape, int radius, int cellHeight, const RECT& box)
{
    m_nOutlineWork += static_cast<std::uint64_t>(Area(box));
    if (OutlineByDisc(shape, radius, cellHeight)) {
        m_copies.Disc(glyph, radius, box,
                      m_state.edgeMode == EdgeMode::Hard ? CCopiesCoverage::Edge::Hard : CCopiesCoverage::Edge::Smooth);
        return;
    }
    // Every glyph of an outline has the same offsets: made once per shape and radius.
    if (shape != m_offsetsShape || radius != m_nOffsetsRadius || m_offsets.empty()) {
        m_offsets.clear();
        if (shape == Shape::Neighbours)
            m_offsets = NeighbourCopies(0, 0);
        else if (shape == Shape::Ring)
            AddOutlineRing(0, 0, radius, m_offsets);
        else
            m_offsets = FilledRingCopies(0, 0, radius);
        m_offsetsShape = shape;
        m_nOffsetsRadius = radius;
    }
    // A filled outline wider than 3 fills the gaps between its rings, which no edge can show but
    // which would split each row into many runs.
    const CCopiesCoverage::RowGaps gaps =
        shape == Shape::Filled && radius > 3 ? CCopiesCoverage::RowGaps::Fill : CCopiesCoverage::RowGaps::Keep;
    m_copies.Copies(glyph, m_offsets.data(), static_cast<int>(m_offsets.size()), box, gaps);
}

const CCoverageMask& CFreeTypeDC::GlyphOutline(CFreeTypeFont& font, const CGlyphPlace& c, const CCoverageMask& glyph,
                                              Shape shape, int radius)
{
    CMaskKey key = font.GlyphKey(c, m_state.edgeMode);
    key.form |= static_cast<std::uint64_t>(static_cast<int>(shape) + 1) << 8 |
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(radius)) << 32;
    if (const CCoverageMask* found = font.Masks().Find(key))
        return *found;
    // Copies reach the radius; a disc's soft edge a pixel beyond it.
    const int cellHeight = font.Metrics().tmHeight;
    const int reach = OutlineByDisc(shape, radius, cellHeight) ? radius + 1 : radius;
    BuildGlyphOutline(glyph, shape, radius, cellHeight, Grown(BoxOf(glyph), reach));
    return font.Masks().Insert(key, m_copies.TakeResult(), CMaskCache::Kind::Outline);
}

void CFreeTypeDC::ReleaseBuilt()
{
    for (CCoverageMask& built : m_built)
        m_copies.GiveBack(std::move(built));
    m_built.clear();
}

void CFreeTypeDC::CollectOutline(CFreeTypeFont& font, Shape shape, POINT centre, int radius)
{
    m_outlineParts.clear();
    ReleaseBuilt();
    const RECT surface{0, 0, m_buffer.Width(), m_buffer.Height()};
    const int margin = radius + 1;
    // The piece's outline box on the surface, from the characters' bounds: nothing is rendered
    // for a character whose outline cannot reach the surface.
    RECT box{};
    for (const CGlyphPlace& c : m_places)
        box = Union(box, Intersection(Grown(Offset(font.InkBound(c), centre.x, centre.y), margin), surface));
    for (const CCoverageMask& band : m_bands)
        box = Union(box, Intersection(Grown(Offset(BoxOf(band), centre.x, centre.y), margin), surface));
    if (IsEmpty(box))
        return;

    // Each character's outline, placed; kept ones straight from the store, the rest built here.
    m_built.reserve(m_places.size() + m_bands.size());
    for (std::size_t i = 0; i < m_places.size(); ++i) {
        const CGlyphPlace& c = m_places[i];
        if (!Intersects(Grown(Offset(font.InkBound(c), centre.x, centre.y), margin), box))
            continue;
        // The next character's glyph, if kept, is fetched from memory while this one's outline
        // is built (the start of it, for a large one: no more than the caches can spare).
        constexpr std::size_t kMostFetchedAhead = 16 * 1024;
        if (i + 1 < m_places.size() && !font.HugeGlyphs())
            if (const CCoverageMask* next = font.Masks().Find(font.GlyphKey(m_places[i + 1], m_state.edgeMode)))
                for (std::size_t k = 0; k < std::min(next->data.size(), kMostFetchedAhead); k += 64)
                    __builtin_prefetch(next->data.data() + k);
        const POINT o = font.GlyphOrigin(c);
        const int gx = centre.x + o.x;
        const int gy = centre.y + o.y;
        // Of a huge glyph only what lies within the outline's reach of the box.
        const CCoverageMask& glyph = font.HugeGlyphs() ? GlyphPart(font, c, Grown(Offset(box, -gx, -gy), margin))
                                                       : font.DeviceGlyph(c, m_state.edgeMode);
        if (glyph.Empty())
            continue;
        const RECT full = Grown(BoxOf(glyph), margin);
        // A huge glyph's part depends on where the drawing puts it: its outline is never kept
        // under the glyph's key.
        if (!font.HugeGlyphs() && Area(full) <= kKeptOutlineArea) {
            m_outlineParts.push_back(Part{&GlyphOutline(font, c, glyph, shape, radius), gx, gy});
        } else {
            const RECT visible = Intersection(Offset(full, gx, gy), box);
            if (IsEmpty(visible))
                continue;
            BuildGlyphOutline(glyph, shape, radius, font.Metrics().tmHeight, Offset(visible, -gx, -gy));
            m_built.push_back(m_copies.TakeResult());
            m_outlineParts.push_back(Part{&m_built.back(), gx, gy});
        }
    }
    for (const CCoverageMask& band : m_bands) {
        const RECT visible = Intersection(Offset(Grown(BoxOf(band), margin), centre.x, centre.y), box);
        if (IsEmpty(visible))
            continue;
        BuildGlyphOutline(band, shape, radius, font.Metrics().tmHeight, Offset(visible, -centre.x, -centre.y));
        m_built.push_back(m_copies.TakeResult());
        m_outlineParts.push_back(Part{&m_built.back(), centre.x, centre.y});
    }

}

void CFreeTypeDC::DrawRows(COLORREF crUnder, COLORREF crOver)
{
    // The box of both layers on the surface.
    const RECT surface{0, 0, m_buffer.Width(), m_buffer.Height()};
    RECT box{};
    for (const std::vector<Part>* layer : {&m_outlineParts, &m_textParts})
        for (const Part& p : *layer)
            box = Union(box, Intersection(Offset(BoxOf(*p.mask), p.x, p.y), surface));
    if (IsEmpty(box))
        return;
    // Each part as the rows and columns it gives the box, worked out once, not per row.
    auto spans = [&box](const std::vector<Part>& parts, std::vector<Span>& out) {
        out.clear();
        for (const Part& p : parts) {
            const CCoverageMask& m = *p.mask;
            const int top = std::max<int>(box.top, p.y + m.top);
            const int bottom = std::min<int>(box.bottom, p.y + m.top + m.height);
            const int x0 = std::max<int>(box.left, p.x + m.left);
            const int x1 = std::min<int>(box.right, p.x + m.left + m.width);
            if (top >= bottom || x0 >= x1)
                continue;
            const std::uint8_t* from =
                &m.data[static_cast<std::size_t>(top - p.y - m.top) * m.width + (x0 - p.x - m.left)];
            out.push_back(Span{from, m.width, top, bottom, x0 - static_cast<int>(box.left),
                               x1 - static_cast<int>(box.left)});
        }
    };
    spans(m_outlineParts, m_underSpans);
    spans(m_textParts, m_overSpans);
    // The layers' rows are all zero between rows (new room comes zeroed), so every part only
    // raises what it covers, and a row is cleared after use over what was raised.
    const std::size_t width = static_cast<std::size_t>(box.right - box.left);
    if (m_under.size() < width)
        m_under.resize(width);
    if (m_over.size() < width)
        m_over.resize(width);
    std::uint8_t* under = m_under.data();
    std::uint8_t* over = m_over.data();
    for (int y = box.top; y < box.bottom; ++y) {
        int uFirst, uEnd, oFirst, oEnd;
        ComposeRow(m_underSpans, y, under, uFirst, uEnd);
        ComposeRow(m_overSpans, y, over, oFirst, oEnd);
        if (uFirst >= uEnd) {
            if (oFirst < oEnd)
                m_buffer.BlendRow(box.left + oFirst, y, over + oFirst, oEnd - oFirst, crOver);
        } else if (oFirst >= oEnd) {
            m_buffer.BlendRow(box.left + uFirst, y, under + uFirst, uEnd - uFirst, crUnder);
        } else {
            // Both layers over the columns either reaches; each is zero beyond its own.
            const int first = std::min(uFirst, oFirst);
            const int end = std::max(uEnd, oEnd);
            m_buffer.BlendRows(box.left + first, y, under + first, crUnder, over + first, crOver, end - first);
        }
        if (uFirst < uEnd)
            std::memset(under + uFirst, 0, static_cast<std::size_t>(uEnd - uFirst));
        if (oFirst < oEnd)
            std::memset(over + oFirst, 0, static_cast<std::size_t>(oEnd - oFirst));
    }
}

void CFreeTypeDC::OtherCopies(CFreeTypeFont& font, const POINT* positions, int n)
{
    // Any other set of copies: the whole piece, then its copies over the part of the surface
    // they reach.
    CCoverageMask piece;
    for (const CGlyphPlace& c : m_places) {
        const POINT o = font.GlyphOrigin(c);
        piece.Combine(font.DeviceGlyph(c, m_state.edgeMode), o.x, o.y);
    }
    for (const CCoverageMask& band : m_bands)
        piece.Combine(band, 0, 0);
    if (piece.Empty())
        return;
    const POINT origin = positions[0];
    RECT reach{};
    std::vector<POINT> offsets(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        offsets[i] = POINT{positions[i].x - origin.x, positions[i].y - origin.y};
        reach = Union(reach, Offset(BoxOf(piece), positions[i].x, positions[i].y));
    }
    const RECT box = Intersection(reach, RECT{0, 0, m_buffer.Width(), m_buffer.Height()});
    if (IsEmpty(box))
        return;
    m_copies.Copies(piece, offsets.data(), n, Offset(box, -origin.x, -origin.y));
    m_nOutlineWork += static_cast<std::uint64_t>(Area(box));
    m_buffer.BlendMask(m_copies.Result(), origin.x, origin.y, m_state.crText);
}

BOOL CFreeTypeDC::TextOutCopies(const char* bytes, int count, const POINT* positions, int n)
{
    m_glyphParts.clear();
    CFreeTypeFont* font = Current();
    if (!font || count < 0 || (count > 0 && !bytes) || n < 0 || (n > 0 && !positions))
        return FALSE;
    if (n == 0)
        return TRUE;
    font->Masks().Trim();
    const std::string_view text(bytes, static_cast<std::size_t>(count));
    font->Layout(text, m_places);
    font->Bands(font->Extent(text), m_bands);
    POINT centre{};
    int radius = 0;
    const Shape shape = Recognise(positions, n, centre, radius);
    if (shape == Shape::Other) {
        OtherCopies(*font, positions, n);
        return TRUE;
    }
    CollectOutline(*font, shape, centre, radius);
    m_textParts.clear();
    DrawRows(m_state.crText, m_state.crText);
    ReleaseBuilt();
    return TRUE;
}

BOOL CFreeTypeDC::TextOutOverCopies(int x, int y, const char* bytes, int count, const POINT* positions, int n,
                                    COLORREF crCopies)
{
    CFreeTypeFont* font = Current();
    POINT centre{};
    int radius = 0;
    // One pass over the piece for an outline the device knows under transparent text.
    const Shape shape = !font || count < 0 || (count > 0 && !bytes) || n <= 0 || !positions ||
                                m_state.nBkMode != TRANSPARENT
                            ? Shape::Other
                            : Recognise(positions, n, centre, radius);
    if (shape == Shape::Other)
        return CDeviceContext::TextOutOverCopies(x, y, bytes, count, positions, n, crCopies);
    font->Masks().Trim();
    m_glyphParts.clear();
    const std::string_view text(bytes, static_cast<std::size_t>(count));
    const int extent = font->Extent(text);
    font->Layout(text, m_places);
    font->Bands(extent, m_bands);
    CollectOutline(*font, shape, centre, radius);
    CollectText(*font, TextPosition(x, y), extent, m_textParts);
    DrawRows(crCopies, m_state.crText);
    ReleaseBuilt();
    AfterText(*font, extent);
    return TRUE;
}

void CFreeTypeDC::FillSolidRect(const RECT& rect, COLORREF color) { m_buffer.Fill(rect, color); }

BOOL CFreeTypeDC::LineTo(int x, int y)
{
    // Bresenham from the current position, stopping before the end point.
    int px = m_state.ptCurrent.x;
    int py = m_state.ptCurrent.y;
    const int dx = std::abs(x - px);
    const int dy = -std::abs(y - py);
    const int sx = px < x ? 1 : -1;
    const int sy = py < y ? 1 : -1;
    int err = dx + dy;
    while (px != x || py != y) {
        m_buffer.Plot(px, py, m_state.crPen);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            px += sx;
        }
        if (e2 <= dx) {
            err += dx;
            py += sy;
        }
    }
    m_state.ptCurrent = POINT{x, y};
    return TRUE;
}
