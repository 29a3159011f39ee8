/*
 * Checks how one script line is classified, how its text and bracketed arguments are cut out, and
 * how the typed readers turn those arguments into numbers, switches, names, paths and colours.
 * Most tests are tables of input lines with the expected result, run through a temporary
 * CScriptLine per row. Readers report acceptance through their return value and must leave their
 * outputs alone when they reject. Colour names live in one process-wide table, which the fixture
 * empties around each test, so a test that needs the built-in names has to fill it first, either
 * directly or by classifying a line that starts with a dot.
 */
#include "ScriptLine.h"

#include "ScriptFixture.h"

#include <climits>
#include <string>
#include <vector>

namespace {

class ScriptLineTest : public ScriptFixture {};

// "ＭＳ ゴシック" in code page 932.
const std::string kMsGothic = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";

// A command's id is its table index plus one: ".fs" at index 0 has id 1 and ".dc" at index 31 has
// id 32. Inserting or moving an entry shifts the ids after it and fails here.
TEST_F(ScriptLineTest, CommandTableHasThirtyTwoKeywordsInIdOrder)
{
    const char* expected[] = {".fs", ".ff", ".fv", ".bc", ".wz", ".il", ".rb", ".hc", ".ht", ".hs", ".tp",
                              ".tc", ".ol", ".oc", ".op", ".ic", ".rc", ".tm", ".wt", ".ws", ".wk", ".wm",
                              ".wb", ".rf", ".cl", ".ex", ".ld", ".qt", ".du", ".cm", ".pa", ".dc"};
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(g_scriptCommands[i].id, i + 1);
        EXPECT_STREQ(g_scriptCommands[i].keyword, expected[i]);
    }
}

