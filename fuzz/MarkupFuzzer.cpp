// Inline markup: colour and ruby spans over any line. Markup only takes bytes away, every
// segment has text, ruby levels stay 0 to 9, and the switches are on again after each scan.
#include "FuzzCheck.h"

#include "ColorTable.h"
#include "InlineMarkup.h"

namespace {

class CCheckingSink : public ISegmentSink {
public:
    void AddSegment(const std::string& text, COLORREF crText, int, COLORREF crOutline, BOOL, const char* ruby,
                    int level) override
    {
        FUZZ_CHECK(!text.empty());
        FUZZ_CHECK(level >= 0 && level <= 9);
        FUZZ_CHECK(crText <= 0xFFFFFF && crOutline <= 0xFFFFFF);
        bytes += text.size() + (ruby ? std::string(ruby).size() : 0);
        ++segments;
        FUZZ_CHECK(segments <= limit);
    }
    std::size_t bytes = 0;
    std::size_t segments = 0;
    std::size_t limit = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzInput input(data, size);
    const std::uint8_t switches = input.Byte();
    std::string text = input.Rest();
    text = text.substr(0, text.find('\0')); // a line is a zero-terminated string
    CColorTable::Instance().EnsureBuiltIns();

    g_bColorMarkup = (switches & 1) ? TRUE : FALSE;
    g_bRubyMarkup = (switches & 2) ? TRUE : FALSE;
    const BOOL color = g_bColorMarkup;
    const BOOL ruby = g_bRubyMarkup;
    CCheckingSink sink;
    sink.limit = text.size() + 1;
    SegmentAttributes line;
    line.crText = RGB(1, 2, 3);
    if (switches & 4)
        ParseRubySpans(text, line, sink);
    else
        ParseColorSpans(text, line, sink);
    FUZZ_CHECK(g_bColorMarkup == color && g_bRubyMarkup == ruby);
    FUZZ_CHECK(sink.bytes <= text.size());
    if (!color && !(switches & 4))
        FUZZ_CHECK(sink.segments == 0);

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
    g_bColorMarkup = FALSE;
    g_bRubyMarkup = FALSE;
    return 0;
}
