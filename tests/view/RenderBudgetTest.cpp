// What bounds a render's work and memory whatever the script says: the shared mask store keeps
// the most recently used masks within its byte budget; the buffer clears only what it drew; and
// a page of the largest font with the widest filled outline computes outlines for the surface
// it can show, not for the whole characters.
#include "DcTestHelpers.h"
#include "MaskCache.h"
#include "TelopDoc.h"
#include "TelopRenderer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CCoverageMask Square(int side)
{
    CCoverageMask m;
    m.width = m.height = side;
    m.data.assign(static_cast<std::size_t>(side) * side, 200);
    return m;
}

} // namespace

TEST(MaskCache, DropsTheLeastRecentlyUsedBeyondItsBudget)
{
    CMaskCache cache(3 * 10000 + 1000); // three 100 x 100 masks and what holds them, not four
    const CMaskKey a{1, 0}, b{2, 0}, c{1, 1}, d{1, 1u << 8}, e{3, 7};
    cache.Insert(a, Square(100));
    cache.Insert(b, Square(100));
    cache.Insert(c, Square(100));
    cache.Trim();
    ASSERT_NE(cache.Find(a), nullptr); // a is now the most recent
    cache.Insert(d, Square(100));
    const CCoverageMask* held = cache.Find(d);
    cache.Insert(e, Square(100)); // over budget, but nothing goes before the next Trim
    EXPECT_EQ(cache.Find(d), held);
    EXPECT_GT(cache.Bytes(), cache.Budget());
    cache.Trim();
    EXPECT_LE(cache.Bytes(), cache.Budget());
    struct Row {
        const char* what;
        CMaskKey key;
        bool kept;
    } rows[] = {{"b", b, false}, {"c", c, false}, {"a", a, true}, {"d", d, true}, {"e", e, true}};
    for (const Row& row : rows)
        EXPECT_EQ(cache.Find(row.key) != nullptr, row.kept) << row.what;
}

// Many keys, taken out by kind and by age and put in again: every key still held is found with
// its own mask, every one taken out is gone, however the keys crowd the table.
TEST(MaskCache, FindsEveryKeyItHoldsAfterDropsAndTrims)
{
    CMaskCache cache(1u << 30);
    auto key = [](int n) { return CMaskKey{static_cast<std::uint64_t>(n % 7) << 32 | static_cast<unsigned>(n), (n % 3 == 0) ? 1u << 8 : 0u}; };
    auto kindOf = [](int n) { return n % 3 == 0 ? CMaskCache::Kind::Outline : CMaskCache::Kind::Glyph; };
    auto mask = [](int n) {
        CCoverageMask m = Square(1 + n % 5);
        m.left = n;
        return m;
    };
    constexpr int kKeys = 3000;
    std::vector<bool> held(kKeys, false);
    auto expectHeld = [&](const char* after) {
        for (int n = 0; n < kKeys; ++n) {
            const CCoverageMask* found = cache.Find(key(n));
            ASSERT_EQ(found != nullptr, held[n]) << after << " key " << n;
            if (found) {
                ASSERT_EQ(found->left, n) << after << " key " << n;
            }
        }
    };
    for (int n = 0; n < kKeys; ++n) {
        cache.Insert(key(n), mask(n), kindOf(n));
        held[n] = true;
    }
    expectHeld("inserted");
    cache.Drop(CMaskCache::Kind::Outline);
    for (int n = 0; n < kKeys; n += 3)
        held[n] = false;
    expectHeld("outlines dropped");
    for (int n = 0; n < kKeys; n += 6) {
        cache.Insert(key(n), mask(n), kindOf(n));
        held[n] = true;
    }
    expectHeld("some inserted again");
    // The budget of the 500 keys used last: those stay, all others go.
    for (int n = kKeys - 500; n < kKeys; ++n) {
        if (!held[n])
            cache.Insert(key(n), mask(n), kindOf(n));
        held[n] = true;
    }
    const std::size_t before = cache.Bytes();
    for (int n = 0; n < kKeys - 500; ++n)
        held[n] = false;
    for (int n = kKeys - 500; n < kKeys; ++n)
        cache.Find(key(n));
    CMaskCache probe(1u << 30);
    for (int n = kKeys - 500; n < kKeys; ++n)
        probe.Insert(key(n), mask(n), kindOf(n));
    const std::size_t bytes = probe.Bytes();
    ASSERT_LT(bytes, before);
    cache.SetBudget(bytes);
    cache.Trim();
    EXPECT_EQ(cache.Bytes(), bytes);
    expectHeld("trimmed");
}

