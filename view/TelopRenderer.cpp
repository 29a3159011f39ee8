#include "TelopRenderer.h"

#include "OutlineRings.h"

namespace {

// The copies of an outline of o px around the text placed at (X, Y), in the order they are drawn.
// Every piece of a page brings the same set moved to its place, and a wide filled one holds
// thousands of copies: the set around (0, 0) is kept from the last piece.
std::vector<POINT> OutlineCopies(int X, int Y, int o, OutlineFill fill)
{
    thread_local std::vector<POINT> around;
    thread_local int aroundOutline = -1;
    thread_local OutlineFill aroundFill = OutlineFill::Band;
    if (o != aroundOutline || fill != aroundFill) {
        around.clear();
        if (o == 1)
            around = NeighbourCopies(0, 0);
        else if (fill == OutlineFill::Band)
            around = FilledRingCopies(0, 0, o); // the rings from the outside in, as one set
        else
            AddOutlineRing(0, 0, o, around);
        aroundOutline = o;
        aroundFill = fill;
    }
    std::vector<POINT> copies(around.size());
    for (std::size_t i = 0; i < around.size(); ++i)
        copies[i] = POINT{around[i].x + X, around[i].y + Y};
    return copies;
}

// The text of a piece goes to origin; its outline copies surround the pen moved inside the
// outline, which is the same place except where a line with segments runs its text on.
void DrawText(CDeviceContext& dc, POINT pen, POINT origin, const std::string& piece, int outline, COLORREF crOutline,
              OutlineFill fill, Writing writing)
{
    const int count = static_cast<int>(piece.size());
    if (outline == 0) {
        dc.TextOut(origin.x, origin.y, piece.data(), count);
        return;
    }
    const int X = writing == Writing::Vertical ? pen.x - outline : pen.x + outline;
    const int Y = pen.y + outline;
    const std::vector<POINT> copies = OutlineCopies(X, Y, outline, fill);
    dc.TextOutOverCopies(origin.x, origin.y, piece.data(), count, copies.data(), static_cast<int>(copies.size()),
                         crOutline);
}

} // namespace

void CTelopRenderer::RenderTelops(CDeviceContext& dc, const CTelopAttributes& attributes, const CTelopLineArray& lines,
                                  const RECT& rc, IRenderTrace* trace)
{
    const CPageFonts fonts(dc, attributes);
    const PageLayout page = LayOutPage(dc, fonts, attributes, lines, rc);
    DrawPage(dc, fonts, attributes, page, rc, trace);
}

void CTelopRenderer::DrawPage(CDeviceContext& dc, const CPageFonts& fonts, const CTelopAttributes& attributes,
                              const PageLayout& page, const RECT& rc, IRenderTrace* trace)
{
    const COLORREF oldTextColor = dc.GetTextColor();
    const int oldBkMode = dc.GetBkMode();
    const COLORREF oldBkColor = dc.SetBkColor(attributes.m_crBack);
    // Every piece carries its own place, so the device's running position plays no part.
    const UINT oldAlign = dc.SetTextAlign(TA_NOUPDATECP);
    const HFONT oldFont = dc.SelectObject(fonts.Get(PieceFont::Main));
    PieceFont selected = PieceFont::Main;

    PaintBackground(dc, attributes, rc);
    for (const PagePiece& piece : page.pieces) {
        if (piece.font != selected) {
            dc.SelectObject(fonts.Get(piece.font));
            selected = piece.font;
        }
        dc.SetTextColor(piece.crText);
        dc.SetBkMode(piece.box == TextBox::Opaque ? OPAQUE : TRANSPARENT);
        if (trace)
            trace->OnPiece(piece);
        DrawText(dc, piece.pen, piece.origin, piece.text, piece.outline, piece.crOutline, piece.fill, piece.writing);
    }

    dc.SelectObject(oldFont);
    dc.SetTextAlign(oldAlign);
    dc.SetBkMode(oldBkMode);
    dc.SetTextColor(oldTextColor);
    dc.SetBkColor(oldBkColor);
}

CTelopAttributes CTelopRenderer::PageAttributes(const CTelopAttributes& attributes)
{
    const CTelopAttributes defaults;
    CTelopAttributes page = attributes;
    page.m_crText = defaults.m_crText;
    page.m_crOutline = defaults.m_crOutline;
    page.m_bOutlineFill = defaults.m_bOutlineFill;
    page.m_bTransparent = defaults.m_bTransparent;
    page.m_bColorMarkup = defaults.m_bColorMarkup;
    page.m_bRubyMarkup = defaults.m_bRubyMarkup;
    return page;
}

void CTelopRenderer::PaintBackground(CDeviceContext& dc, const CTelopAttributes& attr, const RECT& rc)
{
    dc.FillSolidRect(rc, attr.m_crBack);
    if (attr.m_nHatchType <= 0 || attr.m_nHatchSpacing <= 0)
        return;
    const COLORREF oldPen = dc.SetPenColor(attr.m_crHatch);
    const POINT oldPos = dc.GetCurrentPosition();
    // Wide enough that a huge spacing cannot overflow the pitch.
    const long long p = static_cast<long long>(attr.m_nHatchSpacing) + 1;
    const long long R = rc.right;
    const long long B = rc.bottom;
    auto line = [&dc](long long x1, long long y1, long long x2, long long y2) {
        dc.MoveTo(static_cast<int>(x1), static_cast<int>(y1));
        dc.LineTo(static_cast<int>(x2), static_cast<int>(y2));
    };
    auto rows = [&] {
        for (long long y = 0; y < B; y += p)
            line(0, y, R, y);
    };
    auto columns = [&] {
        for (long long x = 0; x < R; x += p)
            line(x, 0, x, B);
    };
    auto falling = [&] {
        for (long long x = 0; x < R; x += p)
            line(x, 0, x + B, B);
        for (long long y = p; y < B; y += p)
            line(0, y, B, y + B);
    };
    auto rising = [&] {
        for (long long x = 0; x < R + B; x += p)
            line(x, 0, 0, x);
    };
    switch (attr.m_nHatchType) {
    case 1: rows(); break;
    case 2: columns(); break;
    case 3: falling(); break;
    case 4: rising(); break;
    case 5: rows(); columns(); break;
    case 6: falling(); rising(); break;
    default: break;
    }
    dc.MoveTo(oldPos.x, oldPos.y);
    dc.SetPenColor(oldPen);
}

void CTelopRenderer::AddOutlineRing(int cx, int cy, int r, std::vector<POINT>& positions)
{
    ::AddOutlineRing(cx, cy, r, positions);
}

void CTelopRenderer::DrawOutlinedText(CDeviceContext& dc, int x, int y, const std::string& piece, int outline,
                                      COLORREF crOutline, OutlineFill fill, Writing writing)
{
    const POINT pen{x, y};
    const POINT origin = outline == 0 ? pen
                                      : POINT{writing == Writing::Vertical ? x - outline : x + outline, y + outline};
    DrawText(dc, pen, origin, piece, outline, crOutline, fill, writing);
}
