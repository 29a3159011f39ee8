// The last page drawn into a surface, remembered so that a refresh that would draw the very same
// page again (a wait that refreshes an unchanged display list) leaves the surface as it is.
//
// The page is "the same" when the surface, its rectangle, the drawing state the render starts
// from, the attributes the page is drawn from and every line and segment of the display list are
// equal to those of the last render through this cache. The caller owns the surface's pixels:
// whenever anything else draws on it, it is resized, or it is replaced by a new surface (which
// may have the old one's address), call Invalidate().
#pragma once

#include "TelopRenderer.h"

#include <string>
#include <vector>

class CPageRenderCache {
public:
    // Renders the page unless it is the one already in dc; returns true when it drew. With a trace,
    // the pieces are reported either way (a page first drawn without a trace is drawn again).
    bool Render(CDeviceContext& dc, const CTelopAttributes& attributes, const CTelopLineArray& lines, const RECT& rc,
                IRenderTrace* trace = nullptr);
    void Invalidate() { m_bValid = false; }

private:
    struct LineKey {
        std::string text;
        COLORREF crText = 0;
        int outline = 0;
        COLORREF crOutline = 0;
        BOOL fill = FALSE;
        std::string ruby;
        int rubyLevel = 0;
        int segments = 0; // the segment keys follow this one
    };
    class Recorder;

    bool Matches(const CDeviceContext& dc, const CTelopAttributes& page, const CTelopLineArray& lines,
                 const RECT& rc) const;
    void Capture(const CDeviceContext& dc, const CTelopAttributes& page, const CTelopLineArray& lines,
                 const RECT& rc);

    bool m_bValid = false;
    const CDeviceContext* m_pDC = nullptr;
    RECT m_rc{};
    UINT m_nAlign = 0;
    POINT m_ptStart{};     // current position before the render (it matters in TA_UPDATECP mode)
    POINT m_ptEnd{};       // and after it, restored when the render is skipped
    EdgeMode m_edge = EdgeMode::Smooth;
    CTelopAttributes m_page; // as the page reads them
    std::vector<LineKey> m_lines; // each line, then its segments
    bool m_bHavePieces = false;
    std::vector<PagePiece> m_pieces;
};
