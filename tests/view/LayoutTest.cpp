// Layout and render over the fixed-metrics device context: 10 px per single-byte character,
// 20 px per double-byte character, every font 24 px high.
#include "FakeDC.h"
#include "InlineMarkup.h"
#include "TelopDoc.h"
#include "TelopRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = CFakeDC::Kind;

struct Out {
    std::string text;
    int x;
    int y;
    bool operator==(const Out& o) const { return text == o.text && x == o.x && y == o.y; }
};
// googletest uses this to print the pieces when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Out& o) { return os << "{" << o.text << " @" << o.x << "," << o.y << "}"; }

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override { doc.OnNewDocument(); }
    void Add(const std::string& text, int outline = 0, BOOL fill = FALSE,
             MarkupSwitches markup = MarkupSwitches::None)
    {
        // The colours are taken from the document when the line is added, while the outline and
        // fill come from the arguments; the document's own m_nOutline is not used here.
        doc.m_displayList.AddLine(text, doc.m_attributes.m_crText, outline, doc.m_attributes.m_crOutline, fill, nullptr, 0, markup);
    }
    void AddWithRuby(const std::string& text) { Add(text, 0, FALSE, MarkupSwitches::RubySpans); }
    std::vector<Out> Render(int w, int h)
    {
        // Lets a test render several times and see only the calls of the latest pass.
        dc.ClearCalls();
        CTelopRenderer::RenderTelops(dc, doc.m_attributes, doc.m_displayList, RECT{0, 0, w, h});
        std::vector<Out> outs;
        for (const auto& call : dc.CallsOf(Kind::TextOut))
            outs.push_back({call.text, call.at.x, call.at.y});
        return outs;
    }

    // The order of these members matters: doc is built with profile and clock, so they have to be
    // constructed before it and destroyed after it.
    CProfile profile{"/nonexistent/velmora.ini"};
    CVirtualClock clock;
    CTelopDoc doc{profile, clock};
    CFakeDC dc;
};

} // namespace

TEST_F(LayoutTest, RowsWrapStrictlyBelowTheLimitWithSpacingBetweenRows)
{
    doc.m_attributes.m_nLineSpacing = 50;
    // Ten characters measure 100, which is not below the width of 100, so nine go on the first
    // row. The row is 24 + 2 * 2 = 28 high; the rows start at 14 and 14 + 28 + 14 = 56, and the
    // outline moves the text to 16 and 58.
    Add("abcdefghijklmno", 2);
    // extra = (28 * 150) / 100 - 28 = 14; text sits inside its outline at (+2, +2)
    EXPECT_EQ(Render(100, 300), (std::vector<Out>{{"abcdefghi", 2, 16}, {"jklmno", 2, 58}}));
}

TEST_F(LayoutTest, FittingTable)
{
    struct Row {
        const char* text;
        int width;
        std::vector<std::string> pieces;
    } rows[] = {
        {"abcde", 50, {"abcd", "e"}},                       // exactly the row length wraps
        {"abcde", 51, {"abcde"}},
        {"abc", 5, {"a", "b", "c"}},                        // narrower than a character: one per row
        {"a\x82\xA0" "b", 25, {"a", "\x82\xA0", "b"}},      // never split a double-byte character
        {"ab\x82", 25, {"ab", "\x82"}},                     // a lone lead byte is one character
        {"", 50, {""}},
    };
    for (const Row& row : rows) {
        // The document is shared by all rows of the table, so the line before has to go.
        doc.m_displayList.RemoveAllLines();
        Add(row.text);
        std::vector<std::string> pieces;
        // The height of 500 leaves room for every row, so the width alone decides how the text is
        // cut.
        for (const Out& o : Render(row.width, 500))
            pieces.push_back(o.text);
        EXPECT_EQ(pieces, row.pieces) << row.text << " in " << row.width;
    }
}

TEST_F(LayoutTest, EmptyLinesTakeARowAndLinesPastTheBottomAreNotLaidOut)
{
    // An empty line still yields a piece with no text and takes 24. Whether a line fits in full is
    // not asked: "y" reaches 72 on a page 70 high and is drawn.
    Add("");
    Add("x");
    Add("y");
    Add("z");
    Add("never");
    // rows at 0, 24, 48: after the line at 48 the pen is at 72 > 70, so "y" is the last one laid out
    EXPECT_EQ(Render(100, 70), (std::vector<Out>{{"", 0, 0}, {"x", 0, 24}, {"y", 0, 48}}));
}

