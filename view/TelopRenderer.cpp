#include "TelopRenderer.h"

#include "OutlineRings.h"

#include "TelopLine.h"

#include <vector>

// Pen and row state of one render. Horizontal: rows downwards from (0, 0), the along axis is x.
// Vertical: columns leftwards from (W, 0), the along axis is y.
struct CTelopRenderer::Layout {
    CDeviceContext& dc;
    const CTelopAttributes& attr;
    bool vertical;
    bool transparentText;
    int L; // row length
    int C; // cross limit
    int h; // base height
    HFONT mainFont;
    HFONT rubyFont;
    IRenderTrace* trace;
    FitContext ctx;
    CTextFitter fitter;
    int x = 0;
    int y = 0;

    int& Along() { return vertical ? y : x; }
    void MoveAcross(int d)
    {
        if (vertical)
            x -= d;
        else
            y += d;
    }
    POINT WithOffset(int px, int py, int o) const { return vertical ? POINT{px - o, py + o} : POINT{px + o, py + o}; }

    void SetTextState(const CTelopLine& line)
    {
        dc.SetTextColor(line.m_crText);
        dc.SetBkMode((transparentText || line.m_nOutline != 0) ? TRANSPARENT : OPAQUE);
    }
    void Draw(int px, int py, const std::string& piece, int o, COLORREF crOutline, BOOL bFill)
    {
        if (trace)
            trace->OnPiece(px, py, o, bFill, dc.GetTextColor(), crOutline, vertical, piece);
        DrawOutlinedText(dc, px, py, piece, o, crOutline, bFill, vertical);
    }
    void DrawPiece(const std::string& piece, const CTelopLine& line)
    {
        Draw(x, y, piece, line.m_nOutline, line.m_crOutline, line.m_bOutlineFill);
    }

    void PlainLine(const CTelopLine& line, int extra);
    void SegmentedLine(const CTelopLine& line, int extra);
    void PlaceRuby(const CTelopLine& segment, int along);
};

void CTelopRenderer::Layout::PlainLine(const CTelopLine& line, int extra)
{
    ctx.extent = L;
    ctx.outline = line.m_nOutline;
    SetTextState(line);
    const char* text = line.m_strText.c_str();
    std::string piece;
    int cross = 0;
    int along = 0;
    for (;;) {
        const int done = fitter.FitText(text, ctx, piece, cross, along, true);
        text = nullptr;
        DrawPiece(piece, line);
        MoveAcross(done ? cross : cross + extra);
        if (done)
            break;
    }
}

void CTelopRenderer::Layout::SegmentedLine(const CTelopLine& line, int extra)
{
    const int o = line.m_nOutline;
    const int x0 = x;
    const int y0 = y;
    const int start = vertical ? y0 : x0;
    const UINT oldAlign = dc.SetTextAlign(TA_UPDATECP);
    POINT cp = WithOffset(x0, y0, o);
    dc.MoveTo(cp.x, cp.y);
    ctx.extent = L;

    std::string piece;
    int cross = 0;
    int along = 0;
    for (int i = 0; i < line.m_segments.GetSize(); ++i) {
        const CTelopLine& seg = line.m_segments[i];
        const bool hasRuby = !seg.m_strRuby.empty();
        ctx.outline = seg.m_nOutline;
        SetTextState(seg);
        const char* text = seg.m_strText.c_str();
        for (;;) {
            const bool atRowStart = Along() == start;
            int done = fitter.FitText(text, ctx, piece, cross, along, atRowStart);
            text = nullptr;
            bool skipped = false;
            if (hasRuby && !done) {
                if (!atRowStart) {
                    // A ruby segment is never split: it moves whole to the next row.
                    skipped = true;
                    text = seg.m_strText.c_str();
                } else {
                    FitContext whole = ctx;
                    whole.unlimited = true;
                    done = fitter.FitText(seg.m_strText.c_str(), whole, piece, cross, along, true);
                }
            }
            if (!skipped) {
                DrawPiece(piece, seg);
                if (hasRuby && attr.m_bShowRuby && seg.m_nRubyLevel <= attr.m_nShowRubyLevel)
                    PlaceRuby(seg, along);
            }
            if (done) {
                const POINT now = dc.GetCurrentPosition();
                Along() = (vertical ? now.y : now.x) - o;
                ctx.extent = L - Along();
                break;
            }
            Along() = start;
            MoveAcross(cross + extra);
            ctx.extent = L;
            cp = WithOffset(x, y, o);
            dc.MoveTo(cp.x, cp.y);
        }
    }
    Along() = start;
    MoveAcross(cross);
    ctx.extent = L;
    dc.SetTextAlign(oldAlign);
}

