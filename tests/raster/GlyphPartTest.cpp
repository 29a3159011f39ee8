// A huge font's glyphs are rendered for the part a drawing needs: that part must be exactly the
// glyph's own pixels inside the clip, upright and turned, smooth and hard, whatever the clip
// cuts off.
#include "DcTestHelpers.h"
#include "FontCache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes page coordinates and gives 0 anywhere outside the mask, so two masks with different
// origins and sizes can be compared pixel by pixel, even when one of them is empty.
std::uint8_t CoverAt(const CCoverageMask& m, int x, int y)
{
    const int mx = x - m.left;
    const int my = y - m.top;
    if (mx < 0 || my < 0 || mx >= m.width || my >= m.height)
        return 0;
    return m.At(mx, my);
}

} // namespace

TEST(GlyphPart, IsTheGlyphInsideTheClip)
{
    CFontCache fonts;
    const std::string text = Sjis(u8"鬱g");
    // Escapement is in tenths of a degree, so 2700 is a 270 degree turn; the first font stays
    // upright.
    for (const LOGFONT& lf : {MakeFont(u8"ＭＳ ゴシック", 160), MakeFont(u8"ＭＳ 明朝", 150, 2700, FW_BOLD, 1),
                              MakeFont(u8"@ＭＳ ゴシック", 150, 2700)}) {
        const auto font = fonts.Get(lf);
        ASSERT_TRUE(font);
        std::vector<CGlyphPlace> places;
        font->Layout(text, places);
        for (const CGlyphPlace& c : places) {
            for (EdgeMode edge : {EdgeMode::Smooth, EdgeMode::Hard}) {
                const CCoverageMask whole = font->DeviceGlyph(c, edge); // a copy: the store may trim
                ASSERT_FALSE(whole.Empty());
                const int cx = whole.left + whole.width / 2;
                const int cy = whole.top + whole.height / 2;
                const RECT clips[] = {
                    {whole.left - 40, whole.top - 40, whole.left + whole.width + 40, whole.top + whole.height + 40},
                    {cx - 17, cy - 23, cx + 31, cy + 9},                                    // inside
                    {whole.left - 10, whole.top - 10, cx, cy},                              // a corner
                    {cx, whole.top - 5, whole.left + whole.width + 100, cy + 1},            // the right edge
                    {whole.left + whole.width + 1, 0, whole.left + whole.width + 50, 50}}; // beside it
                for (const RECT& clip : clips) {
                    const CCoverageMask part = font->GlyphPart(c, edge, clip);
                    int wrong = 0;
                    int inked = 0;
                    // The scan runs two pixels past the clip on each side, where 0 is expected, so
                    // a part that spills over its clip counts as wrong. For the last clip it
                    // starts at whole.left + whole.width - 1, the glyph's own last column, which
                    // must still be missing from the part.
                    for (int y = clip.top - 2; y < clip.bottom + 2; ++y)
                        for (int x = clip.left - 2; x < clip.right + 2; ++x) {
                            const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                            const std::uint8_t expected = inside ? CoverAt(whole, x, y) : 0;
                            // Mismatches are summed so that a bad part gives one message per clip
                            // instead of one per pixel.
                            wrong += CoverAt(part, x, y) != expected;
                            inked += expected != 0;
                        }
                    EXPECT_EQ(wrong, 0) << "escapement " << lf.lfEscapement << ", clip " << clip.left << ","
                                        << clip.top << " " << clip.right << "," << clip.bottom;
                    // The first clip is the one that holds the whole glyph, so its ink count shows
                    // that real pixels were compared. The clip beside the glyph expects no ink at
                    // all, and the others may hold little.
                    if (&clip == &clips[0]) {
                        EXPECT_GT(inked, 1000);
                    }
                }
            }
        }
    }
}
