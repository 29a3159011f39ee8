#include "InlineMarkup.h"

#include "ScriptFixture.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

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

struct Segment {
    std::string text;
    COLORREF crText = 0;
    int nOutline = 0;
    COLORREF crOutline = 0;
    BOOL bOutlineFill = FALSE;
    std::optional<std::string> ruby; // nullopt: no ruby pointer was given
    int level = 0;
    BOOL colorSwitch = 0; // the switches as the segment saw them when it was added
    BOOL rubySwitch = 0;
};

class RecordingSink : public ISegmentSink {
public:
    void AddSegment(const std::string& text, COLORREF crText, int nOutline, COLORREF crOutline, BOOL bOutlineFill,
                    const char* ruby, int rubyLevel) override
    {
        Segment s;
        s.text = text;
        s.crText = crText;
        s.nOutline = nOutline;
        s.crOutline = crOutline;
        s.bOutlineFill = bOutlineFill;
        if (ruby)
            s.ruby = ruby;
        s.level = rubyLevel;
        s.colorSwitch = g_bColorMarkup;
        s.rubySwitch = g_bRubyMarkup;
        segments.push_back(s);
    }
    std::vector<Segment> segments;
};

// What a row expects of one segment; outline width and fill are always the line's.
struct Expected {
    const char* text;
    COLORREF crText;
    COLORREF crOutline;
    const char* ruby;
    int level;
};

struct Row {
    const char* line;
    std::vector<Expected> segments;
};

enum Switches { kColor = 1, kRuby = 2, kBoth = 3 };

class InlineMarkupTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        Table().EnsureBuiltIns();
    }

    // Runs the scan the document would run for a new line with these switches.
    static std::vector<Segment> Split(const std::string& text, int switches)
    {
        g_bColorMarkup = (switches & kColor) ? 1 : 0;
        g_bRubyMarkup = (switches & kRuby) ? 1 : 0;
        RecordingSink sink;
        if (g_bColorMarkup)
            ParseColorSpans(text, LineAttributes(), sink);
        else
            ParseRubySpans(text, LineAttributes(), sink);
        EXPECT_EQ(g_bColorMarkup, (switches & kColor) ? 1 : 0) << text;
        EXPECT_EQ(g_bRubyMarkup, (switches & kRuby) ? 1 : 0) << text;
        return sink.segments;
    }

    static void Check(const std::vector<Row>& rows, int switches)
    {
        for (const Row& r : rows) {
            const std::vector<Segment> got = Split(r.line, switches);
            ASSERT_EQ(got.size(), r.segments.size()) << r.line;
            for (std::size_t i = 0; i < got.size(); ++i) {
                const Expected& e = r.segments[i];
                const Segment& g = got[i];
                SCOPED_TRACE(std::string(r.line) + " segment " + std::to_string(i));
                EXPECT_EQ(g.text, e.text);
                EXPECT_EQ(g.crText, e.crText);
                EXPECT_EQ(g.crOutline, e.crOutline);
                EXPECT_EQ(g.nOutline, 3);
                EXPECT_EQ(g.bOutlineFill, TRUE);
                EXPECT_EQ(g.ruby.has_value(), e.ruby != nullptr);
                if (g.ruby && e.ruby) {
                    EXPECT_EQ(*g.ruby, e.ruby);
                }
                EXPECT_EQ(g.level, e.level);
            }
        }
    }
};

Expected Plain(const char* text) { return {text, kText, kOutline, nullptr, 0}; }
Expected Colored(const char* text, COLORREF text1, COLORREF outline) { return {text, text1, outline, nullptr, 0}; }
Expected Ruby(const char* text, const char* ruby, int level) { return {text, kText, kOutline, ruby, level}; }

TEST_F(InlineMarkupTest, ColourSpans)
{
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
        kColor);
}

TEST_F(InlineMarkupTest, RubySpans)
{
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
        kRuby);
}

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
        kBoth);
}