TEST_F(ScriptLineTest, EveryKeywordClassifiesInAnyCaseAndWithTrailingText)
{
    for (const ScriptCommand& cmd : g_scriptCommands) {
        std::string upper = cmd.keyword;
        // Only the ASCII letters are shifted, by hand, so the result does not depend on the C
        // locale as toupper would.
        for (char& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        EXPECT_EQ(CScriptLine(cmd.keyword).GetKind(), cmd.id) << cmd.keyword;
        EXPECT_EQ(CScriptLine(upper).GetKind(), cmd.id) << upper;
        // The dot and two letters decide the kind by themselves; letters that follow directly, as
        // in ".fsxyz(1,2) tail", do not make it a different keyword.
        EXPECT_EQ(CScriptLine(std::string(cmd.keyword) + "xyz(1,2) tail").GetKind(), cmd.id) << cmd.keyword;
    }
}

TEST_F(ScriptLineTest, Classification)
{
    struct Row {
        const char* line;
        int kind;
    };
    // The dot must be the very first byte, so a leading blank makes the line text. Two dots also
    // mean text, while a dot followed by anything outside the keyword table, or by nothing, is
    // unrecognized. The last row ends in a lone lead byte, which must not be paired with a byte
    // beyond the end.
    const Row rows[] = {
        {"", LINE_TEXT},
        {"hello", LINE_TEXT},
        {" .fs(0,30)", LINE_TEXT},
        {"x.fs(0,30)", LINE_TEXT},
        {".FS(0,30)", CMD_FS},
        {".fsize(0,30)", CMD_FS},
        {".Tc(Red)", CMD_TC},
        {".fsx(0,40)", CMD_FS},
        {". fs(0,30)", LINE_UNRECOGNIZED},
        {"...", LINE_TEXT},
        {"..5 yen", LINE_TEXT},
        {"..", LINE_TEXT},
        {".", LINE_UNRECOGNIZED},
        {".x", LINE_UNRECOGNIZED},
        {".f", LINE_UNRECOGNIZED},
        {".zz(1)", LINE_UNRECOGNIZED},
        {".cm anything", CMD_CM},
        {".pa", CMD_PA},
        {".\x82\x65\x82\x72", LINE_UNRECOGNIZED}, // full-width "ＦＳ" is not a keyword
        {".\x82", LINE_UNRECOGNIZED},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CScriptLine(r.line).GetKind(), r.kind) << '"' << r.line << '"';
}

// The order matters because the table starts empty: plain text leaves it at 0 entries, then a dot
// line loads the 16 built-ins even though its keyword is unknown, and only after that can Navy be
// looked up.
TEST_F(ScriptLineTest, FirstDotLineFillsTheColourTable)
{
    CScriptLine("plain text").GetKind();
    EXPECT_EQ(Table().GetCount(), 0u);
    CScriptLine(".zz").GetKind();
    EXPECT_EQ(Table().GetCount(), 16u);
    COLORREF c = 0;
    EXPECT_TRUE(CScriptLine(".tc(Navy)").ReadColor(c));
    EXPECT_EQ(c, RGB(0, 0, 128));
}

// The fill depends on the table being empty, not on a flag: a single entry defined beforehand
// stops it, so the count stays at 1 and the built-in Red is not added.
TEST_F(ScriptLineTest, ColourTableIsNotRefilledOnceItHoldsEntries)
{
    Table().DefineColor("Mine", RGB(1, 2, 3));
    CScriptLine(".tc(Red)").GetKind();
    EXPECT_EQ(Table().GetCount(), 1u);
}

TEST_F(ScriptLineTest, GetText)
{
    struct Row {
        const char* line;
        const char* text;
    };
    // One leading dot is dropped and nothing else, so "..5 yen" gives ".5 yen" and is the way to
    // write text that begins with a dot. The blank in " .x" comes first, so that dot stays.
    const Row rows[] = {
        {"", ""}, {"abc", "abc"}, {"..5 yen", ".5 yen"}, {"...", ".."}, {".x", "x"}, {" .x", " .x"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CScriptLine(r.line).GetText(), r.text) << r.line;
}

TEST_F(ScriptLineTest, GetArgs)
{
    struct Row {
        const char* line;
        const char* args;
    };
    // The arguments run from the first "(" to the last ")", which lets paths contain brackets:
    // ".ex(C:\a (1).txt) trailing words" gives "C:\a (1).txt". If either bracket is absent, or the
    // last ")" comes before the first "(", the result is empty. The last row shows that no leading
    // dot is needed.
    const Row rows[] = {
        {".fs(0,30)", "0,30"},
        {".fs", ""},
        {".fs()", ""},
        {".fs)(", ""},
        {".fs(0,30", ""},
        {".fs 0,30)", ""},
        {".tc junk(Red) more", "Red"},
        {".ex(C:\\Tools (old)\\a.txt)", "C:\\Tools (old)\\a.txt"},
        {".ex(C:\\a (1).txt) trailing words", "C:\\a (1).txt"},
        {".cm x) (y", ""},
        {".ff(1,  two  spaces )", "1,  two  spaces "},
        {"((x))", "(x)"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CScriptLine(r.line).GetArgs(), r.args) << r.line;
}

TEST_F(ScriptLineTest, ReadNumber)
{
    struct Row {
        const char* field;
        int value;
    };
    // Leading ASCII white space is skipped, one sign is accepted, and digits are read up to the
    // first other byte; no digits gives 0. Values outside int stop at its limits, so 2147483648
    // gives INT_MAX. The "\xA0" literal is split from "5" because a hex escape would otherwise
    // take the 5 as a further digit.
    const Row rows[] = {
        {"", 0},
        {"0", 0},
        {"42", 42},
        {"-5", -5},
        {"+7", 7},
        {" \t\r\n\v\f12", 12},
        {"12abc", 12},
        {"10,20", 10},
        {"abc", 0},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},
        {"\xA0" "5", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX},
        {"-99999999999999999999999", INT_MIN},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ReadNumber(r.field), r.value) << '"' << r.field << '"';
}

// A reader result: whether it accepted, and (when it did) its outputs.
struct IntPairRow {
    const char* line;
    bool ok;
    int a;
    int b;
};

// Preset for outputs before a reader runs. No row expects this value, so a reader that writes
// before rejecting is caught.
constexpr int kUntouched = -12345;

// Runs a reader with two int outputs over the rows. For a rejected row the a and b given in the
// table are ignored, and both outputs must still hold the preset value.
void CheckPairReader(const std::vector<IntPairRow>& rows, BOOL (CScriptLine::*reader)(int&, int&) const)
{
    for (const IntPairRow& r : rows) {
        int a = kUntouched;
        int b = kUntouched;
        // The brackets around the member selection are required, since a call binds tighter than
        // the .* operator. The temporary line lives until the end of this statement, long enough
        // for the reader.
        const BOOL ok = (CScriptLine(r.line).*reader)(a, b);
        EXPECT_EQ(ok != FALSE, r.ok) << r.line;
        EXPECT_EQ(a, r.ok ? r.a : kUntouched) << r.line;
        EXPECT_EQ(b, r.ok ? r.b : kUntouched) << r.line;
    }
}

TEST_F(ScriptLineTest, ReadFontSize)
{
    // An empty first field rejects, but one without digits counts as 0, so ".fs(,30)" fails while
    // ".fs(x,12)" gives 0 and 12. The second value must be at least 1; there is no upper limit in
    // the range tried here.
    CheckPairReader(
        {
            {".fs", false, 0, 0},
            {".fs()", false, 0, 0},
            {".fs(,30)", false, 0, 0},
            {".fs(0,0)", false, 0, 0},
            {".fs(0,-5)", false, 0, 0},
            {".fs(0)", false, 0, 0},
            {".fs(0,)", false, 0, 0},
            {".fs(2,30)", true, 2, 30},
            {".fs(0,30)", true, 0, 30},
            {".fsx(0,40)", true, 0, 40},
            {".fs( 1 , 40 )", true, 1, 40},
            {".fs(x,12)", true, 0, 12},
            {".fs(0,1)", true, 0, 1},
            {".fs(1,999999)", true, 1, 999999},
        },
        &CScriptLine::ReadFontSize);
}

TEST_F(ScriptLineTest, ReadPosition)
{
    // One comma is enough: both fields may be empty or non-numeric and then read as 0, so
    // ".wz(-3,)" gives -3 and 0. Fields after the second are ignored.
    CheckPairReader(
        {
            {".wz", false, 0, 0},
            {".wz()", false, 0, 0},
            {".wz(10)", false, 0, 0},
            {".wz(10,20)", true, 10, 20},
            {".wz(10,20,640)", true, 10, 20},
            {".wz(10,20,640,480)", true, 10, 20},
            {".wz(,5)", true, 0, 5},
            {".wz(-3,)", true, -3, 0},
            {".wz(a,b)", true, 0, 0},
        },
        &CScriptLine::ReadPosition);
}

TEST_F(ScriptLineTest, ReadSize)
{
    // Takes the third and fourth fields of the same command that ReadPosition reads, so it needs
    // three commas: ".wz(10,20)" is accepted there and rejected here. Empty fields count as 0, and
    // a fifth field is ignored.
    CheckPairReader(
        {
            {".wz", false, 0, 0},
            {".wz(10,20)", false, 0, 0},
            {".wz(10,20,640)", false, 0, 0},
            {".wz(10,20,640,480)", true, 640, 480},
            {".wz(10,20,640,480,9)", true, 640, 480},
            {".wz(1,2,3,4x)", true, 3, 4},
            {".wz(,,,)", true, 0, 0},
            {".wz(1,2, -7 , 8)", true, -7, 8},
        },
        &CScriptLine::ReadSize);
}

TEST_F(ScriptLineTest, ReadLevel)
{
    struct Row {
        const char* line;
        bool ok;
        BOOL on;
        int level;
    };
    // The switch is on for any level other than 0, negative ones included, while the level itself
    // is passed on unchanged. Empty brackets reject, but "x" is a present argument that reads as 0
    // and so means off.
    const Row rows[] = {
        {".rb", false, 0, 0},      {".rb()", false, 0, 0},  {".rb(2)", true, TRUE, 2},
        {".rb(0)", true, FALSE, 0}, {".rc(-1)", true, TRUE, -1}, {".rb(x)", true, FALSE, 0},
    };
    for (const Row& r : rows) {
        BOOL on = kUntouched;
        int level = kUntouched;
        EXPECT_EQ(CScriptLine(r.line).ReadLevel(on, level) != FALSE, r.ok) << r.line;
        EXPECT_EQ(on, r.ok ? r.on : kUntouched) << r.line;
        EXPECT_EQ(level, r.ok ? r.level : kUntouched) << r.line;
    }
}

TEST_F(ScriptLineTest, ClampedNumberReaders)
{
    struct Row {
        BOOL (CScriptLine::*reader)(int&) const;
        const char* line;
        bool ok;
        int value;
    };
    // Outline is held to 0 to 50 and line spacing to 0 to 100, so 80 gives 50 and -3 gives 0. The
    // wait time and hatch readers pass their number through, limited only by int. A single blank
    // in the brackets is not empty, so ".hs( )" is accepted as 0.
    const Row rows[] = {
        {&CScriptLine::ReadOutline, ".ol(80)", true, 50},
        {&CScriptLine::ReadOutline, ".ol(-1)", true, 0},
        {&CScriptLine::ReadOutline, ".ol(50)", true, 50},
        {&CScriptLine::ReadOutline, ".ol(7)", true, 7},
        {&CScriptLine::ReadOutline, ".ol(x)", true, 0},
        {&CScriptLine::ReadOutline, ".ol()", false, 0},
        {&CScriptLine::ReadOutline, ".ol", false, 0},
        {&CScriptLine::ReadLineSpacing, ".il(150)", true, 100},
        {&CScriptLine::ReadLineSpacing, ".il(100)", true, 100},
        {&CScriptLine::ReadLineSpacing, ".il(-3)", true, 0},
        {&CScriptLine::ReadLineSpacing, ".il(10)", true, 10},
        {&CScriptLine::ReadLineSpacing, ".il()", false, 0},
        {&CScriptLine::ReadWaitTime, ".wt(1500)", true, 1500},
        {&CScriptLine::ReadWaitTime, ".ws(-3)", true, -3},
        {&CScriptLine::ReadWaitTime, ".ws(99999999999)", true, INT_MAX},
        {&CScriptLine::ReadWaitTime, ".wt()", false, 0},
        {&CScriptLine::ReadHatchType, ".ht(5)", true, 5},
        {&CScriptLine::ReadHatchType, ".ht(1000)", true, 1000},
        {&CScriptLine::ReadHatchType, ".ht", false, 0},
        {&CScriptLine::ReadHatchSpacing, ".hs(12)", true, 12},
        {&CScriptLine::ReadHatchSpacing, ".hs( )", true, 0},
        {&CScriptLine::ReadHatchSpacing, ".hs()", false, 0},
    };
    for (const Row& r : rows) {
        int value = kUntouched;
        EXPECT_EQ((CScriptLine(r.line).*r.reader)(value) != FALSE, r.ok) << r.line;
        EXPECT_EQ(value, r.ok ? r.value : kUntouched) << r.line;
    }
}

TEST_F(ScriptLineTest, OnOffReaders)
{
    using Reader = BOOL (CScriptLine::*)(BOOL&) const;
    // All of these run on ".op" lines although they serve different commands, which works because
    // a reader looks at the arguments and not at the keyword.
    const Reader readers[] = {&CScriptLine::ReadOutlineFill, &CScriptLine::ReadVertical,
                              &CScriptLine::ReadDeferRefresh, &CScriptLine::ReadColorMarkup,
                              &CScriptLine::ReadTopmost,      &CScriptLine::ReadTransparent};
    struct Row {
        const char* line;
        bool ok;
        BOOL on;
    };
    const Row rows[] = {
        {".op(1)", true, TRUE}, {".op(0)", true, FALSE}, {".op(-2)", true, TRUE}, {".op(x)", true, FALSE},
        {".op( 7)", true, TRUE}, {".op()", false, 0},    {".op", false, 0},
    };
    for (std::size_t i = 0; i < sizeof readers / sizeof readers[0]; ++i) {
        for (const Row& r : rows) {
            BOOL on = kUntouched;
            EXPECT_EQ((CScriptLine(r.line).*readers[i])(on) != FALSE, r.ok) << "reader " << i << ": " << r.line;
            // Compares with TRUE itself, not just with non-zero, so a reader that passed -2
            // straight through would fail.
            EXPECT_EQ(on, r.ok ? r.on : kUntouched) << "reader " << i << ": " << r.line;
        }
    }
}

TEST_F(ScriptLineTest, ReadFontFace)
{
    struct Row {
        std::string line;
        bool ok;
        int which;
        std::string face;
    };
    // The split is at the first comma, and everything after it is the face, taken as written: a
    // second comma, brackets and the leading blank in " @" all stay. An empty face is accepted,
    // but the first field must not be empty.
    const Row rows[] = {
        {".ff(0,)", true, 0, ""},
        {".ff(1, @" + kMsGothic + ")", true, 1, " @" + kMsGothic},
        {".ff(0,Arial)", true, 0, "Arial"},
        {".ff(0,a,b)", true, 0, "a,b"},
        {".ff(0,Courier (new))", true, 0, "Courier (new)"},
        {".ff(,Arial)", false, 0, ""},
        {".ff(0)", false, 0, ""},
        {".ff()", false, 0, ""},
        {".ff", false, 0, ""},
    };
    for (const Row& r : rows) {
        int which = kUntouched;
        std::string face = "untouched";
        EXPECT_EQ(CScriptLine(r.line).ReadFontFace(which, face) != FALSE, r.ok) << r.line;
        EXPECT_EQ(which, r.ok ? r.which : kUntouched) << r.line;
        EXPECT_EQ(face, r.ok ? r.face : "untouched") << r.line;
    }
}

TEST_F(ScriptLineTest, ReadPath)
{
    struct Row {
        const char* line;
        bool ok;
        const char* path;
    };
    // The whole argument text is the path, blanks included, so two blanks are accepted and only an
    // empty argument is rejected.
    const Row rows[] = {
        {".ex(C:\\a (1).txt) trailing words", true, "C:\\a (1).txt"},
        {".ld(next.txt)", true, "next.txt"},
        {".ld(  )", true, "  "},
        {".ld()", false, ""},
        {".ex", false, ""},
    };
    for (const Row& r : rows) {
        std::string path = "untouched";
        EXPECT_EQ(CScriptLine(r.line).ReadPath(path) != FALSE, r.ok) << r.line;
        EXPECT_EQ(path, r.ok ? r.path : "untouched") << r.line;
    }
}

TEST_F(ScriptLineTest, ReadColor)
{
    Table().EnsureBuiltIns();
    struct Row {
        const char* line;
        bool ok;
        COLORREF color;
    };
    // A name is tried first, ignoring case; failing that, exactly six bytes are read as hex pairs
    // in which a non-hex byte counts as 0. So "#ff000" splits into 0f, f0 and 00, giving 15, 240,
    // 0, and "Whitey" gives 00, 00, e0, the last being 224. Any other length is rejected.
    const Row rows[] = {
        {".TC(White)", true, RGB(255, 255, 255)},
        {".tc(white)", true, RGB(255, 255, 255)},
        {".tc(ffffff)", true, RGB(255, 255, 255)},
        {".tc(RED)", true, RGB(255, 0, 0)},
        {".tc(red)", true, RGB(255, 0, 0)},
        {".tc(ff0000)", true, RGB(255, 0, 0)},
        {".tc(FF0000)", true, RGB(255, 0, 0)},
        {".bc(Fuchsia)", true, RGB(255, 0, 255)},
        {".oc(0000ff)", true, RGB(0, 0, 255)},
        {".hc(123456)", true, RGB(0x12, 0x34, 0x56)},
        {".tc(#ff000)", true, RGB(15, 240, 0)},
        {".tc(zzzzzz)", true, RGB(0, 0, 0)},
        // Nothing is trimmed, so this is not "White"; being six bytes it is read as hex.
        {".tc( White)", true, RGB(0, 0, 14)},
        {".tc( Whites)", false, 0},
        {".tc(#ffffff)", false, 0},
        {".tc(ff00)", false, 0},
        {".tc(ff000000)", false, 0},
        {".tc(Whitey)", true, RGB(0, 0, 224)},
        {".tc()", false, 0},
        {".tc", false, 0},
    };
    for (const Row& r : rows) {
        // RGB() leaves the top byte zero, so this start value cannot be mistaken for a colour the
        // reader produced.
        COLORREF color = 0xDEADBEEF;
        EXPECT_EQ(CScriptLine(r.line).ReadColor(color) != FALSE, r.ok) << r.line;
        EXPECT_EQ(color, r.ok ? r.color : 0xDEADBEEF) << r.line;
    }
}

TEST_F(ScriptLineTest, DefineColorArgAddsAndRenames)
{
    Table().EnsureBuiltIns();
    COLORREF c = 0;

    // The first field is the colour, as hex or as an existing name, and the second is the name to
    // define. Here ff, 80 and 00 become 255, 128 and 0.
    EXPECT_TRUE(CScriptLine(".dc(ff8000,Orange)").DefineColorArg());
    EXPECT_TRUE(Table().LookupColor("orange", c));
    EXPECT_EQ(c, RGB(255, 128, 0));

    EXPECT_TRUE(CScriptLine(".dc(Orange,Amber)").DefineColorArg());
    EXPECT_TRUE(Table().LookupColor("Amber", c));
    EXPECT_EQ(c, RGB(255, 128, 0));
    // The 16 built-ins plus Orange and Amber: defining one name from another adds an entry and
    // does not replace the source.
    EXPECT_EQ(Table().GetCount(), 18u);

    // Redefining a built-in changes it in place, for every later use.
    EXPECT_TRUE(CScriptLine(".dc(000080,red)").DefineColorArg());
    EXPECT_EQ(Table().GetCount(), 18u);
    EXPECT_TRUE(CScriptLine(".tc(Red)").ReadColor(c));
    EXPECT_EQ(c, RGB(0, 0, 128));

    // Navy still has its own value after red was redefined, and the new name takes that value.
    EXPECT_TRUE(CScriptLine(".dc(Navy,Scarlet)").DefineColorArg());
    EXPECT_TRUE(CScriptLine(".bc(scarlet)").ReadColor(c));
    EXPECT_EQ(c, RGB(0, 0, 128));
}

TEST_F(ScriptLineTest, DefineColorArgRedBecomesScarlet)
{
    // Classifying any dot line loads the built-ins, which the next step needs to resolve Red.
    CScriptLine(".dc").GetKind();
    EXPECT_TRUE(CScriptLine(".dc(Red,Scarlet)").DefineColorArg());
    COLORREF c = 0;
    EXPECT_TRUE(CScriptLine(".bc(scarlet)").ReadColor(c));
    EXPECT_EQ(c, RGB(255, 0, 0));
}

TEST_F(ScriptLineTest, DefinedNameShadowsHexReading)
{
    Table().EnsureBuiltIns();
    // Names win over hex: once "000000" is a name for white, reading it gives white, while
    // "000001" has no entry and is still read as hex.
    EXPECT_TRUE(CScriptLine(".dc(ffffff,000000)").DefineColorArg());
    COLORREF c = 0;
    EXPECT_TRUE(CScriptLine(".tc(000000)").ReadColor(c));
    EXPECT_EQ(c, RGB(255, 255, 255));
    EXPECT_TRUE(CScriptLine(".tc(000001)").ReadColor(c));
    EXPECT_EQ(c, RGB(0, 0, 1));
}

TEST_F(ScriptLineTest, DefineColorArgNameIsTakenAsWritten)
{
    Table().EnsureBuiltIns();
    struct Row {
        const char* line;
        const char* name;
    };
    // The name is everything after the first comma, with blanks and further commas kept, and it
    // may be empty.
    const Row rows[] = {
        {".dc(ff0000, Sp ace )", " Sp ace "},
        {".dc(00ff00,a,b)", "a,b"},
        {".dc(0000ff,)", ""},
    };
    for (const Row& r : rows) {
        const std::size_t before = Table().GetCount();
        EXPECT_TRUE(CScriptLine(r.line).DefineColorArg()) << r.line;
        // A new entry goes at the end, so its index is the old count. ASSERT stops here if nothing
        // was added, since that index would then not exist.
        ASSERT_EQ(Table().GetCount(), before + 1) << r.line;
        EXPECT_EQ(Table().GetName(before), r.name) << r.line;
    }
}

TEST_F(ScriptLineTest, DefineColorArgRejects)
{
    Table().EnsureBuiltIns();
    // Rejected because the colour field is empty, is neither a known name nor six bytes long, or
    // has no comma after it. In the last row the blank belongs to " Red", which is therefore not
    // the built-in name. The count of 16 shows that a rejected line adds nothing.
    const char* rows[] = {".dc(,Orange)", ".dc(Orangeish,X)", ".dc(ff0000)", ".dc()", ".dc", ".dc(#fff,X)",
                          ".dc( Red,X)x"};
    for (const char* line : rows) {
        EXPECT_FALSE(CScriptLine(line).DefineColorArg()) << line;
        EXPECT_EQ(Table().GetCount(), 16u) << line;
    }
}

} // namespace
