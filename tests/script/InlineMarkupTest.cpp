/*
 * Checks how a line of text with inline markup is split into segments: "$(text)<colour><outline>"
 * recolours a span, and "#(base)<reading><level>" puts a ruby reading on one. Most tests are
 * tables of lines with the segments they should give, run through Check, which calls SplitMarkup
 * with the switches for the scans wanted. With both switches on, the colour scan goes first and
 * hands the text between its spans to the ruby scan. Further tests look at the segments nested in
 * a segment, and at the parsers that read one bracketed argument each. Colour names come from the
 * fixture's table, filled before each test.
 */
#include "InlineMarkup.h"

#include "ScriptFixture.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// The line's own two colours are not in the built-in table, so a segment that inherits them cannot
// be mistaken for one coloured by name.
constexpr COLORREF kText = RGB(10, 20, 30);
constexpr COLORREF kOutline = RGB(40, 50, 60);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kNavy = RGB(0, 0, 128);

SegmentAttributes LineAttributes()
{
    SegmentAttributes a;
    a.crText = kText;
    a.nOutline = 3;
    a.crOutline = kOutline;
    a.bOutlineFill = TRUE;
    return a;
}

// What a row expects of one segment; outline width and fill are always the line's.
struct Expected {
    const char* text;
    COLORREF crText;
    COLORREF crOutline;
    // Null means the segment has no ruby at all; "" means a ruby span whose reading is empty or
    // was not given.
    const char* ruby;
    // A reading without a level gives 1; a span without a reading, and text without ruby, give 0.
    int level;
};

struct Row {
    const char* line;
    std::vector<Expected> segments;
};

class InlineMarkupTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        // The override hides the base's set-up, so it has to be called here, before the table is
        // used.
        ScriptFixture::SetUp();
        Table().EnsureBuiltIns();
    }

    // The segments the document's line would get with these switches.
    static std::vector<MarkupSegment> Split(const std::string& text, MarkupSwitches switches)
    {
        return SplitMarkup(text, LineAttributes(), switches);
    }

    static void Check(const std::vector<Row>& rows, MarkupSwitches switches)
    {
        for (const Row& r : rows) {
            const std::vector<MarkupSegment> got = Split(r.line, switches);
            // Fatal, because the loop indexes the expected segments by the actual count. It leaves
            // Check, so the rows after a failing one are not run.
            ASSERT_EQ(got.size(), r.segments.size()) << r.line;
            for (std::size_t i = 0; i < got.size(); ++i) {
                const Expected& e = r.segments[i];
                const MarkupSegment& g = got[i];
                SCOPED_TRACE(std::string(r.line) + " segment " + std::to_string(i));
                EXPECT_EQ(g.text, e.text);
                EXPECT_EQ(g.attributes.crText, e.crText);
                EXPECT_EQ(g.attributes.crOutline, e.crOutline);
                EXPECT_EQ(g.attributes.nOutline, 3);
                EXPECT_EQ(g.attributes.bOutlineFill, TRUE);
                EXPECT_EQ(g.ruby.has_value(), e.ruby != nullptr);
                // A mismatch in presence is reported by the line above; this keeps a missing ruby
                // or a null expectation from being read.
                if (g.ruby && e.ruby) {
                    EXPECT_EQ(*g.ruby, e.ruby);
                }
                EXPECT_EQ(g.rubyLevel, e.level);
            }
        }
    }
};

Expected Plain(const char* text) { return {text, kText, kOutline, nullptr, 0}; }
Expected Colored(const char* text, COLORREF text1, COLORREF outline) { return {text, text1, outline, nullptr, 0}; }
Expected Ruby(const char* text, const char* ruby, int level) { return {text, kText, kOutline, ruby, level}; }