TEST(MaskCache, ADeviceContextStaysWithinItsBudgetOverManyNewGlyphs)
{
    CFreeTypeDC dc(400, 120);
    dc.SetCacheBudget(2u << 20);
    SelectNewFont(dc, MakeFont(u8"ＭＳ ゴシック", 96));
    dc.SetBkMode(TRANSPARENT);
    // 600 different kanji, each with its outline: far more than 2 MB of masks.
    for (int k = 0; k < 600; ++k) {
        const std::string c{static_cast<char>(0x89 + k / 188), static_cast<char>(k % 188 < 63 ? 0x40 + k % 188 : 0x80 + k % 188 - 63)};
        const std::vector<POINT> copies = FilledBand(20, 20, 6);
        dc.TextOutCopies(c.data(), 2, copies.data(), static_cast<int>(copies.size()));
        dc.TextOut(20, 20, c.data(), 2);
    }
    EXPECT_LE(dc.CacheBytes(), (2u << 20) + (200u << 10)); // the budget and one character's masks
    EXPECT_GT(dc.CacheBytes(), 1u << 20);
}

TEST(RgbBuffer, AWholeFillLeavesOnlyTheFillWhateverWasDrawnBefore)
{
    constexpr int W = 61, H = 37;
    CRgbBuffer buffer(W, H);
    CCoverageMask blot = Square(9);
    blot.data[5] = 255;
    blot.data[6] = 0;
    auto expectOnly = [&](COLORREF color, const char* after) {
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                wrong += buffer.Pixel(x, y) != CRgbBuffer::ToPixel(color) || buffer.InkAt(x, y) != 0;
        EXPECT_EQ(wrong, 0) << after;
    };
    const COLORREF back = RGB(10, 20, 30);
    const RECT whole{0, 0, W, H};
    buffer.Fill(whole, back);
    expectOnly(back, "the first fill");
    buffer.BlendMask(blot, -3, -4, RGB(255, 0, 0)); // over the corner
    buffer.BlendMask(blot, 50, 30, RGB(0, 255, 0)); // over the opposite one
    buffer.Plot(30, 18, RGB(1, 2, 3));
    buffer.Fill(RECT{5, 10, 20, 12}, RGB(9, 9, 9));
    buffer.Fill(whole, back);
    expectOnly(back, "drawing, then the same fill");
    buffer.BlendMask(blot, 20, 20, RGB(255, 0, 0));
    buffer.Fill(whole, RGB(200, 0, 0));
    expectOnly(RGB(200, 0, 0), "a fill of another colour");
    buffer.Fill(whole, RGB(200, 0, 0));
    buffer.Resize(W, H);
    expectOnly(RGB(0, 0, 0), "a resize");
    buffer.Plot(0, 0, RGB(5, 5, 5));
    buffer.Fill(whole, RGB(0, 0, 0));
    expectOnly(RGB(0, 0, 0), "a fill after a resize");
}

TEST(HugePage, OutlinesAreComputedForTheSurfaceOnly)
{
    // .fs(0,100000) (clamped to 4096 px), .ol(50), .op(1) and a line of 30 new characters: every
    // character is a row of its own, the first on the surface, the others below it.
    CProfile profile("/nonexistent/velmora.ini");
    CVirtualClock clock;
    CTelopDoc doc(profile, clock);
    doc.OnNewDocument();
    doc.m_attributes.m_crBack = RGB(0, 0, 0);
    doc.m_attributes.m_lfHorz.lfHeight = 100000;
    doc.m_attributes.m_nOutline = 50;
    std::string line;
    for (int k = 0; k < 30; ++k)
        line += std::string{static_cast<char>(0x8A), static_cast<char>(0x40 + k)};
    const COLORREF edge = RGB(255, 0, 0);
    doc.m_displayList.AddLine(line, RGB(255, 255, 255), 50, edge, TRUE, nullptr, 0);
    constexpr int W = 1200, H = 800;
    CFreeTypeDC dc(W, H);
    CTelopRenderer::RenderTelops(dc, doc.m_attributes, doc.m_displayList, RECT{0, 0, W, H});

    int outlinePixels = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            outlinePixels += dc.Buffer().Pixel(x, y) == CRgbBuffer::ToPixel(edge);
    EXPECT_GT(outlinePixels, 1000); // the first character's outline is there
    // One surface's worth of outline, not 4200 x 4200 per character.
    EXPECT_LE(dc.OutlinePixelsBuilt(), 2u * W * H);
    // Characters below the surface were never rendered: one huge glyph in the store, not thirty.
    EXPECT_LE(dc.CacheBytes(), 40u << 20);
}
