// The inline markup of text lines: colour spans "$(text)<c1><c2>" and ruby spans
// "#(base)<ruby><level>". SplitMarkup is a pure function from a line's text, the text
// attributes in force and the markup switches (the document's ".ic" and ".rc") to the segments
// the line is made of; it keeps no state, so any line may be split at any time.
//
// Segments are lines of their own and are split again as such, but only by the markup their
// scan leaves them: a colour span may still carry ruby, a ruby span carries nothing more. So a
// line is at most two levels deep.
#pragma once

#include "WinTypes.h"

#include <optional>
#include <string>
#include <vector>

// Which markup splits a line: the document's m_bColorMarkup (".ic") and m_bRubyMarkup (".rc").
enum class MarkupSwitches : unsigned {
    None = 0,
    ColorSpans = 1u << 0,
    RubySpans = 1u << 1,
    Both = ColorSpans | RubySpans,
};

constexpr MarkupSwitches operator|(MarkupSwitches a, MarkupSwitches b)
{
    return static_cast<MarkupSwitches>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool HasSwitch(MarkupSwitches set, MarkupSwitches one)
{
    return (static_cast<unsigned>(set) & static_cast<unsigned>(one)) != 0;
}
constexpr MarkupSwitches MarkupSwitchesOf(BOOL bColorMarkup, BOOL bRubyMarkup)
{
    return (bColorMarkup ? MarkupSwitches::ColorSpans : MarkupSwitches::None) |
           (bRubyMarkup ? MarkupSwitches::RubySpans : MarkupSwitches::None);
}

// The attributes a line draws its text with, and gives its plain segments.
struct SegmentAttributes {
    COLORREF crText = 0;
    int nOutline = 0;
    COLORREF crOutline = 0;
    BOOL bOutlineFill = FALSE;
};

struct MarkupSegment {
    std::string text; // markup removed; never empty
    SegmentAttributes attributes;
    std::optional<std::string> ruby; // set (possibly empty) only for a ruby span
    int rubyLevel = 0;               // 0 to 9
    std::vector<MarkupSegment> segments; // this segment's own split, as a line of its own
};

// The segments of a line in text order; none when no switch is on or the markup leaves no text
// (the line is then drawn from its own text).
std::vector<MarkupSegment> SplitMarkup(const std::string& text, const SegmentAttributes& line,
                                       MarkupSwitches switches);

// Readers of one angle-bracket argument starting at text[pos]. Each returns the number of bytes
// consumed, 0 when there is no argument; then ParseColorArg leaves color unchanged,
// ParseRubyText gives an empty ruby and ParseRubyLevel gives 0.
std::size_t ParseColorArg(const std::string& text, std::size_t pos, COLORREF& color);
std::size_t ParseRubyText(const std::string& text, std::size_t pos, std::string& ruby);
std::size_t ParseRubyLevel(const std::string& text, std::size_t pos, int& level);