// "$$" gives "$" and a lone "$" is dropped, but text inside a span is kept as written and ends at
// the first ")". An empty span adds no segment, yet its arguments are still consumed: "$()<Red>x"
// leaves just "x". A span that is not closed becomes plain text of its own.
TEST_F(InlineMarkupTest, ColourSpans)
{
    // Arguments must follow the ")" directly, text colour first and outline second. If the first
    // cannot be read, the second is not tried, and both stay in the text: "$(a)<zz><Red>" gives
    // "a" and "<zz><Red>". In "$(a)<zz>xyz>b" the argument is "zz>xyz", six bytes that are read as
    // hex, and with no hex digit among them the result is black.
    Check(
        {
            {"ab$(cd)<Red><White>ef", {Plain("ab"), Colored("cd", kRed, kWhite), Plain("ef")}},
            {"price 5$$", {Plain("price 5$")}},
            {"$(cd)ef", {Plain("cd"), Plain("ef")}},
            {"plain text", {Plain("plain text")}},
            {"", {}},
            {"$", {}},
            {"$()", {}},
            {"$(", {}},
            {"ab$(", {Plain("ab")}},
            {"$()<Red>x", {Plain("x")}},
            {"$(a)<zz>", {Plain("a"), Plain("<zz>")}},
            {"$(a)<abcde>", {Plain("a"), Plain("<abcde>")}},
            {"$(a)<Red>", {Colored("a", kRed, kOutline)}},
            {"$(a)<red><NAVY>", {Colored("a", kRed, kNavy)}},
            {"$(a)<Red><zz>", {Colored("a", kRed, kOutline), Plain("<zz>")}},
            {"$(a)<zz><Red>", {Plain("a"), Plain("<zz><Red>")}},
            {"$(a) <Red>", {Plain("a"), Plain(" <Red>")}},
            {"$(a)<123456><abcdef>", {Colored("a", RGB(0x12, 0x34, 0x56), RGB(0xab, 0xcd, 0xef))}},
            // The first '>' closes nothing known, so the argument runs on to a later one.
            {"$(a)<zz>xyz>b", {Colored("a", RGB(0, 0, 0), kOutline), Plain("b")}},
            {"$(a)< Red>", {Plain("a"), Plain("< Red>")}},
            {"$(a$$b)c", {Plain("a$$b"), Plain("c")}},
            {"$(a#(b)<r>)c", {Plain("a#(b"), Plain("<r>)c")}},
            {"a$b", {Plain("ab")}},
            {"ab$", {Plain("ab")}},
            {"a$$$(b)", {Plain("a$"), Plain("b")}},
            {"x$(a)y$(b)<Navy>z", {Plain("x"), Plain("a"), Plain("y"), Colored("b", kNavy, kOutline), Plain("z")}},
            {"a##b#(c)<r>", {Plain("a##b#(c)<r>")}},
            {"$(abc", {Plain("abc")}},
            {"ab$(cd", {Plain("ab"), Plain("cd")}},
            {"$(a)$(b)", {Plain("a"), Plain("b")}},
            // Double-byte text passes through whole: "日本" "語" "表".
            {"\x93\xfa\x96\x7b$(\x8c\xea)<Red>\x95\x5c", {Plain("\x93\xfa\x96\x7b"), Colored("\x8c\xea", kRed, kOutline),
                                                           Plain("\x95\x5c")}},
        },
        MarkupSwitches::ColorSpans);
}

