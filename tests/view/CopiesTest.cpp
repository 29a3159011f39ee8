/*
 * Draws one piece of text at many positions, once with a single TextOutCopies call and once with a
 * TextOut call per position, and compares the two pages. Both pages are prepared alike, so a
 * difference can come only from how the copies are drawn. Rings, filled bands and copies hanging
 * over the page's edges go through the same comparison. Smooth edges may be off by 2 in colour or
 * ink, while hard edges, where they are tested, must agree exactly. The last test also checks that
 * the call leaves the current position alone.
 */
#include "DcTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kSize = 260;
constexpr COLORREF kOutline = RGB(20, 60, 230);

// A page with a background, a hatch line and some text under the outline, so the copies blend
// over varied pixels.
void PreparePage(CFreeTypeDC& dc, const LOGFONT& lf, EdgeMode edge)
{
    dc.FillSolidRect(RECT{0, 0, kSize, kSize}, RGB(240, 230, 200));
    dc.SetPenColor(RGB(90, 90, 90));
    dc.MoveTo(0, 100);
    dc.LineTo(kSize, 100);
    SelectNewFont(dc, lf);
    dc.SetEdgeMode(edge);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(200, 30, 30));
    const std::string under = Sjis(u8"下地");
    dc.TextOut(40, 90, under.data(), static_cast<int>(under.size()));
    // Set last, because PreparePage hands the page over ready for the copies: the text drawn next
    // takes this colour.
    dc.SetTextColor(kOutline);
}

struct Difference {
    int pixel = 0;
    int ink = 0;
};

// Keeps the largest single deviation, not a sum, so one bad pixel is enough to fail. The loops run
// over a's size, so b must be at least as large.
Difference Compare(const CRgbBuffer& a, const CRgbBuffer& b)
{
    Difference d;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            // Only the three colour bytes are compared; the ink is compared separately below.
            for (int shift : {0, 8, 16})
                d.pixel = std::max(d.pixel, std::abs(static_cast<int>((a.Pixel(x, y) >> shift) & 0xFF) -
                                                     static_cast<int>((b.Pixel(x, y) >> shift) & 0xFF)));
            d.ink = std::max(d.ink, std::abs(a.InkAt(x, y) - b.InkAt(x, y)));
        }
    return d;
}

// The copies drawn both ways on equal pages.
Difference CopiesAgainstTextOut(const LOGFONT& lf, const std::string& piece, const std::vector<POINT>& positions,
                                EdgeMode edge, int& outlinePixels)
{
    CFreeTypeDC fast(kSize, kSize), reference(kSize, kSize);
    PreparePage(fast, lf, edge);
    PreparePage(reference, lf, edge);
    fast.SetBkMode(OPAQUE); // the copies ignore the background mode
    fast.TextOutCopies(piece.data(), static_cast<int>(piece.size()), positions.data(), static_cast<int>(positions.size()));
    for (const POINT& p : positions)
        reference.TextOut(p.x, p.y, piece.data(), static_cast<int>(piece.size()));
    // Counts the reference pixels that have exactly the outline colour. Callers demand a minimum,
    // since two pages with no copies on them would also compare as equal.
    outlinePixels = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            outlinePixels += reference.Buffer().Pixel(x, y) == CRgbBuffer::ToPixel(kOutline) ? 1 : 0;
    return Compare(fast.Buffer(), reference.Buffer());
}

} // namespace

TEST(TextOutCopies, RingsMatchOneTextOutPerCopy)
{
    const std::string piece = Sjis(u8"字、Ag");
    // One horizontal face and one bold vertical one: an escapement of 2700 is in tenths of a
    // degree, so that text runs downwards.
    for (const LOGFONT& lf : {MakeFont(u8"ＭＳ ゴシック", 48), MakeFont(u8"@ＭＳ 明朝", 40, 2700, FW_BOLD, 1)}) {
        for (int r = 1; r <= 10; ++r) {
            std::vector<POINT> positions;
            AddRing(positions, 120, 70, r);
            int outlinePixels = 0;
            const Difference smooth = CopiesAgainstTextOut(lf, piece, positions, EdgeMode::Smooth, outlinePixels);
            EXPECT_GT(outlinePixels, 100) << "radius " << r;
            EXPECT_LE(smooth.pixel, 2) << "radius " << r << ", escapement " << lf.lfEscapement;
            EXPECT_LE(smooth.ink, 2) << "radius " << r << ", escapement " << lf.lfEscapement;
            const Difference hard = CopiesAgainstTextOut(lf, piece, positions, EdgeMode::Hard, outlinePixels);
            EXPECT_EQ(hard.pixel, 0) << "radius " << r;
            EXPECT_EQ(hard.ink, 0) << "radius " << r;
        }
    }
}

TEST(TextOutCopies, FilledBandsMatchOneTextOutPerCopy)
{
    const std::string piece = Sjis(u8"幕。g");
    for (int width : {2, 3, 6, 10, 16}) {
        const std::vector<POINT> positions = FilledBand(100, 60, width);
        int outlinePixels = 0;
        const Difference smooth =
            CopiesAgainstTextOut(MakeFont(u8"ＭＳ Ｐゴシック", 56), piece, positions, EdgeMode::Smooth, outlinePixels);
        // Checked before the hard run, which overwrites outlinePixels with its own count.
        EXPECT_GT(outlinePixels, 1000) << "width " << width;
        EXPECT_LE(smooth.pixel, 2) << "width " << width;
        EXPECT_LE(smooth.ink, 2) << "width " << width;
        const Difference hard =
            CopiesAgainstTextOut(MakeFont(u8"ＭＳ Ｐゴシック", 56), piece, positions, EdgeMode::Hard, outlinePixels);
        EXPECT_EQ(hard.pixel, 0) << "width " << width;
    }
}

TEST(TextOutCopies, ClipsAtTheEdgesAndKeepsTheCurrentPosition)
{
    // Copies that hang over every edge of the page.
    const std::string piece = Sjis(u8"端");
    // With a page of 260 these are (-30,-30), (240,-10), (-10,240) and (255,255): one over each
    // corner, the last with only 5 pixels left before the edge.
    const std::vector<POINT> positions = {{-30, -30}, {kSize - 20, -10}, {-10, kSize - 20}, {kSize - 5, kSize - 5}};
    int outlinePixels = 0;
    const Difference d = CopiesAgainstTextOut(MakeFont(u8"ＭＳ ゴシック", 64), piece, positions, EdgeMode::Smooth, outlinePixels);
    EXPECT_GT(outlinePixels, 50);
    EXPECT_LE(d.pixel, 2);

    CFreeTypeDC dc(50, 50);
    // In this mode a plain TextOut starts at the current position and moves it on, so it is here
    // that a copy could shift (7, 9).
    dc.SetTextAlign(TA_UPDATECP);
    dc.MoveTo(7, 9);
    dc.TextOutCopies(piece.data(), static_cast<int>(piece.size()), positions.data(), static_cast<int>(positions.size()));
    EXPECT_EQ(dc.GetCurrentPosition().x, 7);
    EXPECT_EQ(dc.GetCurrentPosition().y, 9);
}
