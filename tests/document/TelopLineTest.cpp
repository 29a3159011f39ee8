/*
 * Checks how markup splits a text line into nested segments and which colours and outline settings
 * those take over. Shape flattens a line and its children into one string, so a whole tree is
 * compared at once. The first test passes the markup switches to AddLine itself; the second sets
 * them by script commands.
 */
#include "DocFixture.h"

#include "TelopLine.h"

#include <string>
#include <vector>

namespace {

// "text[ruby/level]{segments}" for a line and everything under it, colours left out.
std::string Shape(const CTelopLine& line)
{
    std::string s = line.m_strText;
    // A level without ruby text still shows, as "[/1]", so a stray level cannot go unnoticed.
    if (!line.m_strRuby.empty() || line.m_nRubyLevel)
        s += "[" + line.m_strRuby + "/" + std::to_string(line.m_nRubyLevel) + "]";
    if (!line.m_segments.IsEmpty()) {
        s += "{";
        for (int i = 0; i < line.m_segments.GetSize(); ++i)
            s += (i ? "|" : "") + Shape(line.m_segments[i]);
        s += "}";
    }
    return s;
}

TEST(TelopLineTest, AddLineBuildsTheSegmentsTheMarkupMakes)
{
    // The table that resolves "Red" is shared by the process, so the test fills it here and
    // empties it at the end.
    CColorTable::Instance().EnsureBuiltIns();
    CTelopLineArray lines;
    const COLORREF text = RGB(1, 2, 3);
    const COLORREF edge = RGB(4, 5, 6);
    EXPECT_EQ(lines.AddLine("x#(k)<r>$(a#(c)<Red>", text, 2, edge, TRUE, nullptr, 0, MarkupSwitches::Both), 0);
    EXPECT_EQ(lines.AddLine("x#(k)<r>", text, 2, edge, TRUE, "ruby", 4), 1);

    const CTelopLine& line = lines[0];
    // The colour span closes at the first ")", so its text is "a#(c", which is split again into
    // "a" and "c".
    EXPECT_EQ(Shape(line), "x#(k)<r>$(a#(c)<Red>{x|k[r/1]|a#(c{a|c}}");
    const CTelopLine& span = line.m_segments[2];
    EXPECT_EQ(span.m_crText, RGB(255, 0, 0));
    EXPECT_EQ(span.m_crOutline, edge);
    EXPECT_EQ(span.m_segments[1].m_crText, RGB(255, 0, 0)) << "the span's own segments keep its colour";
    for (const CTelopLine* s : {&line.m_segments[0], &span, &span.m_segments[1]}) {
        EXPECT_EQ(s->m_nOutline, 2);
        EXPECT_EQ(s->m_bOutlineFill, TRUE);
    }
    EXPECT_EQ(Shape(lines[1]), "x#(k)<r>[ruby/4]") << "no markup switch, no segments";
    CColorTable::Instance().RemoveAll();
}

// The engine hands the document's switches to every new text line, and a line's split leaves
// them as they were for the next one.
TEST_F(DocFixture, TextLinesAreSplitByTheSwitchesInForce)
{
    const std::string line = "a$(b)<Red>#(c)<r>";
    Queue({".ic(1)", ".rc(1)", line.c_str(), line.c_str(), ".ic(0)", line.c_str(), ".rc(0)", line.c_str()});
    Tick();
    ASSERT_EQ(m_doc->m_displayList.GetSize(), 4);
    EXPECT_EQ(Shape(m_doc->m_displayList[0]), line + "{a|b{b}|c[r/1]}");
    EXPECT_EQ(Shape(m_doc->m_displayList[1]), line + "{a|b{b}|c[r/1]}");
    // With colour markup off, "$(b)<Red>" stays as plain text while the ruby part is still split
    // off.
    EXPECT_EQ(Shape(m_doc->m_displayList[2]), line + "{a$(b)<Red>|c[r/1]}");
    EXPECT_EQ(Shape(m_doc->m_displayList[3]), line);
}

} // namespace
