/*
 * Draws text, outlines, fills and pen lines into a pixel buffer that the context owns, with fonts
 * chosen by handle. A text call resolves the selected font through Current, asks it for an extent
 * or a coverage mask, and blends that mask in the current text colour. Outlined text takes a
 * second path: Outline merges the copies of a piece into one mask, held in a size-limited cache,
 * and TextOutCopies clips and blends it. The selection and the drawing state persist from call to
 * call.
 */
#include "FreeTypeDC.h"

#include <algorithm>

#include "CodePage.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Handles are plain numbers in HFONT clothing: keys into m_fonts, not pointers to follow.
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
    // Copies at most LF_FACESIZE - 1 bytes, so a long name is cut rather than written past the
    // field.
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
    // A null selection can only mean the stock font, because CreateFontIndirect stores no null
    // fonts. If realising fails, the map entry stays null and the next call tries again.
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
    // Numbers count up from 2 and are not reused, so a handle kept after DeleteObject cannot come
    // to name a later font.
    const std::uintptr_t id = m_nNextFont++;
    m_fonts.emplace(id, std::move(font));
    return ToHandle(id);
}

// A null, unknown or deleted handle returns null and leaves the selection alone. On success the
// caller gets the old handle, to select it back later.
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
    // Drops only the map's reference. A font still selected goes on drawing through m_pSelected,
    // but its handle can no longer be selected.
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
    // cx runs along the text, so for a vertical font it is a length downwards, while cy stays the
    // cell height.
    size->cx = font->Extent(std::string_view(bytes, count));
    size->cy = font->Metrics().tmHeight;
    return TRUE;
}

BOOL CFreeTypeDC::TextOut(int x, int y, const char* bytes, int count)
{
    CFreeTypeFont* font = Current();
    if (!font || count < 0 || (count > 0 && !bytes))
        return FALSE;
    const std::string_view text(bytes, count);
    // In this mode the x and y arguments are ignored, and the position advances by the extent
    // after drawing, so successive calls join up.
    if (m_state.nAlign & TA_UPDATECP) {
        x = m_state.ptCurrent.x;
        y = m_state.ptCurrent.y;
    }
    const int extent = font->Extent(text);
    const int height = font->Metrics().tmHeight;
    // The box must be filled before the glyphs are blended, or it would cover them. Vertical text
    // hangs left of x: at (100, 10) with height 20 and extent 50 the box spans x 80 to 100 and y
    // 10 to 60.
    if (m_state.nBkMode == OPAQUE) {
        const RECT cell = font->Vertical() ? RECT{x - height, y, x, y + extent} : RECT{x, y, x + extent, y + height};
        m_buffer.Fill(cell, m_state.crBk);
    }
    m_buffer.BlendMask(font->Piece(text, m_state.edgeMode), x, y, m_state.crText);
    if (m_state.nAlign & TA_UPDATECP) {
        if (font->Vertical())
            m_state.ptCurrent.y += extent;
        else
            m_state.ptCurrent.x += extent;
    }
    return TRUE;
}

namespace {
constexpr std::size_t kOutlineCacheBytes = 128u << 20;
}

