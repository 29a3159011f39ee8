// The keyed picture of a transparent page: the key colour fully transparent, every other pixel
// with its coverage as premultiplied alpha, so that it gives back the buffer over the key and
// shows no fringe over anything else.
#include "DcTestHelpers.h"
#include "KeyedAlpha.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// src (premultiplied) over an opaque background pixel, per channel.
std::uint32_t Over(std::uint32_t src, std::uint32_t back)
{
    const unsigned a = src >> 24;
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned c = ((src >> shift) & 0xFF) + (((back >> shift) & 0xFF) * (255 - a) + 127) / 255;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

int Distance(std::uint32_t a, std::uint32_t b)
{
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return d;
}

} // namespace

TEST(KeyedAlpha, PixelCases)
{
    const struct {
        const char* what;
        std::uint32_t pixel;
        std::uint8_t ink;
        std::uint32_t key;
        std::uint32_t expected;
    } rows[] = {
        {"background", 0xFF000000, 0, 0xFF000000, 0x00000000},
        {"hollow body: full ink of the key colour is still the key", 0xFF000000, 255, 0xFF000000, 0x00000000},
        {"the key is compared without the top byte", 0x000000FF, 128, 0xFF0000FF, 0x00000000},
        {"a solid letter is opaque", 0xFFFFFF00, 255, 0xFF000000, 0xFFFFFF00},
        {"a dark letter on a black key stays opaque", 0xFF202020, 255, 0xFF000000, 0xFF202020},
        {"half-covered grey edge over black", 0xFF808080, 128, 0xFF000000, 0x80808080},
        {"white edge over a red key loses the red", 0xFFFF8080, 128, 0xFFFF0000, 0x80808080},
        {"red outline half hidden by a black hollow body", 0xFF800000, 128, 0xFF000000, 0x80800000},
        {"no ink left is transparent even off by a rounding level", 0xFF010000, 0, 0xFF000000, 0x00000000},
        {"a channel past the alpha is clamped to stay premultiplied", 0xFFC80000, 100, 0xFF000000, 0x64640000},
        {"a channel below the key is clamped at zero", 0xFF000000 | 0x0A0A0A, 4, 0xFFFFFFFF, 0x04000000},
    };
    for (const auto& row : rows) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", KeyedPixel(row.pixel, row.ink, row.key));
        char want[16];
        std::snprintf(want, sizeof want, "%08X", row.expected);
        EXPECT_STREQ(hex, want) << row.what;
    }
}

// Hollow outlined text at a large size, drawn as the renderer draws it: the outline ring in red,
// then the letter in the key colour on top. Every pixel laid over the key must give the buffer
// back, and laid over white it must lie between red and white: a dark or key-coloured fringe
// where the hollow body meets the outline would pull it towards black.
TEST(KeyedAlpha, HollowOutlinedTextHasSmoothEdgesWithoutFringe)
{
    constexpr int kW = 220;
    constexpr int kH = 120;
    constexpr COLORREF kKey = RGB(0, 0, 0);
    constexpr COLORREF kEdge = RGB(255, 0, 0);
    CFreeTypeDC dc(kW, kH);
    dc.SetKeyColor(kKey);
    dc.FillSolidRect(RECT{0, 0, kW, kH}, kKey);
    SelectNewFont(dc, MakeFont(u8"ＭＳ ゴシック", 96));
    dc.SetBkMode(TRANSPARENT);
    const std::string piece = Sjis(u8"透A");
    std::vector<POINT> ring;
    AddRing(ring, 10, 10, 3);
    dc.SetTextColor(kEdge);
    dc.TextOutCopies(piece.data(), static_cast<int>(piece.size()), ring.data(), static_cast<int>(ring.size()));
    dc.SetTextColor(kKey);
    dc.TextOut(10, 10, piece.data(), static_cast<int>(piece.size()));

    std::vector<std::uint32_t> keyed(kW * kH);
    BuildKeyedAlpha(dc.Buffer(), kKey, keyed.data(), kW * 4);
    int clear = 0, partial = 0, opaque = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint32_t p = keyed[y * kW + x];
            const unsigned a = p >> 24;
            clear += a == 0;
            partial += a > 0 && a < 255;
            opaque += a == 255;
            ASSERT_LE(Distance(Over(p, 0xFF000000), dc.Buffer().Pixel(x, y)), 1) << x << "," << y;
            const std::uint32_t overWhite = Over(p, 0xFFFFFFFF);
            ASSERT_GE((overWhite >> 16) & 0xFF, 254u) << "dark fringe at " << x << "," << y;
            ASSERT_LE(Distance(overWhite & 0xFF00, (overWhite & 0xFF) << 8), 1) << "not red over white at " << x << "," << y;
            if (a == 255) {
                ASSERT_EQ(p, 0xFFFF0000u) << "opaque pixel mixed with the key at " << x << "," << y;
            }
        }
    EXPECT_GT(partial, 300) << "the edges keep their antialiasing";
    EXPECT_GT(opaque, 300);
    EXPECT_GT(clear, kW * kH / 2);
}

// The same page with the key colour changed: fills in another colour are full ink, the key's
// fill none; a pen pixel in the key is no ink either.
TEST(KeyedAlpha, BufferInkFollowsTheKey)
{
    CRgbBuffer buffer(4, 1);
    buffer.SetKeyColor(RGB(0, 0, 255));
    buffer.Fill(RECT{0, 0, 2, 1}, RGB(0, 0, 255));
    buffer.Fill(RECT{2, 0, 4, 1}, RGB(0, 255, 0));
    EXPECT_EQ(buffer.InkAt(1, 0), 0);
    EXPECT_EQ(buffer.InkAt(2, 0), 255);
    buffer.Plot(2, 0, RGB(0, 0, 255));
    buffer.Plot(1, 0, RGB(9, 9, 9));
    EXPECT_EQ(buffer.InkAt(2, 0), 0);
    EXPECT_EQ(buffer.InkAt(1, 0), 255);
    buffer.ClearKeyColor();
    buffer.Fill(RECT{0, 0, 4, 1}, RGB(0, 255, 0));
    EXPECT_EQ(buffer.InkAt(3, 0), 0) << "without a key a fill is background";
}