TEST_F(InlineMarkupTest, SwitchedOffScansAddNothing)
{
    RecordingSink sink;
    ParseColorSpans("ab$(cd)", LineAttributes(), sink);
    ParseRubySpans("ab#(cd)<e>", LineAttributes(), sink);
    EXPECT_TRUE(sink.segments.empty());
    EXPECT_EQ(g_bColorMarkup, 0);
    EXPECT_EQ(g_bRubyMarkup, 0);
}

TEST_F(InlineMarkupTest, SwitchesAreClearedWhileTheirScanRuns)
{
    g_bColorMarkup = 1;
    g_bRubyMarkup = 1;
    RecordingSink sink;
    ParseColorSpans("a#(b)$(c)", LineAttributes(), sink);
    ASSERT_EQ(sink.segments.size(), 3u);
    // Pieces of the ruby scan see both switches off; the colour span sees only the ruby switch.
    EXPECT_EQ(sink.segments[0].colorSwitch, 0);
    EXPECT_EQ(sink.segments[0].rubySwitch, 0);
    EXPECT_EQ(sink.segments[1].colorSwitch, 0);
    EXPECT_EQ(sink.segments[1].rubySwitch, 0);
    EXPECT_EQ(sink.segments[2].text, "c");
    EXPECT_EQ(sink.segments[2].colorSwitch, 0);
    EXPECT_EQ(sink.segments[2].rubySwitch, 1);
    EXPECT_EQ(g_bColorMarkup, 1);
    EXPECT_EQ(g_bRubyMarkup, 1);
}

TEST_F(InlineMarkupTest, ColourScanWithoutRubyAddsPlainPartsDirectly)
{
    g_bColorMarkup = 1;
    RecordingSink sink;
    ParseColorSpans("a#(b)<r>$(c)", LineAttributes(), sink);
    ASSERT_EQ(sink.segments.size(), 2u);
    EXPECT_EQ(sink.segments[0].text, "a#(b)<r>");
    EXPECT_FALSE(sink.segments[0].ruby.has_value());
    EXPECT_EQ(g_bRubyMarkup, 0);
}

// Stands in for the document's telop line: constructing one runs the scans the switches ask for,
// and each segment handed to it becomes a line of its own, constructed the same way.
class FakeTelopLine : public ISegmentSink {
public:
    FakeTelopLine(std::string text, SegmentAttributes attrs, const char* ruby = nullptr, int level = 0)
        : m_text(std::move(text)), m_attrs(attrs), m_hasRuby(ruby != nullptr), m_ruby(ruby ? ruby : ""), m_level(level)
    {
        if (g_bColorMarkup)
            ParseColorSpans(m_text, m_attrs, *this);
        else if (g_bRubyMarkup)
            ParseRubySpans(m_text, m_attrs, *this);
    }
    void AddSegment(const std::string& text, COLORREF crText, int nOutline, COLORREF crOutline, BOOL bOutlineFill,
                    const char* ruby, int rubyLevel) override
    {
        SegmentAttributes a;
        a.crText = crText;
        a.nOutline = nOutline;
        a.crOutline = crOutline;
        a.bOutlineFill = bOutlineFill;
        m_segments.push_back(std::make_unique<FakeTelopLine>(text, a, ruby, rubyLevel));
    }

    std::string m_text;
    SegmentAttributes m_attrs;
    bool m_hasRuby;
    std::string m_ruby;
    int m_level;
    std::vector<std::unique_ptr<FakeTelopLine>> m_segments;
};

