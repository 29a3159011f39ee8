/*
 * Pins down CFakeDC, which measures text with fixed widths per byte and keeps a list of the calls
 * made on it. The first tests check measuring; the later ones draw, then read the list back,
 * through Calls() for the order across kinds or CallsOf() for the entries of one kind. Colours,
 * background mode, alignment and font are state set beforehand, and a text entry carries the
 * values in force when the text was drawn. Default measures are 10 and 20 wide and 24 high.
 */
#include "FakeDC.h"

#include "DcTestHelpers.h"

#include <gtest/gtest.h>

using Kind = CFakeDC::Kind;

TEST(FakeDC, MeasuresTenPerSingleByteAndTwentyPerDoubleByte)
{
    struct Row {
        std::string text;
        LONG cx;
    } rows[] = {
        {"", 0},
        {"abc", 30},
        {Sjis(u8"漢字"), 40},
        {Sjis(u8"aあｱ"), 40},      // half-width katakana are single bytes
        {"x\x82", 20},             // a lone lead byte is one character
        {"\x82\x20", 20},          // a lead byte without a valid trail byte, then a space
    };
    CFakeDC dc;
    for (const Row& row : rows) {
        SIZE size;
        ASSERT_TRUE(dc.GetTextExtentPoint32(row.text.data(), static_cast<int>(row.text.size()), &size));
        EXPECT_EQ(size.cx, row.cx) << row.text;
        EXPECT_EQ(size.cy, 24) << row.text;
    }
    // One device serves the whole table, so the count is its six rows, the empty string included.
    EXPECT_EQ(dc.ExtentCalls(), 6);
}

TEST(FakeDC, TrueTypeFlagCanBeCleared)
{
    CFakeDC dc;
    TEXTMETRIC tm;
    ASSERT_TRUE(dc.GetTextMetrics(&tm));
    EXPECT_EQ(tm.tmHeight, 24);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
    dc.SetTrueType(false);
    ASSERT_TRUE(dc.GetTextMetrics(&tm));
    EXPECT_FALSE(tm.tmPitchAndFamily & TMPF_TRUETYPE);

    // The metrics are the single-byte width, the double-byte width, the height and the TrueType
    // flag: 8 for the letter plus 16 for the pair gives 24.
    CFakeDC custom(CFakeDC::Metrics{8, 16, 30, true});
    SIZE size;
    custom.GetTextExtentPoint32("a\x82\xA0", 3, &size);
    EXPECT_EQ(size.cx, 24);
    EXPECT_EQ(size.cy, 30);
}

TEST(FakeDC, RecordsTextWithPositionAndState)
{
    CFakeDC dc;
    const HFONT font = dc.CreateFontIndirect(MakeFont(u8"ＭＳ ゴシック", 40));
    const HFONT stock = dc.SelectObject(font);
    ASSERT_NE(stock, nullptr);
    dc.SetTextColor(RGB(1, 2, 3));
    dc.SetBkColor(RGB(4, 5, 6));
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut(7, 8, "ab", 2);
    // Mode and edge change after the first text. Its entry must still say TRANSPARENT and Smooth,
    // so an entry has to keep the state of its own moment.
    dc.SetBkMode(OPAQUE);
    dc.SetEdgeMode(EdgeMode::Hard);
    dc.TextOut(9, 10, "c", 1);

    const auto outs = dc.CallsOf(Kind::TextOut);
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0].text, "ab");
    EXPECT_EQ(outs[0].at.x, 7);
    EXPECT_EQ(outs[0].at.y, 8);
    EXPECT_EQ(outs[0].color, RGB(1, 2, 3));
    EXPECT_EQ(outs[0].bkMode, TRANSPARENT);
    EXPECT_EQ(outs[0].bkColor, RGB(4, 5, 6));
    EXPECT_EQ(outs[0].font.lfHeight, 40);
    EXPECT_EQ(outs[0].edge, EdgeMode::Smooth);
    EXPECT_EQ(outs[1].bkMode, OPAQUE);
    EXPECT_EQ(outs[1].edge, EdgeMode::Hard);

    // The stock font goes back first, so the font is no longer selected when it is deleted.
    EXPECT_EQ(dc.SelectObject(stock), font);
    EXPECT_TRUE(dc.DeleteObject(font));
    // Comparing the whole list catches extra and swapped entries too. SetEdgeMode has an entry of
    // its own; the colour and background mode setters have none.
    const std::vector<Kind> expected = {Kind::CreateFont, Kind::SelectFont, Kind::TextOut, Kind::EdgeMode,
                                        Kind::TextOut,    Kind::SelectFont, Kind::DeleteFont};
    std::vector<Kind> kinds;
    for (const auto& call : dc.Calls())
        kinds.push_back(call.kind);
    EXPECT_EQ(kinds, expected);
}

