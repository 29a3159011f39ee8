// Random lines through classification, every reader and both scans: nothing may crash or read
// out of bounds. Run under the sanitizers as well.
#include "ScriptLine.h"

#include "ScriptFixture.h"

#include <random>
#include <string>
#include <vector>

namespace {

// Walks a line's segments, their own segments included.
struct SegmentCount {
    std::size_t bytes = 0;
    std::size_t count = 0;

    // Recurses into a segment's own segments before counting it, so both totals cover all depths.
    // EXPECT rather than ASSERT lets the walk finish, so one bad segment does not hide the rest.
    void Add(const std::vector<MarkupSegment>& segments)
    {
        for (const MarkupSegment& s : segments) {
            EXPECT_FALSE(s.text.empty());
            EXPECT_GE(s.rubyLevel, 0);
            EXPECT_LE(s.rubyLevel, 9);
            bytes += s.text.size();
            if (s.ruby)
                bytes += s.ruby->size();
            Add(s.segments);
            ++count;
        }
    }
};

// Bytes biased towards what the grammar cares about, plus any non-NUL byte and lone lead bytes.
std::string RandomLine(std::mt19937& rng)
{
    static const char* const kPieces[] = {".", "..", "(", ")", ",", "$", "$$", "$(", "#", "##", "#(", "<", ">",
                                          "<Red>", "<ff00ff>", "<3>", "-", "+", " ", "\t", "9", "2147483648",
                                          "\x82", "\x82\xa0", "\x81", "\xfc", "\xe0\x7f"};
    // The prefixes that end in a bracket leave it open; it is closed only if the random part
    // supplies a ")", so both closed and unclosed arguments occur.
    static const char* const kPrefixes[] = {"", ".fs(", ".ff(", ".wz(", ".dc(", ".tc(", ".rb(", ".il(", ".ex(", ".x"};
    std::uniform_int_distribution<int> lengthDist(0, 40);
    std::uniform_int_distribution<int> kindDist(0, 3);
    std::uniform_int_distribution<std::size_t> pieceDist(0, sizeof kPieces / sizeof kPieces[0] - 1);
    std::uniform_int_distribution<std::size_t> prefixDist(0, sizeof kPrefixes / sizeof kPrefixes[0] - 1);
    std::uniform_int_distribution<int> byteDist(1, 255);

    std::string line = kPrefixes[prefixDist(rng)];
    const int length = lengthDist(rng);
    for (int i = 0; i < length; ++i) {
        if (kindDist(rng) == 0)
            line += static_cast<char>(byteDist(rng));
        else
            line += kPieces[pieceDist(rng)];
    }
    return line;
}

class RobustnessTest : public ScriptFixture {};

TEST_F(RobustnessTest, RandomLinesThroughEveryReaderAndScan)
{
    // The fixed seed repeats the engine's sequence on every run, but the standard leaves the
    // distributions' algorithms to the library, so the n in a failure trace names the same line
    // only with the same standard library.
    std::mt19937 rng(20240611u);
    for (int n = 0; n < 4000; ++n) {
        const std::string text = RandomLine(rng);
        SCOPED_TRACE(n);
        const CScriptLine line(text);

        const int kind = line.GetKind();
        EXPECT_GE(kind, LINE_TEXT);
        EXPECT_LE(kind, LINE_UNRECOGNIZED);
        EXPECT_LE(line.GetText().size(), text.size());
        EXPECT_LE(line.GetArgs().size(), text.size());

        COLORREF color = 0;
        BOOL on = 0;
        int a = 0;
        int b = 0;
        std::string s;
        line.ReadColor(color);
        // The readers share these variables and leave them alone when they reject, so a range is
        // checked only after acceptance; otherwise a could still hold an earlier reader's value.
        if (line.ReadOutline(a)) {
            EXPECT_GE(a, 0);
            EXPECT_LE(a, 50);
        }
        line.ReadOutlineFill(on);
        line.ReadVertical(on);
        line.ReadPosition(a, b);
        line.ReadSize(a, b);
        if (line.ReadFontSize(a, b)) {
            EXPECT_GE(b, 1);
        }
        line.ReadFontFace(a, s);
        line.ReadWaitTime(a);
        line.ReadPath(s);
        line.ReadDeferRefresh(on);
        if (line.ReadLineSpacing(a)) {
            EXPECT_GE(a, 0);
            EXPECT_LE(a, 100);
        }
        line.ReadColorMarkup(on);
        line.ReadLevel(on, a);
        line.ReadTopmost(on);
        // This can add to the shared colour table, which is cleared only around the whole test.
        // Later lines therefore see colours from earlier ones, and repeating a failure may need
        // the iterations before it.
        line.DefineColorArg();
        line.ReadHatchType(a);
        line.ReadHatchSpacing(a);
        line.ReadTransparent(on);

        for (MarkupSwitches switches :
             {MarkupSwitches::ColorSpans, MarkupSwitches::RubySpans, MarkupSwitches::Both}) {
            SegmentCount segments;
            segments.Add(SplitMarkup(text, SegmentAttributes{}, switches));
            // Segments of segments are counted too, so allow for one level of nesting.
            EXPECT_LE(segments.bytes, 2 * text.size());
        }
    }
}

TEST_F(RobustnessTest, ArgumentReadersAtEveryPosition)
{
    std::mt19937 rng(7u);
    // Classifying a dot line fills the empty colour table, so the parsers called directly below
    // run with the built-in names present.
    CScriptLine(".").GetKind();
    for (int n = 0; n < 1000; ++n) {
        const std::string text = RandomLine(rng);
        for (std::size_t pos = 0; pos <= text.size() + 1; ++pos) {
            COLORREF c = 0;
            std::string ruby;
            int level = 0;
            // The min keeps the unsigned subtraction from wrapping at the position past the end:
            // with 5 bytes and pos 6 the bound is 5 - 5 = 0, whereas 5 - 6 would be a huge value
            // that any result passes.
            EXPECT_LE(ParseColorArg(text, pos, c), text.size() - std::min(pos, text.size()));
            EXPECT_LE(ParseRubyText(text, pos, ruby), text.size() - std::min(pos, text.size()));
            EXPECT_LE(ParseRubyLevel(text, pos, level), text.size() - std::min(pos, text.size()));
        }
    }
}

TEST_F(RobustnessTest, LongLineOfClosingBracketsStaysCheap)
{
    CScriptLine(".").GetKind();
    // No time limit is asserted: a scan that started over at each bracket would show only as a
    // very long run, with 200000 passes over up to 200000 bytes.
    const std::string text = "$(a)<" + std::string(200000, '>');
    SegmentCount segments;
    segments.Add(SplitMarkup(text, SegmentAttributes{}, MarkupSwitches::ColorSpans));
    EXPECT_EQ(segments.count, 2u);
}

} // namespace
