/*
 * Draws text with a plain face in rows and with an "@" face turned 270 degrees in columns, and
 * compares the ink the two leave behind. Single characters go through Draw, whose picture is then
 * either cropped and compared as a shape or measured by InkCentre within the character's cell. The
 * two helpers share one layout: the origin Draw writes at must match the cell InkCentre looks in.
 * The last test draws a whole column directly and checks where its ink lies.
 */
#include "DcTestHelpers.h"

#include <gtest/gtest.h>

namespace {

constexpr LONG kHeight = 64;

// One character drawn on its own, in rows with the plain face or in a column with the "@" face.
CFreeTypeDC Draw(const std::string& ch, bool vertical)
{
    // Three cells each way leave a margin of one cell, 64 pixels, around the character, so ink
    // that strays from its cell is not cut off by the edge.
    CFreeTypeDC dc(3 * kHeight, 3 * kHeight);
    dc.FillSolidRect(RECT{0, 0, dc.Width(), dc.Height()}, RGB(255, 255, 255));
    SelectNewFont(dc, vertical ? MakeFont(u8"@ＭＳ ゴシック", kHeight, 2700) : MakeFont(u8"ＭＳ ゴシック", kHeight));
    dc.SetBkMode(TRANSPARENT);
    // A column lies left of its origin, so the vertical origin is one cell further right: x = 128
    // puts the ink in 64..128, the same middle cell the horizontal origin x = 64 gives.
    dc.TextOut(vertical ? 2 * kHeight : kHeight, kHeight, ch.data(), static_cast<int>(ch.size()));
    return dc;
}

// Where the ink sits in the character's cell: its centre as fractions of the cell.
void InkCentre(const CFreeTypeDC& dc, const std::string& ch, bool vertical, double& fx, double& fy)
{
    SIZE size;
    const_cast<CFreeTypeDC&>(dc).GetTextExtentPoint32(ch.data(), static_cast<int>(ch.size()), &size);
    // size.cx is the advance along the line, which runs down the page in a column, so it sets the
    // cell's height there and its width in a row.
    const RECT cell = vertical ? RECT{kHeight, kHeight, 2 * kHeight, kHeight + size.cx}
                               : RECT{kHeight, kHeight, kHeight + size.cx, 2 * kHeight};
    double sum = 0, sx = 0, sy = 0;
    for (int y = cell.top; y < cell.bottom; ++y)
        for (int x = cell.left; x < cell.right; ++x) {
            const double a = dc.Buffer().InkAt(x, y);
            sum += a;
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
        }
    // Guards the divisions below. A failure leaves this helper but not its caller, which goes on
    // with the fx and fy it passed in.
    ASSERT_GT(sum, 0);
    fx = (sx / sum - cell.left) / (cell.right - cell.left);
    fy = (sy / sum - cell.top) / (cell.bottom - cell.top);
}

} // namespace

TEST(VerticalText, PunctuationTakesItsVerticalForm)
{
    // Brackets and the long vowel mark turn into other shapes; the comma and full stop move from
    // the lower left of the cell to the upper right.
    for (const char* utf8 : {u8"「", u8"」", u8"ー", u8"（", u8"～"}) {
        const std::string ch = Sjis(utf8);
        const CCoverageMask rows = InkCrop(Draw(ch, false).Buffer());
        const CCoverageMask column = InkCrop(Draw(ch, true).Buffer());
        ASSERT_FALSE(rows.Empty()) << utf8;
        ASSERT_FALSE(column.Empty()) << utf8;
        EXPECT_FALSE(SameShape(rows, column)) << utf8 << " kept its horizontal shape";
    }
    const CCoverageMask dash = InkCrop(Draw(Sjis(u8"ー"), true).Buffer());
    // A shape that merely differs from the horizontal one would pass the loop above; this also
    // pins the direction.
    EXPECT_GT(dash.height, 2 * dash.width) << "the long vowel mark runs down the column";

    for (const char* utf8 : {u8"、", u8"。"}) {
        const std::string ch = Sjis(utf8);
        double hx = 0, hy = 0, vx = 0, vy = 0;
        InkCentre(Draw(ch, false), ch, false, hx, hy);
        InkCentre(Draw(ch, true), ch, true, vx, vy);
        EXPECT_LT(hx, 0.5) << utf8;
        EXPECT_GT(hy, 0.5) << utf8;
        EXPECT_GT(vx, 0.5) << utf8 << " should sit in the upper right of its cell";
        EXPECT_LT(vy, 0.5) << utf8 << " should sit in the upper right of its cell";
    }
}

TEST(VerticalText, FullWidthStandsUprightHalfWidthTurns)
{
    struct Row {
        const char* utf8;
        bool turned;
    } rows[] = {
        {u8"あ", false}, {u8"漢", false}, {u8"カ", false}, {u8"Ａ", false},
        {"A", true},     {"g", true},     {"7", true},     {u8"ｱ", true},
    };
    for (const Row& row : rows) {
        const std::string ch = Sjis(row.utf8);
        const CCoverageMask horizontal = InkCrop(Draw(ch, false).Buffer());
        const CCoverageMask vertical = InkCrop(Draw(ch, true).Buffer());
        ASSERT_FALSE(horizontal.Empty()) << row.utf8;
        // Crops are compared, so position does not matter here, just the shape and its turn.
        const CCoverageMask expected = row.turned ? horizontal.RotatedClockwise() : horizontal;
        EXPECT_TRUE(SameShape(vertical, expected)) << row.utf8 << (row.turned ? " should be turned" : " should stand upright");
    }
}

TEST(VerticalText, ColumnLiesLeftOfTheOriginAndRunsDown)
{
    const std::string text = Sjis(u8"縦書きAB");
    CFreeTypeDC dc(200, 400);
    dc.FillSolidRect(RECT{0, 0, 200, 400}, RGB(255, 255, 255));
    SelectNewFont(dc, MakeFont(u8"@ＭＳ 明朝", 50, 2700));
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut(150, 20, text.data(), static_cast<int>(text.size()));
    SIZE size;
    dc.GetTextExtentPoint32(text.data(), static_cast<int>(text.size()), &size);
    const RECT ink = InkBox(dc.Buffer());
    // Smoothing may reach one pixel past the em box.
    EXPECT_GE(ink.left, 100 - 1);
    EXPECT_LE(ink.right, 150);
    EXPECT_GE(ink.top, 20 - 1);
    EXPECT_LE(ink.bottom, 20 + size.cx + 1);
    // An advance of 200 needs more than 150 rows from first ink to last, which catches characters
    // piled on one another.
    EXPECT_GT(ink.bottom - ink.top, size.cx * 3 / 4);
}
