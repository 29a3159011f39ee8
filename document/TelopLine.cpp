/*
 * Builds display lines in one pass: the markup cuts the text into segments, and each segment
 * becomes a line of its own inside its parent, down to segments that have none.
 */
#include "TelopLine.h"

// Defined here because the header declares the array while CTelopLine is still incomplete, and
// destroying the owned pointers needs the full type.
CTelopLineArray::~CTelopLineArray() { RemoveAllLines(); }

int CTelopLineArray::AddLine(const std::string& text, COLORREF crText, int nOutline, COLORREF crOutline,
                             BOOL bOutlineFill, const char* ruby, int nRubyLevel, MarkupSwitches markup)
{
    // Taken before the append, so it is the new line's position: with three lines held, it is 3.
    const int index = GetSize();
    const std::vector<MarkupSegment> segments =
        SplitMarkup(text, SegmentAttributes{crText, nOutline, crOutline, bOutlineFill}, markup);
    m_lines.push_back(
        std::make_unique<CTelopLine>(text, crText, nOutline, crOutline, bOutlineFill, ruby, nRubyLevel, segments));
    return index;
}

void CTelopLineArray::RemoveAllLines()
{
    // Segments go with their lines; markup nests them at most two deep, so plain destruction is
    // enough.
    m_lines.clear();
}

CTelopLine::CTelopLine(const std::string& text, COLORREF crText, int nOutline, COLORREF crOutline, BOOL bOutlineFill,
                       const char* ruby, int nRubyLevel, const std::vector<MarkupSegment>& segments)
    : m_strText(text), m_crText(crText), m_nOutline(nOutline), m_crOutline(crOutline), m_bOutlineFill(bOutlineFill),
      m_strRuby(ruby ? ruby : ""), m_nRubyLevel(nRubyLevel)
{
    // Fills the array directly instead of through AddLine, so segment text is not split again.
    m_segments.m_lines.reserve(segments.size());
    for (const MarkupSegment& segment : segments)
        m_segments.m_lines.push_back(std::make_unique<CTelopLine>(segment));
}

// A segment without ruby passes null, which the delegated constructor stores as an empty string.
CTelopLine::CTelopLine(const MarkupSegment& segment)
    : CTelopLine(segment.text, segment.attributes.crText, segment.attributes.nOutline, segment.attributes.crOutline,
                 segment.attributes.bOutlineFill, segment.ruby ? segment.ruby->c_str() : nullptr, segment.rubyLevel,
                 segment.segments)
{
}
