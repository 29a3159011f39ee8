/*
 * Skips drawing a page when the surface already shows it. Render compares the request with a
 * snapshot of the last one through Matches; on a difference it takes a new snapshot with Capture,
 * draws, and notes where the current position ended. A skipped render still has the visible
 * effects of a real one: the pieces go to the trace and the position moves to its end. The
 * snapshot flattens the display list, so Matches and Capture must walk lines and segments in the
 * same order.
 */
#include "PageRenderCache.h"

namespace {

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// Keeps the pieces of a render while passing them on.
class CPageRenderCache::Recorder final : public IRenderTrace {
public:
    // Holds a reference to the list and calls next unchecked, so next must not be null and both
    // must outlive the render.
    Recorder(std::vector<PagePiece>& pieces, IRenderTrace* next) : m_pieces(pieces), m_pNext(next) {}
    void OnPiece(const PagePiece& piece) override
    {
        m_pieces.push_back(piece);
        m_pNext->OnPiece(piece);
    }

private:
    std::vector<PagePiece>& m_pieces;
    IRenderTrace* m_pNext;
};

bool CPageRenderCache::Render(CDeviceContext& dc, const CTelopAttributes& attributes, const CTelopLineArray& lines,
                              const RECT& rc, IRenderTrace* trace)
{
    // Only the snapshot uses these reduced attributes; the renderer is given the full set.
    const CTelopAttributes page = CTelopRenderer::PageAttributes(attributes);
    if (Matches(dc, page, lines, rc) && (!trace || m_bHavePieces)) {
        if (trace)
            for (const PagePiece& piece : m_pieces)
                trace->OnPiece(piece);
        dc.MoveTo(m_ptEnd.x, m_ptEnd.y);
        return false;
    }
    // Must come before drawing, which can move the current position that the snapshot records as
    // the start.
    Capture(dc, page, lines, rc);
    m_pieces.clear();
    if (trace) {
        Recorder recorder(m_pieces, trace);
        CTelopRenderer::RenderTelops(dc, attributes, lines, rc, &recorder);
    } else {
        CTelopRenderer::RenderTelops(dc, attributes, lines, rc);
    }
    // Tells a page drawn without a trace from one that produced no pieces; both leave m_pieces
    // empty.
    m_bHavePieces = trace != nullptr;
    m_ptEnd = dc.GetCurrentPosition();
    m_bValid = true;
    return true;
}

bool CPageRenderCache::Matches(const CDeviceContext& dc, const CTelopAttributes& page, const CTelopLineArray& lines,
                               const RECT& rc) const
{
    if (!m_bValid || &dc != m_pDC || !SameRect(rc, m_rc) || dc.GetTextAlign() != m_nAlign ||
        dc.GetEdgeMode() != m_edge)
        return false;
    // Outside this mode a different start position does not force a redraw. m_nAlign equals the
    // context's alignment here, as checked above.
    if (m_nAlign & TA_UPDATECP) {
        const POINT cp = dc.GetCurrentPosition();
        if (cp.x != m_ptStart.x || cp.y != m_ptStart.y)
            return false;
    }
    if (page != m_page)
        return false;

    std::size_t k = 0;
    // Compares one line or segment with the next key and steps k, so calls must follow the order
    // of Capture.
    auto same = [this, &k](const CTelopLine& line) {
        if (k >= m_lines.size())
            return false;
        const LineKey& key = m_lines[k++];
        // The segment count keeps the nesting apart: line A holding segment B and two plain lines
        // A and B both flatten to A, B, but their counts are 1, 0 and 0, 0.
        return key.text == line.m_strText && key.crText == line.m_crText && key.outline == line.m_nOutline &&
               key.crOutline == line.m_crOutline && key.fill == line.m_bOutlineFill && key.ruby == line.m_strRuby &&
               key.rubyLevel == line.m_nRubyLevel && key.segments == line.m_segments.GetSize();
    };
    for (int i = 0; i < lines.GetSize(); ++i) {
        const CTelopLine& line = lines[i];
        if (!same(line))
            return false;
        for (int j = 0; j < line.m_segments.GetSize(); ++j)
            if (!same(line.m_segments[j]))
                return false;
    }
    // Keys left over mean the list has become shorter, even though everything in it matched.
    return k == m_lines.size();
}

// Copies the texts and colours instead of pointing at the lines, so later edits to the display
// list show up as differences. A new field that affects drawing belongs in LineKey, here and in
// Matches.
void CPageRenderCache::Capture(const CDeviceContext& dc, const CTelopAttributes& page, const CTelopLineArray& lines,
                               const RECT& rc)
{
    m_pDC = &dc;
    m_rc = rc;
    m_nAlign = dc.GetTextAlign();
    m_ptStart = dc.GetCurrentPosition();
    m_edge = dc.GetEdgeMode();
    m_page = page;

    m_lines.clear();
    auto add = [this](const CTelopLine& line) {
        m_lines.push_back(LineKey{line.m_strText, line.m_crText, line.m_nOutline, line.m_crOutline,
                                  line.m_bOutlineFill, line.m_strRuby, line.m_nRubyLevel,
                                  line.m_segments.GetSize()});
    };
    for (int i = 0; i < lines.GetSize(); ++i) {
        const CTelopLine& line = lines[i];
        add(line);
        for (int j = 0; j < line.m_segments.GetSize(); ++j)
            add(line.m_segments[j]);
    }
}
