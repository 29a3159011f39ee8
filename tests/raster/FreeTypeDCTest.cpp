/*
 * Checks CFreeTypeDC, which really draws, by its measurements and by the pixels it leaves in its
 * buffer. The buffer holds two planes that are read side by side: the picture, and the ink, which
 * says how far text or pen covers a pixel. A typical test fills a background, selects a font, sets
 * modes and colours, draws, then scans both planes. Expected cells and positions are mostly
 * computed from GetTextExtentPoint32, so the drawing tests lean on the measuring tests before
 * them.
 */
#include "DcTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Takes the largest difference over the three colour bytes and leaves out the top byte: 0xFF102030
// against 0xFF122030 gives 2. Callers allow 1, since blending may round differently by one level.
int ChannelDistance(std::uint32_t a, std::uint32_t b)
{
    int worst = 0;
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

} // namespace

// A positive height asks for the whole cell, ascent plus descent, and must be met exactly at small
// and odd sizes, in bold, italic and turned fonts. An unknown face name must still give a usable
// font of that height.
TEST(FreeTypeDC, CellHeightIsTheLogFontHeight)
{
    struct Face {
        const char* name;
        LONG escapement;
        LONG weight;
        BYTE italic;
    } faces[] = {
        {u8"ＭＳ ゴシック", 0, FW_NORMAL, 0},
        {u8"@ＭＳ 明朝", 2700, FW_NORMAL, 0},
        {"MS PGothic", 0, FW_BOLD, 1},
        {u8"ＭＳ Ｐ明朝", 0, FW_BOLD, 0},
        {"No Such Face", 0, FW_NORMAL, 0},
    };
    CFreeTypeDC dc(8, 8);
    for (const Face& face : faces) {
        for (LONG height : {1, 8, 12, 16, 24, 25, 33, 48, 72, 100, 151}) {
            const HFONT font = dc.CreateFontIndirect(MakeFont(face.name, height, face.escapement, face.weight, face.italic));
            ASSERT_NE(font, nullptr) << face.name;
            dc.SelectObject(font);
            TEXTMETRIC tm;
            ASSERT_TRUE(dc.GetTextMetrics(&tm));
            EXPECT_EQ(tm.tmHeight, height) << face.name << " at " << height;
            EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight) << face.name << " at " << height;
            EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE) << face.name;
            SIZE size;
            ASSERT_TRUE(dc.GetTextExtentPoint32("A", 1, &size));
            EXPECT_EQ(size.cy, height) << face.name << " at " << height;
        }
    }
}

TEST(FreeTypeDC, NegativeHeightIsTheCharacterHeight)
{
    CFreeTypeDC dc(8, 8);
    for (LONG em : {12, 40, 96}) {
        SelectNewFont(dc, MakeFont(u8"ＭＳ ゴシック", -em));
        TEXTMETRIC tm;
        ASSERT_TRUE(dc.GetTextMetrics(&tm));
        // The character height is the cell without its internal leading. For a height of -40 the
        // difference may be 39 to 41, which leaves room for rounding to whole pixels.
        EXPECT_NEAR(tm.tmHeight - tm.tmInternalLeading, em, 1) << em;
        EXPECT_GE(tm.tmHeight, em) << em;
    }
}

TEST(FreeTypeDC, ExtentOfAPrefixIsTheSumOfItsCharacters)
{
    // Half-width, full-width, half-width katakana, an unassigned pair and a lone lead byte at
    // the end, which each count as one character.
    const std::string text = Sjis(u8"Ta漢字、ｱﾞ!") + "\x85\x40" + "W" + "\x82";
    for (const char* face : {u8"ＭＳ ゴシック", u8"ＭＳ Ｐ明朝"}) {
        CFreeTypeDC dc(8, 8);
        SelectNewFont(dc, MakeFont(face, 37, 0, FW_BOLD));
        LONG sum = 0;
        // Steps by whole characters, so a prefix never ends inside a pair. Equality at each step
        // means that widths are whole pixels which simply add up; the current position tests rely
        // on this when they draw a text in pieces.
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t n = cp932::CharLength(text, pos);
            SIZE one;
            ASSERT_TRUE(dc.GetTextExtentPoint32(text.data() + pos, static_cast<int>(n), &one));
            EXPECT_GT(one.cx, 0) << "character at byte " << pos;
            sum += one.cx;
            pos += n;
            SIZE prefix;
            ASSERT_TRUE(dc.GetTextExtentPoint32(text.data(), static_cast<int>(pos), &prefix));
            EXPECT_EQ(prefix.cx, sum) << face << ", prefix of " << pos << " bytes";
            EXPECT_EQ(prefix.cy, 37);
        }
        // Both invalid characters draw the one replacement glyph.
        SIZE invalidPair, loneLead;
        // One invalid character is two bytes long and the other a single byte, yet their widths
        // must agree: the byte count does not decide the width here.
        dc.GetTextExtentPoint32("\x85\x40", 2, &invalidPair);
        dc.GetTextExtentPoint32("\x82", 1, &loneLead);
        EXPECT_EQ(invalidPair.cx, loneLead.cx);
    }
}