// The first argument is the reading whatever it looks like, so "#(a)<3>" has the reading "3" and
// level 1. A level is a single digit; "<12>" or "<x>" after a reading stays in the line as plain
// text. Unlike a colour argument, a reading ends at the first ">", so "#(a<b)<c>d>" leaves "d>"
// behind.
TEST_F(InlineMarkupTest, RubySpans)
{
    // "#(base" is plain text without ruby, while the closed "#(a)" has a ruby with an empty
    // reading at level 0. An empty argument still counts as a reading, so "#(a)<>" gets level 1.
    Check(
        {
            {"x#(base)<read><3>y", {Plain("x"), Ruby("base", "read", 3), Plain("y")}},
            {"#(base)<read>", {Ruby("base", "read", 1)}},
            {"a##b", {Plain("a#b")}},
            {"#(a)<r><x>", {Ruby("a", "r", 1), Plain("<x>")}},
            {"#(a)<r><12>", {Ruby("a", "r", 1), Plain("<12>")}},
            {"#(a)<r><0>", {Ruby("a", "r", 0)}},
            {"#(a)", {Ruby("a", "", 0)}},
            {"x#(a)y", {Plain("x"), Ruby("a", "", 0), Plain("y")}},
            {"#(a)<>", {Ruby("a", "", 1)}},
            {"#(a)<r", {Ruby("a", "", 0), Plain("<r")}},
            {"#(a)<3>", {Ruby("a", "3", 1)}},
            {"#()<r>x", {Plain("x")}},
            {"#(base", {Plain("base")}},
            {"ab#(cd", {Plain("ab"), Plain("cd")}},
            {"#(", {}},
            {"#", {}},
            {"a#b", {Plain("ab")}},
            {"ab#", {Plain("ab")}},
            {"$(a)<Red>", {Plain("$(a)<Red>")}},
            {"#(a)<r>#(b)<s><2>", {Ruby("a", "r", 1), Ruby("b", "s", 2)}},
            {"#(a<b)<c>d>", {Ruby("a<b", "c", 1), Plain("d>")}},
            {"#(\x8a\xbf\x8e\x9a)<\x82\xa9\x82\xf1\x82\xb6>", {Ruby("\x8a\xbf\x8e\x9a", "\x82\xa9\x82\xf1\x82\xb6", 1)}},
        },
        MarkupSwitches::RubySpans);
}

// The colour span closes at the first ")", even one that belongs to ruby markup: "$(a#(b)<r>)c"
// gives the span "a#(b" and leaves "<r>)c". A closed span keeps "##" in its text, whereas text
// outside spans has passed through the ruby scan and shows "#".
TEST_F(InlineMarkupTest, CombinedMarkup)
{
    Check(
        {
            {"$(a#(b)<r>)c", {Plain("a#(b"), Plain("<r>)c")}},
            {"a##b$(c)", {Plain("a#b"), Plain("c")}},
            {"x#(k)<r>$(s)<Red>y#(z)", {Plain("x"), Ruby("k", "r", 1), Colored("s", kRed, kOutline), Plain("y"),
                                         Ruby("z", "", 0)}},
            {"$(s##t)<White>", {Colored("s##t", kWhite, kOutline)}},
            {"$(abc", {Plain("abc")}},
            // An open span becomes plain text and so goes through the ruby scan.
            {"$(a##b", {Plain("a#b")}},
            {"plain", {Plain("plain")}},
        },
        MarkupSwitches::Both);
}

TEST_F(InlineMarkupTest, SwitchedOffScansAddNothing)
{
    // The result is empty, not one plain segment: text is added by the scans, so a caller that
    // switches both off has to deal with the line itself.
    EXPECT_TRUE(Split("ab$(cd)", MarkupSwitches::None).empty());
    EXPECT_TRUE(Split("ab#(cd)<e>", MarkupSwitches::None).empty());
}

// A segment is a line of its own and is split again, but only by the markup its scan leaves it:
// pieces of a ruby scan by nothing, the colour scan's own segments by ruby alone.
TEST_F(InlineMarkupTest, SegmentsAreSplitOnlyByTheMarkupTheirScanLeavesThem)
{
    // The plain part "a#(b)" goes through the ruby scan and gives "a" and "b"; the span "c" comes
    // from the colour scan and carries its ruby split in its own segments.
    const std::vector<MarkupSegment> got = Split("a#(b)$(c)", MarkupSwitches::Both);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].segments.empty());
    EXPECT_TRUE(got[1].segments.empty());
    EXPECT_EQ(got[2].text, "c");
    // A span without any ruby markup still gets one nested segment that repeats its text.
    ASSERT_EQ(got[2].segments.size(), 1u) << "the span was split by the ruby scan";
    EXPECT_EQ(got[2].segments[0].text, "c");
    EXPECT_FALSE(got[2].segments[0].ruby.has_value());
}