void CTelopRenderer::Layout::PlaceRuby(const CTelopLine& seg, int along)
{
    const POINT saved = dc.GetCurrentPosition();
    dc.SelectObject(rubyFont);
    const int o = seg.m_nOutline;
    int r = o / 2;
    if (r < 1 && o != 0)
        r = 1;

    FitContext rubyCtx = ctx;
    rubyCtx.outline = r;
    rubyCtx.unlimited = true;
    CTextFitter rubyFitter;
    std::string ruby;
    int rc = 0;
    int ra = 0;
    rubyFitter.FitText(seg.m_strRuby.c_str(), rubyCtx, ruby, rc, ra, true);

    int rx = vertical ? x + rc : x + (along - ra) / 2;
    int ry = vertical ? y + (along - ra) / 2 : y - rc;
    int& centred = vertical ? ry : rx;
    if (centred + ra > L)
        centred = L - ra;
    if (centred < 0)
        centred = 0;

    const POINT start = WithOffset(rx, ry, r);
    dc.MoveTo(start.x, start.y);
    Draw(rx, ry, ruby, r, seg.m_crOutline, seg.m_bOutlineFill);
    dc.SelectObject(mainFont);
    dc.MoveTo(saved.x, saved.y);
}

void CTelopRenderer::RenderTelops(CDeviceContext& dc, const CTelopAttributes& attr, const CTelopLineArray& lines,
                                  const RECT& rc, IRenderTrace* trace)
{
    const bool vertical = attr.m_bVertical != FALSE;
    const bool transparentText = attr.m_nOutline != 0 || (attr.m_nHatchType > 0 && attr.m_nHatchSpacing > 0);

    const COLORREF oldTextColor = dc.GetTextColor();
    const int oldBkMode = dc.GetBkMode();
    const COLORREF oldBkColor = dc.SetBkColor(attr.m_crBack);

    LOGFONT lf = vertical ? attr.m_lfVert : attr.m_lfHorz;
    if (vertical)
        lf.lfEscapement = ESCAPEMENT_DOWNWARDS;
    const HFONT mainFont = dc.CreateFontIndirect(lf);
    HFONT rubyFont = nullptr;
    if (attr.m_bShowRuby) {
        LOGFONT rl = lf;
        rl.lfHeight = lf.lfHeight / 2;
        if (rl.lfHeight < 1)
            rl.lfHeight = 1;
        rubyFont = dc.CreateFontIndirect(rl);
    }
    const HFONT oldFont = dc.SelectObject(mainFont);
    TEXTMETRIC tm;
    dc.GetTextMetrics(&tm);

    PaintBackground(dc, attr, rc);

    const int W = rc.right - rc.left;
    const int H = rc.bottom - rc.top;
    Layout layout{dc, attr, vertical, transparentText, vertical ? H : W, vertical ? W : H, tm.tmHeight,
                  mainFont, rubyFont, trace, FitContext{}, CTextFitter{}, vertical ? W : 0, 0};
    layout.ctx.pDC = &dc;
    layout.ctx.swap = vertical && !(tm.tmPitchAndFamily & TMPF_TRUETYPE);
    layout.ctx.spacing = attr.m_nLineSpacing + 100;
    layout.ctx.baseHeight = tm.tmHeight;

    const int h = tm.tmHeight;
    for (int i = 0; i < lines.GetSize(); ++i) {
        const CTelopLine& line = lines[i];
        const int o = line.m_nOutline;
        const long long cell = static_cast<long long>(h) + 2 * o;
        const int extra = static_cast<int>((cell * layout.ctx.spacing) / 100 - cell);
        layout.MoveAcross(extra);
        if (line.m_segments.IsEmpty())
            layout.PlainLine(line, extra);
        else
            layout.SegmentedLine(line, extra);
        if (vertical ? layout.x < 0 : layout.y > layout.C)
            break;
    }

    dc.SelectObject(oldFont);
    dc.DeleteObject(mainFont);
    if (rubyFont)
        dc.DeleteObject(rubyFont);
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

void CTelopRenderer::DrawOutlineRing(CDeviceContext& dc, int cx, int cy, const std::string& piece, int r)
{
    std::vector<POINT> copies;
    AddOutlineRing(cx, cy, r, copies);
    dc.TextOutCopies(piece.data(), static_cast<int>(piece.size()), copies.data(), static_cast<int>(copies.size()));
}

void CTelopRenderer::DrawOutlinedText(CDeviceContext& dc, int x, int y, const std::string& piece, int outline,
                                      COLORREF crOutline, BOOL bFill, BOOL bVertical)
{
    const int count = static_cast<int>(piece.size());
    if (outline == 0) {
        dc.TextOut(x, y, piece.data(), count);
        return;
    }
    const int X = bVertical ? x - outline : x + outline;
    const int Y = y + outline;
    std::vector<POINT> copies;
    if (outline == 1)
        copies = NeighbourCopies(X, Y);
    else if (bFill)
        copies = FilledRingCopies(X, Y, outline); // the rings from the outside in, as one set
    else
        AddOutlineRing(X, Y, outline, copies);
    dc.TextOutOverCopies(X, Y, piece.data(), count, copies.data(), static_cast<int>(copies.size()), crOutline);
}
