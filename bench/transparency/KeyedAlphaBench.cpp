// What a transparent page costs on a composited screen beyond its render: the keyed alpha picture
// of a 1920 x 1080 page (four rows of new 96 px text with a 3 px outline), built after every
// render. The render of the same kind of page, new text each time, is the second figure, for scale.
#include "FreeTypeDC.h"
#include "KeyedAlpha.h"
#include "NewText.h"
#include "TelopDoc.h"
#include "TelopRenderer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr COLORREF kKey = RGB(0, 0, 0);

struct Page {
    CProfile profile{"/nonexistent/velmora.ini"};
    CVirtualClock clock;
    CTelopDoc doc{profile, clock};
    CNewText text{7};

    Page()
    {
        doc.OnNewDocument();
        doc.m_attributes.m_crBack = kKey;
        doc.m_attributes.m_bTransparent = TRUE;
        doc.m_attributes.m_lfHorz.lfHeight = 96;
        doc.m_attributes.m_nOutline = 3;
    }
    void Render(CFreeTypeDC& dc)
    {
        doc.m_displayList.RemoveAllLines();
        for (int row = 0; row < 4; ++row)
            doc.m_displayList.AddLine(text.Line(18, 18), RGB(255, 255, 0), 3, RGB(255, 0, 0), FALSE, nullptr, 0);
        dc.SetKeyColor(kKey);
        CTelopRenderer::RenderTelops(dc, doc.m_attributes, doc.m_displayList, RECT{0, 0, kWidth, kHeight});
    }
};

void KeyedAlphaOfAPage(benchmark::State& state)
{
    Page page;
    CFreeTypeDC dc(kWidth, kHeight);
    page.Render(dc);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        BuildKeyedAlpha(dc.Buffer(), kKey, out.data(), kWidth * 4);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(KeyedAlphaOfAPage)->Unit(benchmark::kMillisecond);

void RenderOfANewPage(benchmark::State& state)
{
    Page page;
    CFreeTypeDC dc(kWidth, kHeight);
    for (auto _ : state) {
        page.Render(dc);
        benchmark::DoNotOptimize(dc.Pixels());
    }
}
BENCHMARK(RenderOfANewPage)->Unit(benchmark::kMillisecond);

} // namespace