TEST_F(InlineMarkupTest, ColourScanWithoutRubyAddsPlainPartsDirectly)
{
    // With the ruby switch off, the ruby markup stays in the text untouched, and no scan is left
    // to fill the nested segments.
    const std::vector<MarkupSegment> got = Split("a#(b)<r>$(c)", MarkupSwitches::ColorSpans);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "a#(b)<r>");
    EXPECT_FALSE(got[0].ruby.has_value());
    for (const MarkupSegment& s : got)
        EXPECT_TRUE(s.segments.empty()) << s.text;
}

TEST_F(InlineMarkupTest, SegmentsOfAColourScanAreNotColourScannedAgain)
{
    // The colour scan cuts this line in three: "x#(k)<r>" before the span, "a$$b#(c" with <Red> up
    // to the first ")", and "$$y" after it. The ruby scan then splits the first piece into "x" and
    // "k", which makes four segments.
    const std::vector<MarkupSegment> got = Split("x#(k)<r>$(a$$b#(c)<Red>$$y", MarkupSwitches::Both);

    ASSERT_EQ(got.size(), 4u);
    const MarkupSegment& x = got[0];
    const MarkupSegment& k = got[1];
    const MarkupSegment& span = got[2];
    const MarkupSegment& y = got[3];

    // The ruby scan's pieces are not split again.
    EXPECT_EQ(x.text, "x");
    EXPECT_TRUE(x.segments.empty());
    EXPECT_EQ(k.text, "k");
    ASSERT_TRUE(k.ruby.has_value());
    EXPECT_EQ(*k.ruby, "r");
    EXPECT_TRUE(k.segments.empty());

    // The span keeps its text as written; as a line of its own it went through the ruby scan, not
    // the colour one (which would have turned "$$" into "$").
    EXPECT_EQ(span.text, "a$$b#(c");
    EXPECT_EQ(span.attributes.crText, kRed);
    ASSERT_EQ(span.segments.size(), 2u);
    EXPECT_EQ(span.segments[0].text, "a$$b");
    // The colour span's ")" has cut the ruby markup short, so the nested scan sees "#(c" without
    // an end and yields "c" as plain text in the span's red.
    EXPECT_EQ(span.segments[1].text, "c");
    EXPECT_EQ(span.segments[1].attributes.crText, kRed);
    EXPECT_TRUE(span.segments[0].segments.empty());

    // After the span's argument, "$$" is an escaped "$".
    EXPECT_EQ(y.text, "$y");
    EXPECT_TRUE(y.segments.empty());
}

TEST_F(InlineMarkupTest, SegmentsOfARubyScanAreNotScannedAgain)
{
    // Read from the left, "a###(b)<r>" is "a", an escaped "#", then a ruby span. The last span
    // keeps "c##" as written, since escapes are not resolved inside a span.
    const std::vector<MarkupSegment> got = Split("a###(b)<r>#(c##)", MarkupSwitches::RubySpans);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "a#");
    EXPECT_EQ(got[1].text, "b");
    EXPECT_EQ(got[2].text, "c##");
    for (const MarkupSegment& s : got)
        EXPECT_TRUE(s.segments.empty()) << s.text;
}

TEST_F(InlineMarkupTest, RedefinedAndLongNamesWorkInMarkup)
{
    // The name differs from the built-in one in case, so this replaces Red instead of adding an
    // entry.
    Table().DefineColor("red", RGB(0, 0, 128));
    // At 18 bytes this is longer than any built-in name, so an argument must be read up to the
    // longest name in the table and not to a fixed length. With one letter more it is neither a
    // name nor six bytes of hex, and stays in the text.
    Table().DefineColor("VeryLongColourName", RGB(1, 2, 3));
    Check(
        {
            {"$(a)<Red>", {Colored("a", RGB(0, 0, 128), kOutline)}},
            {"$(a)<verylongcolourname>", {Colored("a", RGB(1, 2, 3), kOutline)}},
            {"$(a)<verylongcolournamex>", {Plain("a"), Plain("<verylongcolournamex>")}},
        },
        MarkupSwitches::ColorSpans);
}

