// The real device context under the renderer: the picture carries the colours the script asked for.
#include "FreeTypeDC.h"
#include "RegionBuilder.h"
#include "TelopDoc.h"
#include "TelopRenderer.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Keyed by 0xRRGGBB: the mask drops the top byte, so pixels that differ only there share one
// count.
std::map<std::uint32_t, int> Histogram(const CFreeTypeDC& dc)
{
    std::map<std::uint32_t, int> h;
    for (int y = 0; y < dc.Height(); ++y)
        for (int x = 0; x < dc.Width(); ++x)
            ++h[dc.Buffer().Pixel(x, y) & 0xFFFFFFu];
    return h;
}

} // namespace

TEST(RenderPixels, OutlinedTextOnAHatchedBackground)
{
    CProfile profile("/nonexistent/velmora.ini");
    CVirtualClock clock;
    CTelopDoc doc(profile, clock);
    doc.OnNewDocument();
    doc.m_attributes.m_crBack = RGB(0, 0, 0);
    // No hatch colour is set here, so the blue expected below rests on the attributes the document
    // starts with.
    doc.m_attributes.m_nHatchType = 1;
    doc.m_attributes.m_nHatchSpacing = 9;
    doc.m_attributes.m_lfHorz.lfHeight = 40;
    doc.m_displayList.AddLine("\x82\xA0 Velmora", RGB(255, 255, 255), 3, RGB(255, 0, 0), TRUE, nullptr, 0);

    CFreeTypeDC dc(320, 120);
    dc.SetEdgeMode(EdgeMode::Hard); // pure colours, as under a colour key
    CTelopRenderer::RenderTelops(dc, doc.m_attributes, doc.m_displayList, RECT{0, 0, 320, 120});
    auto h = Histogram(dc);
    EXPECT_GT(h[0xFFFFFF], 50) << "text";
    EXPECT_GT(h[0xFF0000], 50) << "outline";
    // A line every 10 rows gives about 12 lines of up to 320 pixels in 120 rows, so the bound of
    // 300 is less than one full line.
    EXPECT_GT(h[0x0000FF], 300) << "hatch lines every 10 rows";
    EXPECT_GT(h[0x000000], 10000) << "background";
    // The lookups above insert a missing colour with count 0, so the size shows only that no fifth
    // colour exists; the bounds above show that the four are there.
    EXPECT_EQ(h.size(), 4u) << "hard edges leave no mixed pixels";
    // Text and outline stay inside the first row (spacing 0: 40 + 2 * 3 high).
    for (int y = 47; y < 120; ++y)
        for (int x = 0; x < 320; ++x) {
            const std::uint32_t p = dc.Buffer().Pixel(x, y) & 0xFFFFFFu;
            ASSERT_TRUE(p == 0 || p == 0x0000FF) << x << "," << y;
        }
    const auto region = BuildTextRegion(dc.Pixels(), dc.Width(), dc.Height(), dc.Width(), doc.m_attributes.m_crBack);
    EXPECT_GT(region.size(), 12u);
}
