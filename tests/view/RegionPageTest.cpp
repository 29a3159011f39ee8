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
    doc.m_crBack = RGB(0, 0, 64);
    doc.m_nHatchType = 2; // a column every third pixel: about 130 runs in every row
    doc.m_nHatchSpacing = 2;
    doc.m_lfHorz.lfHeight = 32;
    doc.m_displayList.AddLine("\x8e\x9a\x96\x8b Velmora", RGB(255, 255, 0), 2, RGB(255, 0, 0), TRUE, nullptr, 0);

    const int W = 400;
    const int H = 60;
    CFreeTypeDC dc(W, H);
    CTelopRenderer::RenderTelops(dc, doc, RECT{0, 0, W, H});
    const std::vector<RECT> runs = BuildTextRegion(dc.Pixels(), W, H, W, doc.m_crBack);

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
    const std::uint32_t key = CRgbBuffer::ToPixel(doc.m_crBack) & 0xFFFFFFu;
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
