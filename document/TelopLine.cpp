#include "TelopLine.h"

CTelopLineArray::~CTelopLineArray() { RemoveAllLines(); }

int CTelopLineArray::AddLine(const std::string& text, COLORREF crText, int nOutline, COLORREF crOutline,
                             BOOL bOutlineFill, const char* ruby, int nRubyLevel)
{
    const int index = GetSize();
    m_lines.push_back(std::make_unique<CTelopLine>(text, crText, nOutline, crOutline, bOutlineFill, ruby, nRubyLevel));
    return index;
}

void CTelopLineArray::RemoveAllLines()
{
    // Segments go with their lines; deep segment chains cannot occur (a segment is scanned at most
    // once per kind), so plain destruction is enough.
    m_lines.clear();
}

void CTelopLineArray::AddSegment(const std::string& text, COLORREF crText, int nOutline, COLORREF crOutline,
                                 BOOL bOutlineFill, const char* ruby, int rubyLevel)
{
    AddLine(text, crText, nOutline, crOutline, bOutlineFill, ruby, rubyLevel);
}

CTelopLine::CTelopLine(const std::string& text, COLORREF crText, int nOutline, COLORREF crOutline, BOOL bOutlineFill,
                       const char* ruby, int nRubyLevel)
    : m_strText(text), m_crText(crText), m_nOutline(nOutline), m_crOutline(crOutline), m_bOutlineFill(bOutlineFill),
      m_strRuby(ruby ? ruby : ""), m_nRubyLevel(nRubyLevel)
{
    if (g_bColorMarkup)
        ParseColorSpans();
    else if (g_bRubyMarkup)
        ParseRubySpans(m_strText);
}

void CTelopLine::ParseColorSpans() { ::ParseColorSpans(m_strText, Attributes(), m_segments); }

void CTelopLine::ParseRubySpans(const std::string& text) { ::ParseRubySpans(text, Attributes(), m_segments); }
