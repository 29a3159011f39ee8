// The window shape of a real rendered page: one rectangle per run of non-background pixels, on a
// page with many runs per row and thousands in all.
#include "FreeTypeDC.h"
#include "RegionBuilder.h"
#include "TelopDoc.h"
#include "TelopRenderer.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

TEST(RegionOfAPage, RunsCoverExactlyThePixelsThatAreNotBackground)
{
    CProfile profile("/nonexistent/velmora.ini");
    CVirtualClock clock;
    CTelopDoc doc(profile, clock);
    doc.OnNewDocument();
    doc.m_attributes.m_crBack = RGB(0, 0, 64);
    doc.m_attributes.m_nHatchType = 2; // a column every third pixel: about 130 runs in every row
    doc.m_attributes.m_nHatchSpacing = 2;
    doc.m_attributes.m_lfHorz.lfHeight = 32;
    doc.m_displayList.AddLine("\x8e\x9a\x96\x8b Velmora", RGB(255, 255, 0), 2, RGB(255, 0, 0), TRUE, nullptr, 0);

    const int W = 400;
    const int H = 60;
    CFreeTypeDC dc(W, H);
    CTelopRenderer::RenderTelops(dc, doc.m_attributes, doc.m_displayList, RECT{0, 0, W, H});
    const std::vector<RECT> runs = BuildTextRegion(dc.Pixels(), W, H, W, doc.m_attributes.m_crBack);

    ASSERT_GT(runs.size(), 1000u) << "more than one batch of the original's region buffer";
    std::map<int, int> perRow;
    std::vector<bool> covered(W * H, false);
    const RECT* previous = nullptr;
    for (const RECT& r : runs) {
        ASSERT_EQ(r.bottom, r.top + 1);
        ASSERT_LT(r.left, r.right);
        ASSERT_GE(r.left, 0);
        ASSERT_LE(r.right, W);
        if (previous && previous->top == r.top) {
            ASSERT_GT(r.left, previous->right) << "runs of a row are apart, in order, at row " << r.top;
        } else if (previous) {
            ASSERT_GT(r.top, previous->top) << "rows top to bottom";
        }
        previous = &r;
        ++perRow[r.top];
        for (int x = r.left; x < r.right; ++x)
            covered[r.top * W + x] = true;
    }
    const std::uint32_t key = CRgbBuffer::ToPixel(doc.m_attributes.m_crBack) & 0xFFFFFFu;
    int text = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint32_t p = dc.Buffer().Pixel(x, y) & 0xFFFFFFu;
            ASSERT_EQ(covered[y * W + x], p != key) << x << "," << y;
            text += p != key && p != 0x0000FFu; // neither background nor hatch
        }
    EXPECT_GT(text, 500) << "the text and its outline are part of the shape";
    EXPECT_EQ(perRow.size(), static_cast<std::size_t>(H));
    for (const auto& [row, count] : perRow)
        EXPECT_GE(count, 60) << "row " << row;
}

namespace {

// The runs read one pixel at a time, as plainly as they can be.
std::vector<RECT> PlainRuns(const std::vector<std::uint32_t>& px, int w, int h, int stride, std::uint32_t keyPixel)
{
    std::vector<RECT> runs;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;) {
            auto isKey = [&](int i) { return ((px[y * stride + i] ^ keyPixel) & 0xFFFFFFu) == 0; };
            if (isKey(x)) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < w && !isKey(x))
                ++x;
            runs.push_back(RECT{x0, y, x, y + 1});
        }
    return runs;
}

bool SameRuns(const std::vector<RECT>& a, const std::vector<RECT>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right || a[i].bottom != b[i].bottom)
            return false;
    return true;
}

} // namespace

TEST(RegionOfAPage, AnyWidthAndRunLengthAcrossWholeWords)
{
    // Rows of every width around the 64-pixel words the builder reads, with runs of random
    // length (long ones too), padding between rows and noise in the top byte.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const std::uint32_t key = 0x00203040u;
    for (int w = 1; w <= 200; ++w) {
        const int h = 3;
        const int stride = w + 5;
        std::vector<std::uint32_t> px(static_cast<std::size_t>(stride) * h);
        for (int y = 0; y < h; ++y) {
            int x = 0;
            while (x < stride) {
                const bool ink = next() % 2;
                const int length = 1 + static_cast<int>(next() % (next() % 4 == 0 ? 90 : 6));
                for (int i = 0; i < length && x < stride; ++i, ++x)
                    px[y * stride + x] = (next() << 24) | (ink ? (key ^ (1u + next() % 0xFFFFFEu)) : key);
            }
        }
        const COLORREF keyColour = RGB((key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF);
        EXPECT_TRUE(SameRuns(BuildTextRegion(px.data(), w, h, stride, keyColour), PlainRuns(px, w, h, stride, key)))
            << "width " << w;
        // An invalid key takes the bottom-left pixel.
        EXPECT_TRUE(SameRuns(BuildTextRegion(px.data(), w, h, stride, 0xFFFFFFFFu),
                             PlainRuns(px, w, h, stride, px[(h - 1) * stride])))
            << "width " << w;
    }
}