TEST_F(LayoutTest, VerticalColumnsRunFromTheRightEdgeLeftwards)
{
    doc.m_attributes.m_bVertical = TRUE;
    // Along the column the limit is the height: four characters measure 40, below 45, and a fifth
    // would make 50. Columns step left by the font's 24, from 100 to 76 to 52.
    Add("abcde");
    Add("f");
    EXPECT_EQ(Render(100, 45), (std::vector<Out>{{"abcd", 100, 0}, {"e", 76, 0}, {"f", 52, 0}}));
    const auto fonts = dc.CallsOf(Kind::CreateFont);
    ASSERT_FALSE(fonts.empty());
    // 2700 tenths of a degree turns the text to run downwards, and the face must be the one set
    // for vertical writing.
    EXPECT_EQ(fonts[0].font.lfEscapement, 2700);
    EXPECT_EQ(std::string(fonts[0].font.lfFaceName), std::string(doc.m_attributes.m_lfVert.lfFaceName));
}

TEST_F(LayoutTest, NonTrueTypeVerticalFontsMeasureAlongTheHeight)
{
    doc.m_attributes.m_bVertical = TRUE;
    // Must be set before Render, as measuring depends on it. The number of characters no longer
    // forces a break, and the next column starts at 100 - 30 = 70, where a TrueType font would
    // give 76.
    dc.SetTrueType(false);
    Add("abc");
    Add("d");
    // every prefix measures 24 along the column, so "abc" fits; its cross size is its width 30
    EXPECT_EQ(Render(100, 45), (std::vector<Out>{{"abc", 100, 0}, {"d", 70, 0}}));
}

TEST_F(LayoutTest, SegmentsContinueOnTheRowAndRubySitsCentredAbove)
{
    doc.m_attributes.m_nLineSpacing = 50;
    doc.m_attributes.m_bShowRuby = TRUE;
    doc.m_attributes.m_nShowRubyLevel = 3;
    AddWithRuby("x#(base)<read><3>y");
    // The text before the ruby, the base with its ruby, and the text after it.
    ASSERT_EQ(doc.m_displayList[0].m_segments.GetSize(), 3);
    // extra 12: the row starts at y = 12; ruby 40 long over a base 40 long, one row height above
    EXPECT_EQ(Render(200, 200),
              (std::vector<Out>{{"x", 0, 12}, {"base", 10, 12}, {"read", 10, -12}, {"y", 50, 12}}));
    const auto outs = dc.CallsOf(Kind::TextOut);
    // The ruby is drawn between its base and the next segment, so the last check proves that the
    // full-height font is selected again afterwards. The ruby's y of 12 - 24 = -12 lies above the
    // page and is still passed on.
    EXPECT_EQ(outs[2].font.lfHeight, doc.m_attributes.m_lfHorz.lfHeight / 2) << "ruby uses the half-height font";
    EXPECT_EQ(outs[3].font.lfHeight, doc.m_attributes.m_lfHorz.lfHeight);
}

TEST_F(LayoutTest, RubySegmentsAreNeverSplit)
{
    doc.m_attributes.m_bShowRuby = TRUE;
    doc.m_attributes.m_nShowRubyLevel = 1;
    // The row already holds 60, and 60 + 40 is not below 90. Over the moved base the ruby starts
    // at (40 - 10) / 2 = 15, one row up at 24 - 24 = 0, and k follows at 40.
    AddWithRuby("abcdef#(ghij)<r>k");   // ghij does not fit after abcdef in 90: it moves whole
    // The base is 120 long, so its ruby starts at (120 - 10) / 2 = 55 and the empty piece stands
    // at 120.
    AddWithRuby("#(abcdefghijkl)<r>m"); // longer than a whole row: drawn whole, past the edge; the
                                        // next segment finds no room (an empty piece) and wraps
    // spacing 0: extra 0; row 2 of line 1 at y = 24; line 2 at y = 48
    EXPECT_EQ(Render(90, 500), (std::vector<Out>{{"abcdef", 0, 0},
                                                 {"ghij", 0, 24},
                                                 {"r", 15, 0},
                                                 {"k", 40, 24},
                                                 {"abcdefghijkl", 0, 48},
                                                 {"r", 55, 24},
                                                 {"", 120, 48},
                                                 {"m", 0, 72}}));
}

TEST_F(LayoutTest, RubyAboveTheShownLevelIsNotDrawnButKeepsItsSegmentWhole)
{
    doc.m_attributes.m_bShowRuby = TRUE;
    doc.m_attributes.m_nShowRubyLevel = 2;
    // The level 3 at the end is above the shown 2, so "r" is missing. The base would still end at
    // 60 + 40 = 100 and moves to the next row unsplit.
    AddWithRuby("abcdef#(ghij)<r><3>");
    EXPECT_EQ(Render(90, 500), (std::vector<Out>{{"abcdef", 0, 0}, {"ghij", 0, 24}}));
}

