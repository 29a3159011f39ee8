// Draws the page: background and hatch, then every telop of the display list laid out in rows or
// right-to-left columns, each piece with its outline and ruby. It reads the attribute set and the
// display list it is given at every render and keeps nothing between renders; showing the result (and keying or shaping the
// window) is the caller's business.
#pragma once

#include "DeviceContext.h"
#include "TelopAttributes.h"
#include "TelopLine.h"
#include "TextFitter.h"

#include <string>
#include <vector>

// Told about every piece the layout hands to DrawOutlinedText, ruby included, in drawing order:
// the pen position passed in, the outline, the colours in force and the piece's bytes.
class IRenderTrace {
public:
    virtual ~IRenderTrace() = default;
    virtual void OnPiece(int x, int y, int outline, BOOL bFill, COLORREF crText, COLORREF crOutline, BOOL bVertical,
                         const std::string& piece) = 0;
};

class CTelopRenderer {
public:
    // Renders the whole page into dc, whose surface is the client rectangle rc (origin 0,0).
    // trace, when given, hears of every piece drawn.
    static void RenderTelops(CDeviceContext& dc, const CTelopAttributes& attributes, const CTelopLineArray& lines,
                             const RECT& rc, IRenderTrace* trace = nullptr);
    // The attributes as the page reads them: those it is not drawn from (the colours and outline
    // of lines still to come, transparency, the markup switches) at their defaults, so that two
    // sets that draw the same page compare equal.
    static CTelopAttributes PageAttributes(const CTelopAttributes& attributes);
    static void PaintBackground(CDeviceContext& dc, const CTelopAttributes& attributes, const RECT& rc);
    static void DrawOutlinedText(CDeviceContext& dc, int x, int y, const std::string& piece, int outline,
                                 COLORREF crOutline, BOOL bFill, BOOL bVertical);
    // Draws copies of the piece on one circle of radius r around (cx, cy).
    static void DrawOutlineRing(CDeviceContext& dc, int cx, int cy, const std::string& piece, int r);
    // Appends the copy positions of one outline ring of radius r around (cx, cy), in drawing order.
    static void AddOutlineRing(int cx, int cy, int r, std::vector<POINT>& positions);

private:
    struct Layout;
};
