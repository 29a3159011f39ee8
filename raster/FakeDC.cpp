/*
 * Stands in for a real drawing surface by logging calls instead of producing pixels. Font, drawing
 * and edge-mode operations append a Call to m_calls, in order, and CallsOf picks out one kind.
 * Text and line records copy the attributes in force at that moment from m_state and m_lfSelected,
 * so later changes don't alter them. Text sizes come from the fixed widths in m_metrics, whichever
 * font is selected.
 */
#include "FakeDC.h"

#include "CodePage.h"

#include <string_view>

namespace {

// Handles are plain numbers in pointer form, used as keys into m_fonts and never dereferenced
// here.
HFONT ToHandle(std::uintptr_t id) { return reinterpret_cast<HFONT>(id); }
std::uintptr_t FromHandle(HFONT font) { return reinterpret_cast<std::uintptr_t>(font); }

} // namespace

std::vector<CFakeDC::Call> CFakeDC::CallsOf(Kind kind) const
{
    std::vector<Call> out;
    for (const Call& c : m_calls)
        if (c.kind == kind)
            out.push_back(c);
    return out;
}

const LOGFONT& CFakeDC::SelectedFont() const { return m_lfSelected; }

// Sums one fixed advance per character, not per byte. With widths 10 and 20, a single-byte letter
// followed by a double-byte character gives 30. Measuring and TextOut share this, so the current
// position moves by exactly the measured extent.
int CFakeDC::Extent(const char* bytes, int count) const
{
    const std::string_view text(bytes, count);
    int extent = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t n = cp932::CharLength(text, pos);
        extent += n == 2 ? m_metrics.doubleByte : m_metrics.singleByte;
        pos += n;
    }
    return extent;
}

HFONT CFakeDC::CreateFontIndirect(const LOGFONT& lf)
{
    const std::uintptr_t id = m_nNextFont++;
    m_fonts.emplace(id, lf);
    Call call;
    call.kind = Kind::CreateFont;
    call.font = lf;
    m_calls.push_back(call);
    return ToHandle(id);
}

HFONT CFakeDC::SelectObject(HFONT font)
{
    const auto it = m_fonts.find(FromHandle(font));
    // An unknown or already deleted handle leaves the selection as it was and logs nothing.
    if (it == m_fonts.end())
        return nullptr;
    const HFONT previous = ToHandle(m_nSelected);
    m_nSelected = it->first;
    m_lfSelected = it->second;
    Call call;
    call.kind = Kind::SelectFont;
    call.font = it->second;
    m_calls.push_back(call);
    return previous;
}

BOOL CFakeDC::DeleteObject(HFONT font)
{
    const auto it = m_fonts.find(FromHandle(font));
    if (it == m_fonts.end())
        return FALSE;
    Call call;
    call.kind = Kind::DeleteFont;
    call.font = it->second;
    m_calls.push_back(call);
    // The stock font stays in the map, so it can be selected again even after a logged delete.
    if (it->first != kStockFont)
        m_fonts.erase(it); // a selected font keeps its LOGFONT in m_lfSelected
    return TRUE;
}

BOOL CFakeDC::GetTextMetrics(TEXTMETRIC* tm)
{
    if (!tm)
        return FALSE;
    *tm = TEXTMETRIC{};
    tm->tmHeight = m_metrics.height;
    tm->tmAscent = m_metrics.height * 3 / 4;
    // Taken as the remainder so that both parts add up to the height despite integer division:
    // height 30 gives ascent 22 and descent 8.
    tm->tmDescent = m_metrics.height - tm->tmAscent;
    tm->tmAveCharWidth = m_metrics.singleByte;
    tm->tmMaxCharWidth = m_metrics.doubleByte;
    // A weight of 0 means "don't care" in a LOGFONT, so a concrete weight is reported instead.
    tm->tmWeight = m_lfSelected.lfWeight ? m_lfSelected.lfWeight : FW_NORMAL;
    tm->tmPitchAndFamily = static_cast<BYTE>(TMPF_FIXED_PITCH | (m_metrics.trueType ? TMPF_VECTOR | TMPF_TRUETYPE : 0));
    tm->tmCharSet = m_lfSelected.lfCharSet;
    return TRUE;
}

BOOL CFakeDC::GetTextExtentPoint32(const char* bytes, int count, SIZE* size)
{
    if (!size || count < 0 || (count > 0 && !bytes))
        return FALSE;
    // Measuring is only counted, which keeps m_calls free of it; rejected arguments don't count.
    ++m_nExtentCalls;
    size->cx = Extent(bytes, count);
    size->cy = m_metrics.height;
    return TRUE;
}

BOOL CFakeDC::TextOut(int x, int y, const char* bytes, int count)
{
    if (count < 0 || (count > 0 && !bytes))
        return FALSE;
    Call call;
    call.kind = Kind::TextOut;
    call.text.assign(bytes, count);
    // In TA_UPDATECP mode x and y are ignored. The start point is stored before the position
    // advances below.
    call.at = (m_state.nAlign & TA_UPDATECP) ? m_state.ptCurrent : POINT{x, y};
    call.color = m_state.crText;
    call.bkMode = m_state.nBkMode;
    call.bkColor = m_state.crBk;
    call.align = m_state.nAlign;
    call.font = m_lfSelected;
    call.edge = m_state.edgeMode;
    m_calls.push_back(call);
    if (m_state.nAlign & TA_UPDATECP) {
        if (m_lfSelected.lfEscapement == ESCAPEMENT_DOWNWARDS)
            m_state.ptCurrent.y += Extent(bytes, count);
        else
            m_state.ptCurrent.x += Extent(bytes, count);
    }
    return TRUE;
}

BOOL CFakeDC::TextOutCopies(const char* bytes, int count, const POINT* positions, int n)
{
    if (count < 0 || (count > 0 && !bytes) || n < 0 || (n > 0 && !positions))
        return FALSE;
    Call call;
    call.kind = Kind::TextOutCopies;
    call.text.assign(bytes, count);
    call.positions.assign(positions, positions + n);
    call.color = m_state.crText;
    // Recorded as TRANSPARENT whatever m_state holds, since copies are defined to draw that way.
    // The current position is left alone.
    call.bkMode = TRANSPARENT;
    call.bkColor = m_state.crBk;
    call.align = m_state.nAlign;
    call.font = m_lfSelected;
    call.edge = m_state.edgeMode;
    m_calls.push_back(call);
    return TRUE;
}

EdgeMode CFakeDC::SetEdgeMode(EdgeMode mode)
{
    const EdgeMode previous = CStateDC::SetEdgeMode(mode);
    Call call;
    call.kind = Kind::EdgeMode;
    call.edge = mode;
    m_calls.push_back(call);
    return previous;
}

void CFakeDC::FillSolidRect(const RECT& rect, COLORREF color)
{
    Call call;
    call.kind = Kind::Fill;
    call.rect = rect;
    call.color = color;
    m_calls.push_back(call);
}

BOOL CFakeDC::LineTo(int x, int y)
{
    Call call;
    call.kind = Kind::Line;
    // The start must be saved before ptCurrent moves to the end point, from which the next LineTo
    // continues.
    call.at = m_state.ptCurrent;
    call.to = POINT{x, y};
    call.color = m_state.crPen;
    m_calls.push_back(call);
    m_state.ptCurrent = POINT{x, y};
    return TRUE;
}