TEST(FakeDC, CurrentPositionModeMovesAlongTheText)
{
    // The first text is 10 + 20 = 30 long and the second 20. Unturned, x goes 100, 130, 150; at
    // 2700 (tenths of a degree) the text runs downwards, so y goes 50, 80, 100 and x stays.
    struct Row {
        LONG escapement;
        POINT second; // where the second text goes
        POINT end;
    } rows[] = {
        {0, {130, 50}, {150, 50}},
        {2700, {100, 80}, {100, 100}},
    };
    for (const Row& row : rows) {
        CFakeDC dc;
        dc.SelectObject(dc.CreateFontIndirect(MakeFont(u8"@ＭＳ ゴシック", 24, row.escapement)));
        EXPECT_EQ(dc.SetTextAlign(TA_UPDATECP), TA_NOUPDATECP);
        dc.MoveTo(100, 50);
        const std::string first = "a" + Sjis(u8"字");
        dc.TextOut(0, 0, first.data(), static_cast<int>(first.size()));
        dc.TextOut(0, 0, "zz", 2);
        const auto outs = dc.CallsOf(Kind::TextOut);
        ASSERT_EQ(outs.size(), 2u);
        EXPECT_EQ(outs[0].at.x, 100);
        EXPECT_EQ(outs[0].at.y, 50);
        EXPECT_EQ(outs[1].at.x, row.second.x) << row.escapement;
        EXPECT_EQ(outs[1].at.y, row.second.y) << row.escapement;
        EXPECT_EQ(dc.GetCurrentPosition().x, row.end.x) << row.escapement;
        EXPECT_EQ(dc.GetCurrentPosition().y, row.end.y) << row.escapement;
        EXPECT_EQ(outs[1].align, TA_UPDATECP);
    }
}

TEST(FakeDC, RecordsFillsLinesAndCopies)
{
    CFakeDC dc;
    dc.FillSolidRect(RECT{0, 0, 640, 480}, RGB(0, 0, 255));
    dc.SetPenColor(RGB(9, 9, 9));
    dc.MoveTo(0, 4);
    dc.LineTo(640, 4);
    dc.LineTo(640, 10);
    dc.SetTextColor(RGB(7, 7, 7));
    // The repeated position is deliberate: the copies make one entry, which keeps the three
    // positions in order without merging equal ones.
    const POINT positions[] = {{1, 2}, {3, 4}, {1, 2}};
    dc.TextOutCopies("ab", 2, positions, 3);

    const auto fills = dc.CallsOf(Kind::Fill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect.right, 640);
    EXPECT_EQ(fills[0].rect.bottom, 480);
    EXPECT_EQ(fills[0].color, RGB(0, 0, 255));

    const auto lines = dc.CallsOf(Kind::Line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].at.y, 4);
    EXPECT_EQ(lines[0].to.x, 640);
    EXPECT_EQ(lines[1].at.x, 640); // the second line starts where the first ended
    EXPECT_EQ(lines[1].to.y, 10);
    EXPECT_EQ(lines[1].color, RGB(9, 9, 9));

    const auto copies = dc.CallsOf(Kind::TextOutCopies);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].text, "ab");
    ASSERT_EQ(copies[0].positions.size(), 3u);
    EXPECT_EQ(copies[0].positions[1].x, 3);
    EXPECT_EQ(copies[0].positions[2].y, 2);
    EXPECT_EQ(copies[0].color, RGB(7, 7, 7));
}
