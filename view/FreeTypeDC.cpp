#include "FreeTypeDC.h"

#include "CodePage.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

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

BOOL CFreeTypeDC::TextOut(int x, int y, const char* bytes, int count)
{
    CFreeTypeFont* font = Current();
    if (!font || count < 0 || (count > 0 && !bytes))
        return FALSE;
    const std::string_view text(bytes, count);
    if (m_state.nAlign & TA_UPDATECP) {
        x = m_state.ptCurrent.x;
        y = m_state.ptCurrent.y;
    }
    const int extent = font->Extent(text);
    const int height = font->Metrics().tmHeight;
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

BOOL CFreeTypeDC::TextOutCopies(const char* bytes, int count, const POINT* positions, int n)
{
    CFreeTypeFont* font = Current();
    if (!font || count < 0 || (count > 0 && !bytes) || n < 0 || (n > 0 && !positions))
        return FALSE;
    const CCoverageMask& piece = font->Piece(std::string_view(bytes, count), m_state.edgeMode);
    m_copies.Build(piece, positions, n, m_buffer.Width(), m_buffer.Height());
    for (int y = 0; y < m_copies.Height(); ++y)
        m_buffer.BlendRow16(m_copies.Left(), m_copies.Top() + y, m_copies.Row(y), m_copies.Width(), m_state.crText);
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
