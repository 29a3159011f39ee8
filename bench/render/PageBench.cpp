// A 1920 x 1080 caption page of 20 rows of Japanese text at 48 and 96 px, measured as whole
// renders, and the figures that compare them, each a ratio of two measurements of this run:
//
//   outlined / plain        the page with a filled outline of 6 against the same page without
//   reference / copies      one TextOut per outline copy against the real copies, outlined page
//   unchanged / memcpy      a refresh of an unchanged page against one memcpy of the frame
//   region / scan           the window region of the outlined page against a plain pixel scan
//   ours / libass           the outlined page against libass drawing it (same font, size, \bord)
//
// At 96 px a 1080-pixel page holds 10 of the 20 rows; the rest lie below the edge, so both
// renderers draw those 10. Each figure is printed with its goal after the run; a goal missed is
// reported as "NOT MET" (scripts/bench checks for it).
#include "CodePage.h"
#include "FreeTypeDC.h"
#include "PageRenderCache.h"
#include "RegionBuilder.h"
#include "TelopDoc.h"
#include "TelopRenderer.h"

#include <ass/ass.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRows = 20;
constexpr int kOutline = 6;
constexpr COLORREF kText = RGB(255, 255, 255);
constexpr COLORREF kEdge = RGB(255, 0, 0);
constexpr COLORREF kBack = RGB(0, 0, 0);

const char* const kPool = u8"字幕はテロップとして画面に重ねて表示されます。縦書きも横書きも、縁取りや振り仮名と"
                          u8"一緒に使えます。放送の現場では速さと読みやすさが大切です";

// Row i of the page: as many full-width characters as fit one row with the outline, taken from
// the pool at an offset of its own, so that no two rows are the same piece.
std::vector<std::string> RowTexts(int size)
{
    const std::u32string pool = [] {
        std::u32string s;
        const std::string utf8 = kPool;
        for (std::size_t i = 0; i < utf8.size();) {
            const unsigned char c = utf8[i];
            const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
            for (int k = 1; k < n; ++k)
                cp = (cp << 6) | (utf8[i + k] & 0x3F);
            s += cp;
            i += n;
        }
        return s;
    }();
    const int perRow = (kWidth - 2 * kOutline - 1) / size;
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) {
        std::string utf8;
        for (int k = 0; k < perRow; ++k) {
            const char32_t cp = pool[(r * 7 + k) % pool.size()];
            utf8 += static_cast<char>(0xE0 | (cp >> 12));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        }
        rows.push_back(utf8);
    }
    return rows;
}

// How many rows a page of this size shows (their tops above the bottom edge).
int VisibleRows(int size, int outline) { return std::min(kRows, (kHeight + size + 2 * outline - 1) / (size + 2 * outline)); }

struct Page {
    CProfile profile{"/nonexistent/velmora.ini"};
    CVirtualClock clock;
    CTelopDoc doc{profile, clock};

    Page(int size, int outline)
    {
        doc.OnNewDocument();
        doc.m_crBack = kBack;
        doc.m_lfHorz.lfHeight = size;
        doc.m_nOutline = outline;
        for (const std::string& row : RowTexts(size))
            doc.m_displayList.AddLine(cp932::FromUtf8(row), kText, outline, kEdge, TRUE, nullptr, 0);
    }
    void Render(CDeviceContext& dc) { CTelopRenderer::RenderTelops(dc, doc, RECT{0, 0, kWidth, kHeight}); }
};

// The outline copies as the original drew them: one TextOut per copy.
class CReferenceCopiesDC final : public CFreeTypeDC {
public:
    using CFreeTypeDC::CFreeTypeDC;
    BOOL TextOutCopies(const char* bytes, int count, const POINT* positions, int n) override
    {
        const int oldMode = SetBkMode(TRANSPARENT);
        const UINT oldAlign = SetTextAlign(TA_NOUPDATECP);
        for (int i = 0; i < n; ++i)
            TextOut(positions[i].x, positions[i].y, bytes, count);
        SetTextAlign(oldAlign);
        SetBkMode(oldMode);
        return TRUE;
    }
};

void BM_Page(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int outline = static_cast<int>(state.range(1));
    Page page(size, outline);
    CFreeTypeDC dc(kWidth, kHeight);
    page.Render(dc); // fonts, glyphs and pieces into their caches, as after the first refresh
    for (auto _ : state) {
        page.Render(dc);
        benchmark::DoNotOptimize(dc.Pixels());
    }
}

void BM_PageReferenceCopies(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    Page page(size, kOutline);
    CReferenceCopiesDC dc(kWidth, kHeight);
    page.Render(dc);
    for (auto _ : state) {
        page.Render(dc);
        benchmark::DoNotOptimize(dc.Pixels());
    }
}

void BM_PageUnchanged(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    Page page(size, kOutline);
    CFreeTypeDC dc(kWidth, kHeight);
    CPageRenderCache cache;
    cache.Render(dc, page.doc, RECT{0, 0, kWidth, kHeight});
    for (auto _ : state) {
        const bool drew = cache.Render(dc, page.doc, RECT{0, 0, kWidth, kHeight});
        benchmark::DoNotOptimize(drew);
        if (drew)
            state.SkipWithError("the unchanged page was drawn again");
    }
}