TEST_F(LayoutTest, OutlineCopiesInTheirOrderWithTheTextOnTop)
{
    Add("a", 1);
    Add("b", 3);
    Add("c", 3, TRUE);
    Render(200, 200);
    const auto copies = dc.CallsOf(Kind::TextOutCopies);
    ASSERT_EQ(copies.size(), 3u); // outline 1; ring 3; rings 3 then 2 as one set
    // Positions are taken relative to where the text itself is drawn, so the expected lists do not
    // depend on the row.
    auto offsets = [](const CFakeDC::Call& call, POINT centre) {
        std::vector<std::pair<int, int>> v;
        for (const POINT& p : call.positions)
            v.emplace_back(p.x - centre.x, p.y - centre.y);
        return v;
    };
    const auto outs = dc.CallsOf(Kind::TextOut);
    ASSERT_EQ(outs.size(), 3u);
    // The eight neighbours of the centre, without the centre itself.
    EXPECT_EQ(offsets(copies[0], outs[0].at),
              (std::vector<std::pair<int, int>>{{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}));
    EXPECT_EQ(copies[0].color, doc.m_attributes.m_crOutline);
    const auto ring3 = offsets(copies[1], outs[1].at);
    // The points on the axes come twice, as each mirrored pair falls together there. The
    // comparison covers order and repeats, so dropping the duplicates would fail it.
    std::vector<std::pair<int, int>> expected3 = {{3, 0},  {3, 0},   {-3, 0}, {-3, 0}, {0, 3},  {0, -3},
                                                 {0, 3},  {0, -3},  {3, 1},  {3, -1},  {-3, 1}, {-3, -1},
                                                 {1, 3},  {1, -3},  {-1, 3}, {-1, -3}, {2, 2},  {2, -2},
                                                 {-2, 2}, {-2, -2}};
    EXPECT_EQ(ring3, expected3);
    const auto filled = offsets(copies[2], outs[2].at);
    // The outer ring has 20 points and the inner one 4 + 4 + 4 + 4 = 16, which makes 36.
    ASSERT_EQ(filled.size(), 36u); // ring 2 adds (±2,0) and (0,±2) twice each, (±2,±1), (±1,±2)
    // The first 20 must be the outer ring in full: the band is laid from the outside in.
    const std::vector<std::pair<int, int>> outerRing(filled.begin(), filled.begin() + 20);
    EXPECT_EQ(outerRing, expected3);
    EXPECT_EQ(filled[20], std::make_pair(2, 0));
    EXPECT_EQ(outs[0].color, doc.m_attributes.m_crText);
}

TEST_F(LayoutTest, TextBoxesAreOpaqueOnlyWithoutOutlineOrHatch)
{
    struct Row {
        int docOutline;
        int hatchType;
        int hatchSpacing;
        int expectedMode;
    } rows[] = {{0, 0, 0, OPAQUE}, {1, 0, 0, TRANSPARENT}, {0, 1, 3, TRANSPARENT}, {0, 1, 0, OPAQUE}};
    // The line is added once, with no outline of its own, yet the mode changes from row to row: it
    // follows the document's attributes at each rendering. A hatch type with a spacing of 0 counts
    // as no hatch.
    Add("plain");
    for (const Row& row : rows) {
        doc.m_attributes.m_nOutline = row.docOutline;
        doc.m_attributes.m_nHatchType = row.hatchType;
        doc.m_attributes.m_nHatchSpacing = row.hatchSpacing;
        Render(100, 100);
        const auto outs = dc.CallsOf(Kind::TextOut);
        ASSERT_EQ(outs.size(), 1u);
        EXPECT_EQ(outs[0].bkMode, row.expectedMode) << row.docOutline << " " << row.hatchType << " " << row.hatchSpacing;
        EXPECT_EQ(outs[0].bkColor, doc.m_attributes.m_crBack);
    }
}

TEST_F(LayoutTest, HatchLinesTable)
{
    // Lines lie spacing + 1 apart: a spacing of 1 on a height of 5 gives 0, 2 and 4. In the type 3
    // row the step is 5, with starts along the top at 0 and 5 and down the left side at 5, and the
    // ends may lie off the page. In the type 4 row the first line shrinks to a point in the
    // corner. A spacing of 0 or the type 7 draws none.
    struct Row {
        int type;
        int spacing;
        int w;
        int h;
        std::vector<RECT> lines; // start and end as left,top,right,bottom
    } rows[] = {
        {5, 0, 10, 10, {}},
        {1, 1, 5, 5, {{0, 0, 5, 0}, {0, 2, 5, 2}, {0, 4, 5, 4}}},
        {2, 2, 7, 4, {{0, 0, 0, 4}, {3, 0, 3, 4}, {6, 0, 6, 4}}},
        {3, 4, 6, 6, {{0, 0, 6, 6}, {5, 0, 11, 6}, {0, 5, 6, 11}}},
        {4, 4, 4, 4, {{0, 0, 0, 0}, {5, 0, 0, 5}}},
        {7, 1, 5, 5, {}},
    };
    for (const Row& row : rows) {
        doc.m_attributes.m_nHatchType = row.type;
        doc.m_attributes.m_nHatchSpacing = row.spacing;
        Render(row.w, row.h);
        std::vector<RECT> lines;
        for (const auto& call : dc.CallsOf(Kind::Line)) {
            lines.push_back({call.at.x, call.at.y, call.to.x, call.to.y});
            EXPECT_EQ(call.color, doc.m_attributes.m_crHatch);
        }
        // Sizes are asserted first, because the loop indexes both lists together.
        ASSERT_EQ(lines.size(), row.lines.size()) << "type " << row.type;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].left == row.lines[i].left && lines[i].top == row.lines[i].top &&
                        lines[i].right == row.lines[i].right && lines[i].bottom == row.lines[i].bottom)
                << "type " << row.type << " line " << i;
        const auto fills = dc.CallsOf(Kind::Fill);
        // The background is filled exactly once, even when no hatch line is drawn.
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].color, doc.m_attributes.m_crBack);
    }
}