// The returned reference lasts only until a later call evicts the entry, so use it at once. Needs
// n of at least 1, since positions[0] is the anchor.
const CFreeTypeDC::CopiesEntry& CFreeTypeDC::Outline(CFreeTypeFont& font, std::string_view text,
                                                     const POINT* positions, int n)
{
    std::string key;
    key.reserve(sizeof(LOGFONT) + 8 + text.size() + static_cast<std::size_t>(n) * 8);
    key.append(reinterpret_cast<const char*>(&font.LogFont()), sizeof(LOGFONT));
    key.push_back(static_cast<char>(m_state.edgeMode));
    const auto length = static_cast<std::uint32_t>(text.size());
    // The length marks where the text ends and the offsets begin, so different pairs of the two
    // cannot form the same key.
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key.append(text);
    for (int i = 0; i < n; ++i) {
        // Offsets from the first copy, not absolute positions, let the same outline be found again
        // anywhere on the surface.
        const std::int32_t d[2] = {positions[i].x - positions[0].x, positions[i].y - positions[0].y};
        key.append(reinterpret_cast<const char*>(d), sizeof d);
    }
    if (auto it = m_outlines.find(key); it != m_outlines.end()) {
        m_outlineLru.splice(m_outlineLru.begin(), m_outlineLru, it->second.lru);
        return it->second;
    }

    // Built unclipped, in a frame where every copy lies inside, so it fits any later position.
    const CCoverageMask& piece = font.Piece(text, m_state.edgeMode);
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < n; ++i) {
        minX = std::min(minX, positions[i].x - positions[0].x);
        minY = std::min(minY, positions[i].y - positions[0].y);
        maxX = std::max(maxX, positions[i].x - positions[0].x);
        maxY = std::max(maxY, positions[i].y - positions[0].y);
    }
    // Shifts the leftmost and topmost ink to 0. With x offsets from -2 to 2, piece.left 1 and
    // width 10, ox is 1, the first ink column is -2 + 1 + 1 = 0, and the frame is 4 + 10 = 14
    // wide.
    const int ox = -minX - piece.left;
    const int oy = -minY - piece.top;
    std::vector<POINT> shifted(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        shifted[static_cast<std::size_t>(i)] = POINT{positions[i].x - positions[0].x + ox, positions[i].y - positions[0].y + oy};
    m_copies.Build(piece, shifted.data(), n, maxX - minX + piece.width, maxY - minY + piece.height);

    CopiesEntry entry;
    // Undoes the shift, so the stored place is relative to the first copy again.
    entry.left = m_copies.Left() - ox;
    entry.top = m_copies.Top() - oy;
    entry.width = m_copies.Width();
    entry.height = m_copies.Height();
    if (entry.width > 0 && entry.height > 0)
        entry.coverage.assign(m_copies.Row(0), m_copies.Row(0) + static_cast<std::size_t>(entry.width) * entry.height);
    const std::size_t bytes = entry.coverage.size() * sizeof(std::uint16_t) + key.size();
    // Evicts from the least recently used end before inserting, so the new entry cannot be its own
    // victim. One larger than the whole budget empties the cache and is still stored.
    while (!m_outlineLru.empty() && m_nOutlineBytes + bytes > kOutlineCacheBytes) {
        auto last = m_outlines.find(m_outlineLru.back());
        m_nOutlineBytes -= last->second.coverage.size() * sizeof(std::uint16_t) + last->first.size();
        m_outlines.erase(last);
        m_outlineLru.pop_back();
    }
    // The list needs its own copy of the key, made before the key is moved into the map; eviction
    // finds the map entry through it.
    m_outlineLru.push_front(key);
    entry.lru = m_outlineLru.begin();
    m_nOutlineBytes += bytes;
    return m_outlines.emplace(std::move(key), std::move(entry)).first->second;
}

BOOL CFreeTypeDC::TextOutCopies(const char* bytes, int count, const POINT* positions, int n)
{
    CFreeTypeFont* font = Current();
    if (!font || count < 0 || (count > 0 && !bytes) || n < 0 || (n > 0 && !positions))
        return FALSE;
    if (n == 0)
        return TRUE;
    const CopiesEntry& outline = Outline(*font, std::string_view(bytes, static_cast<std::size_t>(count)), positions, n);
    // Clipped to the surface here, not when built.
    const int x0 = std::max(0, positions[0].x + outline.left);
    const int x1 = std::min(m_buffer.Width(), positions[0].x + outline.left + outline.width);
    const int y0 = std::max(0, positions[0].y + outline.top);
    const int y1 = std::min(m_buffer.Height(), positions[0].y + outline.top + outline.height);
    for (int y = y0; y < y1 && x0 < x1; ++y) {
        // Rows and columns cut off by clipping are skipped in the mask too. With the first copy at
        // x 5 and outline.left -8, the mask starts at -3, x0 is 0, and reading begins at column 3.
        const std::size_t row = static_cast<std::size_t>(y - positions[0].y - outline.top) * outline.width;
        m_buffer.BlendRow16(x0, y, outline.coverage.data() + row + (x0 - positions[0].x - outline.left), x1 - x0,
                            m_state.crText);
    }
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
    // From (0, 0) to (3, 1) this plots (0, 0), (1, 0) and (2, 1). Leaving out the end lets a
    // following line start there without plotting it twice; a line of no length plots nothing.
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
