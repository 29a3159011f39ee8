// The inline markup of text lines: colour spans "$(text)<c1><c2>" and ruby spans
// "#(base)<ruby><level>". The scans cut a line into segments and hand each to a sink; the
// document's CTelopLine is the sink and turns each into a segment line.
//
// g_bColorMarkup and g_bRubyMarkup are the process-wide switches (".ic", ".rc"). Each doubles as
// a re-entry guard: a scan clears its switch while it runs and sets it to 1 again at its end, so a
// segment created during a scan is not scanned again by the same kind of scan.
#pragma once

#include "WinTypes.h"

#include <string>

extern BOOL g_bColorMarkup;
extern BOOL g_bRubyMarkup;

// The attributes a line gives its plain segments.
struct SegmentAttributes {
    COLORREF crText = 0;
    int nOutline = 0;
    COLORREF crOutline = 0;
    BOOL bOutlineFill = FALSE;
};

class ISegmentSink {
public:
    virtual ~ISegmentSink() = default;
    // ruby is nullptr for a segment without ruby.
    virtual void AddSegment(const std::string& text, COLORREF crText, int nOutline, COLORREF crOutline,
                            BOOL bOutlineFill, const char* ruby, int rubyLevel) = 0;
};

// Colour-span scan; does nothing unless g_bColorMarkup is set. Plain parts go through the ruby
// scan when g_bRubyMarkup is set.
void ParseColorSpans(const std::string& text, const SegmentAttributes& line, ISegmentSink& sink);
// Ruby-span scan; does nothing unless g_bRubyMarkup is set.
void ParseRubySpans(const std::string& text, const SegmentAttributes& line, ISegmentSink& sink);

// Readers of one angle-bracket argument starting at text[pos]. Each returns the number of bytes
// consumed, 0 when there is no argument; then ParseColorArg leaves color unchanged,
// ParseRubyText gives an empty ruby and ParseRubyLevel gives 0.
std::size_t ParseColorArg(const std::string& text, std::size_t pos, COLORREF& color);
std::size_t ParseRubyText(const std::string& text, std::size_t pos, std::string& ruby);
std::size_t ParseRubyLevel(const std::string& text, std::size_t pos, int& level);