TEST_F(InlineMarkupTest, SegmentsOfAColourScanAreNotColourScannedAgain)
{
    g_bColorMarkup = 1;
    g_bRubyMarkup = 1;
    FakeTelopLine line("x#(k)<r>$(a$$b#(c)<Red>$$y", LineAttributes());

    ASSERT_EQ(line.m_segments.size(), 4u);
    const FakeTelopLine& x = *line.m_segments[0];
    const FakeTelopLine& k = *line.m_segments[1];
    const FakeTelopLine& span = *line.m_segments[2];
    const FakeTelopLine& y = *line.m_segments[3];

    // The ruby scan's pieces ran with both switches off: no segments of their own.
    EXPECT_EQ(x.m_text, "x");
    EXPECT_TRUE(x.m_segments.empty());
    EXPECT_EQ(k.m_text, "k");
    EXPECT_TRUE(k.m_hasRuby);
    EXPECT_EQ(k.m_ruby, "r");
    EXPECT_TRUE(k.m_segments.empty());

    // The span keeps its text as written; on construction it ran the ruby scan, not the colour one
    // (which would have turned "$$" into "$").
    EXPECT_EQ(span.m_text, "a$$b#(c");
    EXPECT_EQ(span.m_attrs.crText, kRed);
    ASSERT_EQ(span.m_segments.size(), 2u);
    EXPECT_EQ(span.m_segments[0]->m_text, "a$$b");
    EXPECT_EQ(span.m_segments[1]->m_text, "c");
    EXPECT_EQ(span.m_segments[1]->m_attrs.crText, kRed);
    EXPECT_TRUE(span.m_segments[0]->m_segments.empty());

    // After the span's argument, "$$" is an escaped "$".
    EXPECT_EQ(y.m_text, "$y");
    EXPECT_TRUE(y.m_segments.empty());

    EXPECT_EQ(g_bColorMarkup, 1);
    EXPECT_EQ(g_bRubyMarkup, 1);
}

TEST_F(InlineMarkupTest, SegmentsOfARubyScanAreNotScannedAgain)
{
    g_bRubyMarkup = 1;
    FakeTelopLine line("a###(b)<r>#(c##)", LineAttributes());
    ASSERT_EQ(line.m_segments.size(), 3u);
    EXPECT_EQ(line.m_segments[0]->m_text, "a#");
    EXPECT_EQ(line.m_segments[1]->m_text, "b");
    EXPECT_EQ(line.m_segments[2]->m_text, "c##");
    for (const auto& s : line.m_segments)
        EXPECT_TRUE(s->m_segments.empty()) << s->m_text;
    EXPECT_EQ(g_bRubyMarkup, 1);
}

TEST_F(InlineMarkupTest, SwitchComesBackWhenTheSinkThrows)
{
    class ThrowingSink : public ISegmentSink {
    public:
        void AddSegment(const std::string&, COLORREF, int, COLORREF, BOOL, const char*, int) override
        {
            throw std::runtime_error("out of memory");
        }
    } sink;
    g_bColorMarkup = 1;
    g_bRubyMarkup = 1;
    EXPECT_THROW(ParseColorSpans("a$(b)", LineAttributes(), sink), std::runtime_error);
    EXPECT_EQ(g_bColorMarkup, 1);
    EXPECT_EQ(g_bRubyMarkup, 1);
}

TEST_F(InlineMarkupTest, RedefinedAndLongNamesWorkInMarkup)
{
    Table().DefineColor("red", RGB(0, 0, 128));
    Table().DefineColor("VeryLongColourName", RGB(1, 2, 3));
    Check(
        {
            {"$(a)<Red>", {Colored("a", RGB(0, 0, 128), kOutline)}},
            {"$(a)<verylongcolourname>", {Colored("a", RGB(1, 2, 3), kOutline)}},
            {"$(a)<verylongcolournamex>", {Plain("a"), Plain("<verylongcolournamex>")}},
        },
        kColor);
}

TEST_F(InlineMarkupTest, ParseColorArg)
{
    Table().DefineColor("a>b", RGB(7, 8, 9));
    struct ArgRow {
        const char* text;
        std::size_t pos;
        std::size_t consumed;
        COLORREF color;
    };
    constexpr COLORREF kDefault = RGB(9, 9, 9);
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
        int level = -1;
        EXPECT_EQ(ParseRubyLevel(r.text, r.pos, level), r.consumed) << r.text;
        EXPECT_EQ(level, r.level) << r.text;
    }
}

} // namespace