TEST_F(InlineMarkupTest, ParseColorArg)
{
    // A name may itself contain ">". In "<a>b>" the text up to the first ">" is the unknown "a",
    // so the parser goes on to the next one, finds "a>b" and consumes 5 bytes.
    Table().DefineColor("a>b", RGB(7, 8, 9));
    struct ArgRow {
        const char* text;
        std::size_t pos;
        std::size_t consumed;
        COLORREF color;
    };
    constexpr COLORREF kDefault = RGB(9, 9, 9);
    // The count includes both brackets, and 0 means there is no argument at that position and the
    // colour is left as it was. A position at or past the end is allowed. "<zz>xyz>" holds six
    // bytes between its outer brackets and reads as hex; "<zz>xyzw>" holds seven and fails.
    const ArgRow rows[] = {
        {"<Red>", 0, 5, kRed},
        {"x<Red>", 1, 5, kRed},
        {"<Red>", 1, 0, kDefault},
        {"<Red>", 5, 0, kDefault},
        {"<Red>", 99, 0, kDefault},
        {"", 0, 0, kDefault},
        {"Red>", 0, 0, kDefault},
        {"<Red", 0, 0, kDefault},
        {"<ff8000>", 0, 8, RGB(255, 128, 0)},
        {"<ff80>", 0, 0, kDefault},
        {"<ff800000>", 0, 0, kDefault},
        {"<>", 0, 0, kDefault},
        {"<a>b>", 0, 5, RGB(7, 8, 9)},
        {"<zz>xyz>", 0, 8, RGB(0, 0, 0)},
        {"<zz>xyzw>", 0, 0, kDefault},
    };
    for (const ArgRow& r : rows) {
        COLORREF c = kDefault;
        EXPECT_EQ(ParseColorArg(r.text, r.pos, c), r.consumed) << r.text << " @" << r.pos;
        EXPECT_EQ(c, r.color) << r.text << " @" << r.pos;
    }
}

TEST_F(InlineMarkupTest, ParseRubyTextAndLevel)
{
    struct TextRow {
        const char* text;
        std::size_t pos;
        std::size_t consumed;
        const char* ruby;
    };
    const TextRow textRows[] = {
        {"<abc>", 0, 5, "abc"}, {"<>", 0, 2, ""},  {"<a>b>", 0, 3, "a"}, {"x<a>", 1, 3, "a"},
        {"<abc", 0, 0, ""},     {"abc>", 0, 0, ""}, {"", 0, 0, ""},       {"<a>", 3, 0, ""},
        {"<a>", 10, 0, ""},
    };
    for (const TextRow& r : textRows) {
        // A failed parse must clear the old text, unlike ParseColorArg, which leaves its output
        // alone. Both "<>" and a failure give an empty reading, so the consumed count, 2 against
        // 0, tells them apart.
        std::string ruby = "stale";
        EXPECT_EQ(ParseRubyText(r.text, r.pos, ruby), r.consumed) << r.text;
        EXPECT_EQ(ruby, r.ruby) << r.text;
    }

    struct LevelRow {
        const char* text;
        std::size_t pos;
        std::size_t consumed;
        int level;
    };
    const LevelRow levelRows[] = {
        {"<0>", 0, 3, 0}, {"<9>", 0, 3, 9}, {"x<5>y", 1, 3, 5}, {"<12>", 0, 0, 0}, {"<a>", 0, 0, 0},
        {"<5", 0, 0, 0},  {"5>", 0, 0, 0},  {"<>", 0, 0, 0},    {"<5>", 1, 0, 0},  {"<5>", 7, 0, 0},
    };
    for (const LevelRow& r : levelRows) {
        // Failure writes 0 over the -1, so the level 1 of a reading without a level has to come
        // from the splitting code. Success takes exactly three bytes, one digit and its brackets.
        int level = -1;
        EXPECT_EQ(ParseRubyLevel(r.text, r.pos, level), r.consumed) << r.text;
        EXPECT_EQ(level, r.level) << r.text;
    }
}

} // namespace