// The extent is measured along the text, not along the screen's axes: cx stays the length of the
// run and cy the cell height, even when the run goes down the screen.
TEST(FreeTypeDC, VerticalTextMeasuresLikeHorizontal)
{
    const std::string text = Sjis(u8"縦書き「Ab」");
    CFreeTypeDC dc(8, 8);
    SIZE horizontal, vertical;
    SelectNewFont(dc, MakeFont(u8"ＭＳ ゴシック", 30));
    dc.GetTextExtentPoint32(text.data(), static_cast<int>(text.size()), &horizontal);
    SelectNewFont(dc, MakeFont(u8"@ＭＳ ゴシック", 30, 2700));
    dc.GetTextExtentPoint32(text.data(), static_cast<int>(text.size()), &vertical);
    EXPECT_EQ(vertical.cx, horizontal.cx);
    EXPECT_EQ(vertical.cy, 30);
}

TEST(FreeTypeDC, OpaqueFillsTheCellTransparentLeavesIt)
{
    const std::string text = Sjis(u8"あgA");
    struct Row {
        const char* face;
        LONG escapement;
        int bkMode;
    } rows[] = {
        {u8"ＭＳ ゴシック", 0, OPAQUE},
        {u8"ＭＳ ゴシック", 0, TRANSPARENT},
        {u8"@ＭＳ ゴシック", 2700, OPAQUE},
        {u8"@ＭＳ ゴシック", 2700, TRANSPARENT},
    };
    for (const Row& row : rows) {
        CFreeTypeDC dc(160, 160);
        dc.FillSolidRect(RECT{0, 0, 160, 160}, kRed);
        SelectNewFont(dc, MakeFont(row.face, 40, row.escapement));
        SIZE size;
        dc.GetTextExtentPoint32(text.data(), static_cast<int>(text.size()), &size);
        dc.SetBkMode(row.bkMode);
        dc.SetBkColor(kBlue);
        dc.SetTextColor(kBlack);
        ASSERT_TRUE(dc.TextOut(100, 10, text.data(), static_cast<int>(text.size())));
        // Turned by 2700, the text starts at the top right corner of its cell: the height reaches
        // left from x = 100 and the length reaches down from y = 10. With height 40 the cell takes
        // columns 60 to 99.
        const RECT cell = row.escapement ? RECT{100 - size.cy, 10, 100, 10 + size.cx}
                                         : RECT{100, 10, 100 + size.cx, 10 + size.cy};
        int inked = 0;
        for (int y = 0; y < 160; ++y) {
            for (int x = 0; x < 160; ++x) {
                const std::uint32_t px = dc.Buffer().Pixel(x, y);
                const bool inCell = x >= cell.left && x < cell.right && y >= cell.top && y < cell.bottom;
                inked += dc.Buffer().InkAt(x, y) ? 1 : 0;
                if (inCell && row.bkMode == OPAQUE) {
                    // Only the old fill has any red. Blue, black and every blend of the two have
                    // none, so this also holds on the soft rims of the glyphs.
                    ASSERT_EQ((px >> 16) & 0xFF, 0u) << row.face << " opaque: red left at " << x << "," << y;
                } else if (!dc.Buffer().InkAt(x, y)) {
                    ASSERT_EQ(px, CRgbBuffer::ToPixel(kRed)) << row.face << " mode " << row.bkMode << " at " << x << "," << y;
                }
            }
        }
        // Without this, a transparent text that drew nothing would pass, as its pixels would all
        // still be red.
        EXPECT_GT(inked, 100) << row.face;
    }
}