TEST_F(LayoutTest, TheLayoutIsThePiecesInDrawingOrderAndDrawsNothing)
{
    doc.m_attributes.m_nLineSpacing = 50;
    doc.m_attributes.m_bShowRuby = TRUE;
    doc.m_attributes.m_nShowRubyLevel = 1;
    Add("plain", 2);
    Add("x#(base)<read>y", 2, FALSE, MarkupSwitches::RubySpans);

    // Built before the calls are cleared, so whatever making the fonts records does not count
    // against the layout, which may only select them.
    const CPageFonts fonts(dc, doc.m_attributes);
    dc.ClearCalls();
    const PageLayout page = LayOutPage(dc, fonts, doc.m_attributes, doc.m_displayList, RECT{0, 0, 200, 200});
    for (const auto& call : dc.Calls())
        EXPECT_TRUE(call.kind == Kind::SelectFont) << "layout only measures";

    // The pen is where the outlined box begins and the origin is where the text goes, one outline
    // further in. For the ruby, pen x is 10 + (44 - 42) / 2 = 11 and pen y is 56 - 26 = 30.
    // Segments advance by the bare text width: "y" is at 10 + 40 = 50, without the outline's 4.
    struct Expected {
        const char* text;
        POINT pen;
        POINT origin;
        int outline;
        PieceFont font;
    } expected[] = {
        // extra = (28 * 150) / 100 - 28 = 14 before each line; the text sits inside its outline
        {"plain", {0, 14}, {2, 16}, 2, PieceFont::Main},
        // line 2 starts at 14 + 28 + 14 = 56; its segments run on from where the text before ended
        {"x", {0, 56}, {2, 58}, 2, PieceFont::Main},
        {"base", {10, 56}, {12, 58}, 2, PieceFont::Main},
        // ruby: half the outline, 40 + 2 long over a base of 40 + 4, one ruby row (24 + 2) above
        {"read", {11, 30}, {12, 31}, 1, PieceFont::Ruby},
        {"y", {50, 56}, {52, 58}, 2, PieceFont::Main},
    };
    // A missing or extra piece must stop the test here, before expected is indexed by the number
    // of pieces.
    ASSERT_EQ(page.pieces.size(), std::size(expected));
    for (std::size_t i = 0; i < page.pieces.size(); ++i) {
        const PagePiece& p = page.pieces[i];
        const Expected& e = expected[i];
        EXPECT_EQ(p.text, e.text);
        EXPECT_TRUE(p.pen.x == e.pen.x && p.pen.y == e.pen.y) << e.text << " pen " << p.pen.x << "," << p.pen.y;
        EXPECT_TRUE(p.origin.x == e.origin.x && p.origin.y == e.origin.y)
            << e.text << " origin " << p.origin.x << "," << p.origin.y;
        EXPECT_EQ(p.outline, e.outline) << e.text;
        EXPECT_EQ(p.font, e.font) << e.text;
        EXPECT_EQ(p.box, TextBox::Transparent) << e.text << ": outlined text has no box";
        EXPECT_EQ(p.writing, Writing::Horizontal);
    }
}
