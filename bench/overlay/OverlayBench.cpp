// What the overlay costs the program: a page that changed is drawn, keyed and encoded as PNG once;
// a tick on which nothing changed must cost next to nothing and encode nothing. The page is what a
// full-HD browser source gets: 1920 x 1080, transparent, four rows of new 96 px text with a 3 px
// outline.
#include "DocumentOverlay.h"
#include "NewText.h"
#include "OverlayPage.h"
#include "TelopDoc.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace {

const QSize kSize(1920, 1080);
constexpr COLORREF kKey = RGB(0, 0, 0);

struct Show {
    CProfile profile{"/nonexistent/velmora.ini"};
    CVirtualClock clock;
    CTelopDoc doc{profile, clock};
    CNewText text{11};
    int encodes = 0;
    // What a published page goes to; the server's part of it is the encode.
    std::function<void(const QImage&)> onPublish = [this](const QImage& image) {
        benchmark::DoNotOptimize(EncodePng(image).size());
        ++encodes;
    };
    CPagePublisher publisher{doc, [this](const QImage& image) { onPublish(image); }};

    Show()
    {
        doc.OnNewDocument();
        doc.m_attributes.m_crBack = kKey;
        doc.m_attributes.m_bTransparent = TRUE;
        doc.m_attributes.m_lfHorz.lfHeight = 96;
        doc.m_attributes.m_nOutline = 3;
    }
    void NewPage()
    {
        doc.m_displayList.RemoveAllLines();
        for (int row = 0; row < 4; ++row)
            doc.m_displayList.AddLine(text.Line(18, 18), RGB(255, 255, 0), 3, RGB(255, 0, 0), FALSE, nullptr, 0);
    }
};

// The encode alone, on pictures of pages never encoded before.
void PngEncodeOfAPage(benchmark::State& state)
{
    Show show;
    std::vector<QImage> pages;
    show.onPublish = [&](const QImage& image) { pages.push_back(image); };
    for (int i = 0; i < 64; ++i) {
        show.NewPage();
        show.publisher.Update(kSize);
    }
    std::size_t i = 0, bytes = 0;
    for (auto _ : state) {
        bytes += static_cast<std::size_t>(EncodePng(pages[i++ % pages.size()]).size());
    }
    state.counters["png_kB"] = benchmark::Counter(double(bytes) / 1024, benchmark::Counter::kAvgIterations);
}
BENCHMARK(PngEncodeOfAPage)->Unit(benchmark::kMillisecond);

// All the overlay does for a new page: draw, key, compare with the last, encode.
void ChangedPage(benchmark::State& state)
{
    Show show;
    for (auto _ : state) {
        state.PauseTiming();
        show.NewPage();
        state.ResumeTiming();
        show.publisher.Update(kSize);
    }
    state.counters["encodes_per_page"] = benchmark::Counter(show.encodes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(ChangedPage)->Unit(benchmark::kMillisecond);

// A tick that changes nothing.
void UnchangedTick(benchmark::State& state)
{
    Show show;
    show.NewPage();
    show.publisher.Update(kSize);
    const int before = show.encodes;
    for (auto _ : state)
        show.publisher.Update(kSize);
    state.counters["encodes_per_tick"] = benchmark::Counter(show.encodes - before, benchmark::Counter::kAvgIterations);
}
BENCHMARK(UnchangedTick)->Unit(benchmark::kMicrosecond);

} // namespace