void BM_FrameMemcpy(benchmark::State& state)
{
    std::vector<std::uint32_t> from(static_cast<std::size_t>(kWidth) * kHeight, 0xFF102030u);
    std::vector<std::uint32_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void BM_Region(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    Page page(size, kOutline);
    CFreeTypeDC dc(kWidth, kHeight);
    page.Render(dc);
    std::size_t runs = 0;
    for (auto _ : state) {
        const std::vector<RECT> region = BuildTextRegion(dc.Pixels(), kWidth, kHeight, kWidth, kBack);
        runs = region.size();
        benchmark::DoNotOptimize(region.data());
    }
    state.counters["runs"] = static_cast<double>(runs);
}

// The least a region needs: every pixel read once and compared with the key.
void BM_PixelScan(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    Page page(size, kOutline);
    CFreeTypeDC dc(kWidth, kHeight);
    page.Render(dc);
    const std::uint32_t key = CRgbBuffer::ToPixel(kBack) & 0xFFFFFFu;
    for (auto _ : state) {
        std::size_t differing = 0;
        const std::uint32_t* p = dc.Pixels();
        for (std::size_t i = 0, n = static_cast<std::size_t>(kWidth) * kHeight; i < n; ++i)
            differing += (p[i] & 0xFFFFFFu) != key;
        benchmark::DoNotOptimize(differing);
    }
}

// libass with the same rows: IPAGothic (what "ＭＳ ゴシック" maps to), the same size, \bord6,
// white on a red border, each row at the top-left of its place; its images blended into an
// RGB32 frame that is cleared first, as our render paints its background.
class CLibassPage {
public:
    explicit CLibassPage(int size)
    {
        m_library = ass_library_init();
        ass_set_message_cb(m_library, [](int, const char*, va_list, void*) {}, nullptr);
        m_renderer = ass_renderer_init(m_library);
        ass_set_frame_size(m_renderer, kWidth, kHeight);
        ass_set_storage_size(m_renderer, kWidth, kHeight);
        ass_set_fonts(m_renderer, nullptr, "IPAGothic", ASS_FONTPROVIDER_FONTCONFIG, nullptr, 1);
        std::string script = "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\nWrapStyle: 2\n"
                             "ScaledBorderAndShadow: yes\n\n[V4+ Styles]\n"
                             "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
                             "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
                             "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                             "Style: Default,IPAGothic," +
                             std::to_string(size) +
                             ",&H00FFFFFF,&H00FFFFFF,&H000000FF,&H00000000,0,0,0,0,100,100,0,0,1," +
                             std::to_string(kOutline) + ",0,7,0,0,0,1\n\n[Events]\n"
                             "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
        const std::vector<std::string> rows = RowTexts(size);
        const int row = size + 2 * kOutline;
        for (int r = 0; r < VisibleRows(size, kOutline); ++r)
            script += "Dialogue: 0,0:00:00.00,0:01:00.00,Default,,0,0,0,,{\\pos(" + std::to_string(kOutline) + "," +
                      std::to_string(r * row + kOutline) + ")\\bord" + std::to_string(kOutline) + "}" + rows[r] + "\n";
        m_track = ass_read_memory(m_library, script.data(), script.size(), nullptr);
        m_frame.assign(static_cast<std::size_t>(kWidth) * kHeight, 0);
    }
    ~CLibassPage()
    {
        if (m_track)
            ass_free_track(m_track);
        ass_renderer_done(m_renderer);
        ass_library_done(m_library);
    }
    bool Ok() const { return m_track && m_track->n_events > 0; }

    // Renders and blends; returns the number of images.
    int Render()
    {
        std::fill(m_frame.begin(), m_frame.end(), 0xFF000000u);
        int change = 0;
        int images = 0;
        for (ASS_Image* img = ass_render_frame(m_renderer, m_track, 1000, &change); img; img = img->next) {
            ++images;
            const std::uint32_t c = img->color; // RRGGBBAA, alpha 0 = opaque
            const unsigned r = c >> 24, g = (c >> 16) & 0xFF, b = (c >> 8) & 0xFF, o = 255 - (c & 0xFF);
            for (int y = 0; y < img->h; ++y) {
                const unsigned char* src = img->bitmap + static_cast<std::size_t>(y) * img->stride;
                std::uint32_t* dst = &m_frame[static_cast<std::size_t>(img->dst_y + y) * kWidth + img->dst_x];
                for (int x = 0; x < img->w; ++x) {
                    const unsigned a = src[x] * o / 255;
                    if (!a)
                        continue;
                    const std::uint32_t d = dst[x];
                    const unsigned dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
                    dst[x] = 0xFF000000u | (((r * a + dr * (255 - a)) / 255) << 16) |
                             (((g * a + dg * (255 - a)) / 255) << 8) | ((b * a + db * (255 - a)) / 255);
                }
            }
        }
        return images;
    }
    const std::uint32_t* Frame() const { return m_frame.data(); }

private:
    ASS_Library* m_library = nullptr;
    ASS_Renderer* m_renderer = nullptr;
    ASS_Track* m_track = nullptr;
    std::vector<std::uint32_t> m_frame;
};

void BM_Libass(benchmark::State& state)
{
    CLibassPage page(static_cast<int>(state.range(0)));
    if (!page.Ok()) {
        state.SkipWithError("libass did not read the page");
        return;
    }
    int images = page.Render();
    for (auto _ : state) {
        images = page.Render();
        benchmark::DoNotOptimize(page.Frame());
    }
    state.counters["images"] = images;
}

// Our side of the libass comparison: the same visible rows only.
void BM_PageVisibleRows(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    Page page(size, kOutline);
    page.doc.m_displayList.RemoveAllLines();
    const std::vector<std::string> rows = RowTexts(size);
    for (int r = 0; r < VisibleRows(size, kOutline); ++r)
        page.doc.m_displayList.AddLine(cp932::FromUtf8(rows[r]), kText, kOutline, kEdge, TRUE, nullptr, 0);
    CFreeTypeDC dc(kWidth, kHeight);
    page.Render(dc);
    for (auto _ : state) {
        page.Render(dc);
        benchmark::DoNotOptimize(dc.Pixels());
    }
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(48)->Arg(96)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(BM_Page)
    ->Args({48, 0})->Args({48, kOutline})->Args({96, 0})->Args({96, kOutline})
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PageReferenceCopies)->Arg(48)->Arg(96)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PageUnchanged)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Region)->Apply(Sizes);
BENCHMARK(BM_PixelScan)->Apply(Sizes);
BENCHMARK(BM_Libass)->Apply(Sizes);
BENCHMARK(BM_PageVisibleRows)->Apply(Sizes);

