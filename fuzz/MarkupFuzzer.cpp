// Inline markup: colour and ruby spans over any line. Markup only takes bytes away, every
// segment has text, ruby levels stay 0 to 9, segments nest at most two deep, and the same line
// always splits the same way.
#include "FuzzCheck.h"

#include "ColorTable.h"
#include "InlineMarkup.h"

#include <vector>

namespace {

// Checks one level of segments cut from text; returns their bytes (text and ruby).
std::size_t CheckSegments(const std::vector<MarkupSegment>& segments, const std::string& text, int depth)
{
    FUZZ_CHECK(segments.empty() || depth <= 2);
    FUZZ_CHECK(segments.size() <= text.size());
    std::size_t bytes = 0;
    for (const MarkupSegment& s : segments) {
        FUZZ_CHECK(!s.text.empty());
        FUZZ_CHECK(s.rubyLevel >= 0 && s.rubyLevel <= 9);
        FUZZ_CHECK(s.attributes.crText <= 0xFFFFFF && s.attributes.crOutline <= 0xFFFFFF);
        bytes += s.text.size() + (s.ruby ? s.ruby->size() : 0);
        // A ruby span's pieces are never split again.
        if (s.ruby)
            FUZZ_CHECK(s.segments.empty());
        FUZZ_CHECK(CheckSegments(s.segments, s.text, depth + 1) <= s.text.size());
    }
    return bytes;
}

bool Same(const std::vector<MarkupSegment>& a, const std::vector<MarkupSegment>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const MarkupSegment& x = a[i];
        const MarkupSegment& y = b[i];
        if (x.text != y.text || x.attributes.crText != y.attributes.crText ||
            x.attributes.crOutline != y.attributes.crOutline || x.ruby != y.ruby || x.rubyLevel != y.rubyLevel ||
            !Same(x.segments, y.segments))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzInput input(data, size);
    const std::uint8_t switches = input.Byte();
    std::string text = input.Rest();
    text = text.substr(0, text.find('\0')); // a line is a zero-terminated string
    CColorTable::Instance().EnsureBuiltIns();

    const MarkupSwitches markup = MarkupSwitchesOf(switches & 1, switches & 2);
    SegmentAttributes line;
    line.crText = RGB(1, 2, 3);
    const std::vector<MarkupSegment> segments = SplitMarkup(text, line, markup);
    FUZZ_CHECK(CheckSegments(segments, text, 1) <= text.size());
    if (markup == MarkupSwitches::None)
        FUZZ_CHECK(segments.empty());
    FUZZ_CHECK(Same(segments, SplitMarkup(text, line, markup)));

    // The argument readers never read past the line nor claim more than is there.
    for (std::size_t pos = 0; pos <= text.size() && pos < 64; ++pos) {
        COLORREF value = 0x123456;
        const std::size_t a = ParseColorArg(text, pos, value);
        FUZZ_CHECK(pos + a <= text.size());
        if (a == 0)
            FUZZ_CHECK(value == 0x123456);
        std::string rubyText;
        FUZZ_CHECK(pos + ParseRubyText(text, pos, rubyText) <= text.size());
        int level = -1;
        const std::size_t l = ParseRubyLevel(text, pos, level);
        FUZZ_CHECK(pos + l <= text.size());
        FUZZ_CHECK(level >= 0 && level <= 9);
    }
    return 0;
}
