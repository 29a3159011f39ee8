// Blends into the RGB buffer: every pixel moves towards the colour by its cover, rounded to the
// nearest level, and its ink with it, whatever mix of empty, full and edge pixels a row holds and
// wherever the row starts; two layers in one pass are the under layer, then the over one.
#include "RgbBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kW = 83; // odd, so rows end part-way through any block of pixels
constexpr int kH = 4;
constexpr COLORREF kKey = RGB(0, 0, 0);

// The buffer as plain numbers, blended one pixel at a time by the rule itself.
struct Model {
    std::vector<std::uint32_t> pix;
    std::vector<unsigned> ink;

    explicit Model(const CRgbBuffer& b)
    {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                pix.push_back(b.Pixel(x, y));
                ink.push_back(b.InkAt(x, y));
            }
    }
    void Blend(int x, int y, const std::vector<std::uint8_t>& cover, COLORREF color, bool erases)
    {
        const std::uint32_t src = CRgbBuffer::ToPixel(color);
        for (std::size_t i = 0; i < cover.size(); ++i) {
            const unsigned a = cover[i];
            const std::size_t at = static_cast<std::size_t>(y) * kW + x + i;
            std::uint32_t out = 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                const unsigned d = (pix[at] >> shift) & 0xFF;
                const unsigned s = (src >> shift) & 0xFF;
                out |= ((d * (255 - a) + s * a + 127) / 255) << shift;
            }
            pix[at] = out;
            ink[at] = erases ? (ink[at] * (255 - a) + 127) / 255 : ink[at] + (a * (255 - ink[at]) + 127) / 255;
        }
    }
};

// Runs of nothing, full cover and edge levels, of lengths that straddle every block size.
std::vector<std::uint8_t> Cover(std::mt19937& rng, int count)
{
    std::vector<std::uint8_t> cover;
    while (static_cast<int>(cover.size()) < count) {
        const int kind = static_cast<int>(rng() % 3);
        const int length = 1 + static_cast<int>(rng() % 37);
        for (int i = 0; i < length; ++i)
            cover.push_back(kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::uint8_t>(rng() % 256));
    }
    cover.resize(static_cast<std::size_t>(count));
    return cover;
}

void ExpectSame(const CRgbBuffer& b, const Model& m, const char* what)
{
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * kW + x;
            ASSERT_EQ(b.Pixel(x, y), m.pix[at]) << what << " pixel " << x << "," << y;
            ASSERT_EQ(b.InkAt(x, y), m.ink[at]) << what << " ink " << x << "," << y;
        }
}

// A picture of differing pixels and inks to blend over, the same in buffer and model.
CRgbBuffer Scene(std::mt19937& rng)
{
    CRgbBuffer b(kW, kH);
    b.SetKeyColor(kKey);
    b.Fill(RECT{0, 0, kW, kH}, kKey);
    for (int y = 0; y < kH; ++y) {
        const std::vector<std::uint8_t> cover = Cover(rng, kW);
        b.BlendRow(0, y, cover.data(), kW, RGB(rng() % 256, rng() % 256, rng() % 256));
    }
    return b;
}

} // namespace

TEST(RgbBuffer, BlendRowMovesEachPixelByItsCover)
{
    const struct {
        const char* what;
        COLORREF color;
        bool erases;
    } rows[] = {
        {"colour", RGB(250, 128, 3), false},
        {"white", RGB(255, 255, 255), false},
        {"key takes ink away", kKey, true},
    };
    std::mt19937 rng(7);
    for (const auto& row : rows)
        for (int x : {0, 1, 5, 16, 17}) {
            CRgbBuffer b = Scene(rng);
            Model m(b);
            for (int y = 0; y < kH; ++y) {
                const std::vector<std::uint8_t> cover = Cover(rng, kW - x);
                b.BlendRow(x, y, cover.data(), kW - x, row.color);
                m.Blend(x, y, cover, row.color, row.erases);
            }
            ExpectSame(b, m, row.what);
        }
}

