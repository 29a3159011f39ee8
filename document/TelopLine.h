// One telop line of the display list, with the drawing attributes frozen when it arrived, and
// CTelopLineArray, the owning array that is the display list (and each line's segment list).
// When inline markup is on, construction splits the text into segment lines; nothing edits a
// line after that.
#pragma once

#include "InlineMarkup.h"
#include "WinTypes.h"

#include <memory>
#include <string>
#include <vector>

class CTelopLine;

class CTelopLineArray final : public ISegmentSink {
public:
    CTelopLineArray() = default;
    CTelopLineArray(const CTelopLineArray&) = delete;
    CTelopLineArray& operator=(const CTelopLineArray&) = delete;
    ~CTelopLineArray() override;

    // Creates a line from these values and appends it; returns its index. ruby may be null.
    int AddLine(const std::string& text, COLORREF crText, int nOutline, COLORREF crOutline, BOOL bOutlineFill,
                const char* ruby, int nRubyLevel);
    void RemoveAllLines();

    int GetSize() const { return static_cast<int>(m_lines.size()); }
    bool IsEmpty() const { return m_lines.empty(); }
    const CTelopLine* GetAt(int index) const { return m_lines[static_cast<std::size_t>(index)].get(); }
    const CTelopLine& operator[](int index) const { return *GetAt(index); }

    void AddSegment(const std::string& text, COLORREF crText, int nOutline, COLORREF crOutline, BOOL bOutlineFill,
                    const char* ruby, int rubyLevel) override;

private:
    std::vector<std::unique_ptr<CTelopLine>> m_lines;
};

class CTelopLine {
public:
    CTelopLine(const std::string& text, COLORREF crText, int nOutline, COLORREF crOutline, BOOL bOutlineFill,
               const char* ruby, int nRubyLevel);
    virtual ~CTelopLine() = default;
    CTelopLine(const CTelopLine&) = delete;
    CTelopLine& operator=(const CTelopLine&) = delete;

    void ParseColorSpans();
    void ParseRubySpans(const std::string& text);

    std::string m_strText;
    COLORREF m_crText;
    int m_nOutline;
    COLORREF m_crOutline;
    BOOL m_bOutlineFill;
    std::string m_strRuby;
    int m_nRubyLevel;
    CTelopLineArray m_segments;

private:
    SegmentAttributes Attributes() const { return {m_crText, m_nOutline, m_crOutline, m_bOutlineFill}; }
};
