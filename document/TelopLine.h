// One telop line of the display list, with the drawing attributes frozen when it arrived, and
// CTelopLineArray, the owning array that is the display list (and each line's segment list).
// A line is built whole from its text and the segments the markup split it into; nothing edits
// a line after that.
#pragma once

#include "InlineMarkup.h"
#include "WinTypes.h"

#include <memory>
#include <string>
#include <vector>

class CTelopLine;

class CTelopLineArray final {
public:
    CTelopLineArray() = default;
    CTelopLineArray(const CTelopLineArray&) = delete;
    CTelopLineArray& operator=(const CTelopLineArray&) = delete;
    ~CTelopLineArray();

    // Creates a line from these values and appends it; returns its index. ruby may be null. The
    // switches say which markup splits the text into segments (none by default).
    int AddLine(const std::string& text, COLORREF crText, int nOutline, COLORREF crOutline, BOOL bOutlineFill,
                const char* ruby, int nRubyLevel, MarkupSwitches markup = MarkupSwitches::None);
    void RemoveAllLines();

    int GetSize() const { return static_cast<int>(m_lines.size()); }
    bool IsEmpty() const { return m_lines.empty(); }
    const CTelopLine* GetAt(int index) const { return m_lines[static_cast<std::size_t>(index)].get(); }
    const CTelopLine& operator[](int index) const { return *GetAt(index); }

private:
    friend class CTelopLine;
    std::vector<std::unique_ptr<CTelopLine>> m_lines;
};

class CTelopLine final {
public:
    // ruby may be null; segments are what the markup made of text (see SplitMarkup).
    CTelopLine(const std::string& text, COLORREF crText, int nOutline, COLORREF crOutline, BOOL bOutlineFill,
               const char* ruby, int nRubyLevel, const std::vector<MarkupSegment>& segments = {});
    explicit CTelopLine(const MarkupSegment& segment);
    CTelopLine(const CTelopLine&) = delete;
    CTelopLine& operator=(const CTelopLine&) = delete;

    std::string m_strText;
    COLORREF m_crText;
    int m_nOutline;
    COLORREF m_crOutline;
    BOOL m_bOutlineFill;
    std::string m_strRuby;
    int m_nRubyLevel;
    CTelopLineArray m_segments;
};