TEST(RgbBuffer, BlendRowsIsTheUnderLayerThenTheOverLayer)
{
    const struct {
        const char* what;
        COLORREF under;
        COLORREF over;
    } rows[] = {
        {"outline under text", RGB(255, 0, 0), RGB(255, 255, 255)},
        {"hollow text: key over the outline", RGB(0, 200, 90), kKey},
        {"key under a colour", kKey, RGB(10, 20, 30)},
    };
    std::mt19937 rng(11);
    for (const auto& row : rows)
        for (int x : {0, 3, 16, 31}) {
            CRgbBuffer b = Scene(rng);
            Model m(b);
            for (int y = 0; y < kH; ++y) {
                const int count = kW - x;
                std::vector<std::uint8_t> under = Cover(rng, count);
                std::vector<std::uint8_t> over = Cover(rng, count);
                // Text lies inside its outline: part of the rows the way a page has it.
                if (y % 2 == 0)
                    for (int i = 0; i < count; ++i)
                        under[i] = over[i] ? 255 : under[i];
                b.BlendRows(x, y, under.data(), row.under, over.data(), row.over, count);
                m.Blend(x, y, under, row.under, row.under == kKey);
                m.Blend(x, y, over, row.over, row.over == kKey);
            }
            ExpectSame(b, m, row.what);
        }
}

// A whole fill in the colour of the last one owes its clear to the rows drawn on, and pays it
// when a drawing reaches the row or the picture is read: whatever is drawn in between, the
// picture is the one a buffer read after every step shows.
TEST(RgbBuffer, DrawingOverRowsAFillStillOwesGivesThePictureOfAnEagerFill)
{
    std::mt19937 rng(5);
    for (int run = 0; run < 20; ++run) {
        CRgbBuffer lazy(kW, kH * 4);
        CRgbBuffer eager(kW, kH * 4);
        if (run % 2) {
            lazy.SetKeyColor(kKey);
            eager.SetKeyColor(kKey);
        }
        const RECT whole{0, 0, kW, kH * 4};
        for (int step = 0; step < 40; ++step) {
            const int what = static_cast<int>(rng() % 6);
            const COLORREF color = RGB(rng() % 256, 7, 99);
            // Whole fills mostly in the one background colour, now and then in another.
            const COLORREF fill = rng() % 4 ? kKey : RGB(200, 0, 0);
            const int x = static_cast<int>(rng() % kW);
            const int y = static_cast<int>(rng() % (kH * 4));
            const std::vector<std::uint8_t> cover = Cover(rng, kW - x);
            const std::vector<std::uint8_t> over = Cover(rng, kW - x);
            CCoverageMask blot;
            blot.width = 1 + static_cast<int>(rng() % 30);
            blot.height = 1 + static_cast<int>(rng() % 9);
            blot.data = Cover(rng, blot.width * blot.height);
            for (CRgbBuffer* b : {&lazy, &eager}) {
                switch (what) {
                case 0: b->Fill(whole, fill); break;
                case 1: b->BlendRow(x, y, cover.data(), kW - x, color); break;
                case 2: b->BlendRows(x, y, cover.data(), color, over.data(), kKey, kW - x); break;
                case 3: b->BlendMask(blot, x - 10, y - 3, color); break;
                case 4: b->Plot(x, y, color); break;
                case 5: b->Fill(RECT{x - 5, y - 1, x + 7, y + 2}, color); break;
                }
            }
            eager.Pixels(); // reading settles every clear owed
        }
        for (int py = 0; py < kH * 4; ++py)
            for (int px = 0; px < kW; ++px) {
                ASSERT_EQ(lazy.Pixel(px, py), eager.Pixel(px, py)) << "run " << run << " at " << px << "," << py;
                ASSERT_EQ(lazy.InkAt(px, py), eager.InkAt(px, py)) << "run " << run << " at " << px << "," << py;
            }
    }
}