TEST(FreeTypeDC, CurrentPositionModeContinuesWhereTheLastTextEnded)
{
    const std::string first = Sjis(u8"Aあ");
    const std::string second = Sjis(u8"字b");
    const std::string both = first + second;
    for (const auto& [face, escapement] : {std::pair{u8"ＭＳ ゴシック", 0}, std::pair{u8"@ＭＳ ゴシック", 2700}}) {
        CFreeTypeDC whole(200, 200), parts(200, 200);
        for (CFreeTypeDC* dc : {&whole, &parts}) {
            dc->FillSolidRect(RECT{0, 0, 200, 200}, RGB(255, 255, 255));
            SelectNewFont(*dc, MakeFont(face, 36, escapement));
            dc->SetBkMode(TRANSPARENT);
        }
        whole.TextOut(150, 20, both.data(), static_cast<int>(both.size()));

        SIZE firstSize, bothSize;
        parts.GetTextExtentPoint32(first.data(), static_cast<int>(first.size()), &firstSize);
        parts.GetTextExtentPoint32(both.data(), static_cast<int>(both.size()), &bothSize);
        EXPECT_EQ(parts.SetTextAlign(TA_UPDATECP), TA_NOUPDATECP);
        parts.MoveTo(150, 20);
        // Were these coordinates used, the text would fall outside the bitmap and the pictures
        // would differ.
        parts.TextOut(-500, -500, first.data(), static_cast<int>(first.size())); // coordinates ignored
        const POINT afterFirst = parts.GetCurrentPosition();
        parts.TextOut(0, 0, second.data(), static_cast<int>(second.size()));
        const POINT afterBoth = parts.GetCurrentPosition();
        // Only the coordinate along the text moves. The end after both pieces is checked against
        // the extent of the joined string, so no pixel may be gained or lost at the seam.
        if (escapement) {
            EXPECT_EQ(afterFirst.x, 150);
            EXPECT_EQ(afterFirst.y, 20 + firstSize.cx);
            EXPECT_EQ(afterBoth.y, 20 + bothSize.cx);
        } else {
            EXPECT_EQ(afterFirst.x, 150 + firstSize.cx);
            EXPECT_EQ(afterFirst.y, 20);
            EXPECT_EQ(afterBoth.x, 150 + bothSize.cx);
        }
        int worst = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                worst = std::max(worst, ChannelDistance(whole.Buffer().Pixel(x, y), parts.Buffer().Pixel(x, y)));
        EXPECT_LE(worst, 1) << "escapement " << escapement;
        // Two blank pictures would match as well, so ink is required.
        EXPECT_NE(InkBox(whole.Buffer()).right, 0);
    }
}

