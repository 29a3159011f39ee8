// Draws the page: background and hatch, then every piece of the page model (PageLayout.h) with
// its outline and ruby. RenderTelops is the whole recipe (fonts, layout, drawing) over the
// attribute set and display list it is given; it keeps nothing between renders. Showing the
// result (and keying or shaping the window) is the caller's business.
#pragma once

#include "DeviceContext.h"
#include "PageLayout.h"
#include "TelopAttributes.h"
#include "TelopLine.h"

#include <vector>

// Told about every piece drawn, ruby included, in drawing order.
class IRenderTrace {
public:
    virtual ~IRenderTrace() = default;
    virtual void OnPiece(const PagePiece& piece) = 0;
};

class CTelopRenderer {
public:
    // Renders the whole page into dc, whose surface is the client rectangle rc (origin 0,0).
    // trace, when given, hears of every piece drawn.
    static void RenderTelops(CDeviceContext& dc, const CTelopAttributes& attributes, const CTelopLineArray& lines,
                             const RECT& rc, IRenderTrace* trace = nullptr);
    // The drawing stage: background, then the pieces, with the fonts the page was laid out with.
    // Text colour, background mode and colour, alignment and the current position are as before
    // afterwards.
    static void DrawPage(CDeviceContext& dc, const CPageFonts& fonts, const CTelopAttributes& attributes,
                         const PageLayout& page, const RECT& rc, IRenderTrace* trace = nullptr);
    // The attributes as the page reads them: those it is not drawn from (the colours and outline
    // of lines still to come, transparency, the markup switches) at their defaults, so that two
    // sets that draw the same page compare equal.
    static CTelopAttributes PageAttributes(const CTelopAttributes& attributes);
    static void PaintBackground(CDeviceContext& dc, const CTelopAttributes& attributes, const RECT& rc);
    // One piece with its outline, pen at (x, y), in the text colour and background mode in force.
    static void DrawOutlinedText(CDeviceContext& dc, int x, int y, const std::string& piece, int outline,
                                 COLORREF crOutline, OutlineFill fill, Writing writing);
    // Appends the copy positions of one outline ring of radius r around (cx, cy), in drawing order.
    static void AddOutlineRing(int cx, int cy, int r, std::vector<POINT>& positions);
};