namespace {

// Keeps the median of every benchmark (by its name without the aggregate suffix) for the figures.
class CFigureReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.error_occurred)
                m_errors.push_back(run.benchmark_name());
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_median[BaseName(run.run_name.str())] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration, or a negative value when the benchmark did not run.
    double Seconds(const std::string& name) const
    {
        const auto it = m_median.find(name);
        return it == m_median.end() ? -1 : it->second;
    }
    const std::vector<std::string>& Errors() const { return m_errors; }

private:
    // "BM_Page/48/6/iterations:3/repeats:5" is "BM_Page/48/6".
    static std::string BaseName(std::string name)
    {
        for (const char* suffix : {"/repeats:", "/iterations:", "/min_time:"}) {
            const std::size_t at = name.find(suffix);
            if (at != std::string::npos)
                name.erase(at, name.find('/', at + 1) == std::string::npos ? std::string::npos
                                                                            : name.find('/', at + 1) - at);
        }
        return name;
    }

    std::map<std::string, double> m_median;
    std::vector<std::string> m_errors;
};

bool Figure(const CFigureReporter& r, const std::string& what, const std::string& a, const std::string& b, bool atMost,
            double goal)
{
    const double ta = r.Seconds(a);
    const double tb = r.Seconds(b);
    if (ta <= 0 || tb <= 0) {
        std::printf("figure %-34s missing (%s or %s did not run) NOT MET\n", what.c_str(), a.c_str(), b.c_str());
        return false;
    }
    const double ratio = ta / tb;
    const bool met = atMost ? ratio <= goal : ratio >= goal;
    std::printf("figure %-34s %12.1f us / %10.1f us = %9.4f  (goal %s %g) %s\n", what.c_str(), ta * 1e6, tb * 1e6,
                ratio, atMost ? "<=" : ">=", goal, met ? "met" : "NOT MET");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CFigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    for (const char* size : {"48", "96"}) {
        const std::string s = size;
        Figure(reporter, s + "px outlined / plain", "BM_Page/" + s + "/6", "BM_Page/" + s + "/0", true, 2);
        Figure(reporter, s + "px reference / copies", "BM_PageReferenceCopies/" + s,
               "BM_Page/" + s + "/6", false, 20);
        Figure(reporter, s + "px unchanged / memcpy", "BM_PageUnchanged/" + s, "BM_FrameMemcpy", true, 10);
        const double full = reporter.Seconds("BM_Page/" + s + "/6");
        const double copy = reporter.Seconds("BM_FrameMemcpy");
        if (full > 0 && copy > 0)
            std::printf("info   %-34s %12.1f us / %10.1f us = %9.4f  (the same refresh without the page cache)\n",
                        (s + "px redrawn / memcpy").c_str(), full * 1e6, copy * 1e6, full / copy);
        Figure(reporter, s + "px region / scan", "BM_Region/" + s, "BM_PixelScan/" + s, true, 3);
        Figure(reporter, s + "px ours / libass", "BM_PageVisibleRows/" + s, "BM_Libass/" + s, true, 1.5);
    }
    for (const std::string& name : reporter.Errors())
        std::printf("error in %s NOT MET\n", name.c_str());
    return 0;
}