TEST(FreeTypeDC, LinesLeaveOutTheirEndPixel)
{
    // A line owns its start but not its end, so the same line drawn backwards takes other pixels:
    // 2 to 5 one way, 6 to 3 the other. A line of no length draws nothing.
    struct Row {
        POINT from, to;
        std::set<std::pair<int, int>> pixels;
    } rows[] = {
        {{2, 3}, {6, 3}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {{6, 3}, {2, 3}, {{6, 3}, {5, 3}, {4, 3}, {3, 3}}},
        {{4, 1}, {4, 4}, {{4, 1}, {4, 2}, {4, 3}}},
        {{4, 4}, {4, 1}, {{4, 4}, {4, 3}, {4, 2}}},
        {{1, 1}, {5, 5}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {{5, 0}, {1, 4}, {{5, 0}, {4, 1}, {3, 2}, {2, 3}}},
        {{3, 3}, {3, 3}, {}},
        {{-2, 2}, {2, 2}, {{0, 2}, {1, 2}}}, // clipped at the edge
    };
    for (const Row& row : rows) {
        CFreeTypeDC dc(10, 10);
        dc.FillSolidRect(RECT{0, 0, 10, 10}, RGB(255, 255, 255));
        dc.SetPenColor(kBlue);
        dc.MoveTo(row.from.x, row.from.y);
        ASSERT_TRUE(dc.LineTo(row.to.x, row.to.y));
        std::set<std::pair<int, int>> drawn;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                if (dc.Buffer().Pixel(x, y) == CRgbBuffer::ToPixel(kBlue))
                    drawn.insert({x, y});
        EXPECT_EQ(drawn, row.pixels) << "from " << row.from.x << "," << row.from.y << " to " << row.to.x << "," << row.to.y;
        // The position moves to the end although that pixel was left out; a following LineTo
        // starts there and draws it, so joined lines have no gap.
        EXPECT_EQ(dc.GetCurrentPosition().x, row.to.x);
        EXPECT_EQ(dc.GetCurrentPosition().y, row.to.y);
    }
}

// The line goes 15 across and 5 down, so columns 0 to 14 get one pixel each and column 15, the
// end, gets none. No fill comes first: the count also needs the ink plane to start empty.
TEST(FreeTypeDC, ShallowLineTakesOnePixelPerColumn)
{
    CFreeTypeDC dc(20, 10);
    dc.SetPenColor(kBlue);
    dc.MoveTo(0, 1);
    dc.LineTo(15, 6);
    for (int x = 0; x < 20; ++x) {
        int inColumn = 0;
        for (int y = 0; y < 10; ++y)
            inColumn += dc.Buffer().InkAt(x, y) ? 1 : 0;
        EXPECT_EQ(inColumn, x < 15 ? 1 : 0) << "column " << x;
    }
    EXPECT_EQ(dc.Buffer().InkAt(0, 1), 255);
}

TEST(FreeTypeDC, InkPlaneCarriesTheCoverage)
{
    const COLORREF background = RGB(10, 200, 40);
    const COLORREF text = RGB(250, 20, 130);
    const std::string piece = Sjis(u8"字幕Ag");
    for (EdgeMode edge : {EdgeMode::Smooth, EdgeMode::Hard}) {
        CFreeTypeDC dc(220, 80);
        dc.FillSolidRect(RECT{0, 0, 220, 80}, background);
        SelectNewFont(dc, MakeFont(u8"ＭＳ ゴシック", 48));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(text);
        dc.SetEdgeMode(edge);
        dc.TextOut(5, 10, piece.data(), static_cast<int>(piece.size()));
        int partial = 0;
        int full = 0;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 220; ++x) {
                // For example, ink 128 on the red channel, 10 under 250, gives (10 · 127 + 250 ·
                // 128 + 127) / 255 = 130. Ink 0 gives the background exactly and ink 255 the text
                // colour.
                const int a = dc.Buffer().InkAt(x, y);
                partial += (a > 0 && a < 255) ? 1 : 0;
                full += a == 255 ? 1 : 0;
                // The picture is the background blended with the text colour by the ink.
                const std::uint32_t expected = 0xFF000000u |
                    (((GetRValue(background) * (255 - a) + GetRValue(text) * a + 127) / 255) << 16) |
                    (((GetGValue(background) * (255 - a) + GetGValue(text) * a + 127) / 255) << 8) |
                    ((GetBValue(background) * (255 - a) + GetBValue(text) * a + 127) / 255);
                ASSERT_LE(ChannelDistance(dc.Buffer().Pixel(x, y), expected), 1) << x << "," << y;
            }
        }
        EXPECT_GT(full, 200);
        if (edge == EdgeMode::Hard)
            EXPECT_EQ(partial, 0) << "a hard edge mixes no pixel with the key colour";
        else
            EXPECT_GT(partial, 50);

        // A fill of the background clears the ink under it, and an opaque cell is background too.
        dc.FillSolidRect(RECT{0, 0, 60, 80}, background);
        dc.SetBkMode(OPAQUE);
        dc.SetBkColor(background);
        // Spaces have no strokes, so the cell's background is all they draw, and the ink in it
        // must come out as 0.
        dc.TextOut(100, 10, "  ", 2);
        for (int y = 0; y < 80; ++y)
            EXPECT_EQ(dc.Buffer().InkAt(30, y), 0) << y;
        // The font is 48 high and the text starts at row 10, so the cell covers rows 10 to 57.
        for (int y = 10; y < 58; ++y)
            EXPECT_EQ(dc.Buffer().InkAt(105, y), 0) << y;
        // Pen pixels are full ink.
        dc.SetPenColor(text);
        dc.MoveTo(0, 79);
        // The end lies one past the last column, 219, so leaving it out still fills the row.
        // Column 3 is within the area the fill has just cleared, so its ink can only come from the
        // pen.
        dc.LineTo(220, 79);
        EXPECT_EQ(dc.Buffer().InkAt(3, 79), 255);
    }
}

TEST(FreeTypeDC, FontHandlesBehaveLikeGdi)
{
    CFreeTypeDC dc(8, 8);
    const HFONT a = dc.CreateFontIndirect(MakeFont(u8"ＭＳ ゴシック", 20));
    const HFONT b = dc.CreateFontIndirect(MakeFont(u8"ＭＳ ゴシック", 30));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // A new device already has a font selected, and SelectObject hands back the one it replaces.
    const HFONT stock = dc.SelectObject(a);
    EXPECT_NE(stock, nullptr);
    EXPECT_EQ(dc.SelectObject(b), a);
    // Deleting the selected font keeps it usable until something else is selected.
    EXPECT_TRUE(dc.DeleteObject(b));
    TEXTMETRIC tm;
    ASSERT_TRUE(dc.GetTextMetrics(&tm));
    EXPECT_EQ(tm.tmHeight, 30);
    // The deleted handle can't be selected any more, even though its font is still the current
    // one.
    EXPECT_EQ(dc.SelectObject(b), nullptr);
    // Getting b back shows that the failed call before left the selection alone.
    EXPECT_EQ(dc.SelectObject(stock), b);
    EXPECT_TRUE(dc.GetTextMetrics(&tm));
    // The first delete already used up the handle, so a second one must report failure.
    EXPECT_FALSE(dc.DeleteObject(b));
}
