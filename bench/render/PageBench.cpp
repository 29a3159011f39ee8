// Whole renders of a 1920 x 1080 caption page, each in two columns:
//
//   new    every iteration draws text never drawn before: glyphs are warm, as on air after the
//          first minute, but no outline is: every kept outline is dropped before each page, so
//          each character's outline is computed again (the work of a line whose characters were
//          never drawn with this outline)
//   same   the same page again, everything in the caches: what a refresh of an unchanged page
//          costs when nothing skips it
//
// and the figures that compare them, each a ratio of two measurements of this run. The goals are
// checked on the new-text column; the cached column is printed beside it. A goal missed is
// reported as "NOT MET" (scripts/bench checks for it).
//
// libass draws the same rows (same font, size and \bord, each row at the place ours puts it;
// its caches, border bitmaps of single glyphs included, warm as they are on air),
// its images blended into an RGB32 frame with the short-cuts of our own blend (nothing for 0,
// a store for full cover) after clearing only what its last frame drew on, as ours does.
#include "CodePage.h"
#include "FreeTypeDC.h"
#include "NewText.h"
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
constexpr int kNew = 0;
constexpr int kSame = 1;

std::uint32_t g_nSeed = 1; // every text source of the run starts somewhere else

// Full-width characters of one row with the outline (the pool has no half-width ones).
int PerRow(int size, int outline) { return (kWidth - 2 * outline - 1) / size; }

struct Page {
    CProfile profile{"/nonexistent/velmora.ini"};
    CVirtualClock clock;
    CTelopDoc doc{profile, clock};
    int outline;

    Page(int size, int outline_) : outline(outline_)
    {
        doc.OnNewDocument();
        doc.m_attributes.m_crBack = kBack;
        doc.m_attributes.m_lfHorz.lfHeight = size;
        doc.m_attributes.m_nOutline = outline;
    }
    void SetLines(const std::vector<std::string>& lines)
    {
        doc.m_displayList.RemoveAllLines();
        for (const std::string& line : lines)
            doc.m_displayList.AddLine(line, kText, outline, kEdge, TRUE, nullptr, 0);
    }
    void Render(CDeviceContext& dc) { CTelopRenderer::RenderTelops(dc, doc.m_attributes, doc.m_displayList, RECT{0, 0, kWidth, kHeight}); }
};

// What a page of `rows` lines looks like in the two columns: new lines every time, or the same.
class CTextSource {
public:
    CTextSource(int column, int rows, int perRow) : m_column(column), m_rows(rows), m_perRow(perRow), m_text(g_nSeed++)
    {
        m_first = Next();
    }
    std::vector<std::string> Next()
    {
        if (m_column == kSame && !m_first.empty())
            return m_first;
        std::vector<std::string> lines;
        for (int r = 0; r < m_rows; ++r)
            lines.push_back(m_perRow > 0 ? m_text.Line(m_perRow, m_perRow) : m_text.Line());
        return lines;
    }

private:
    int m_column;
    int m_rows;
    int m_perRow; // 0: lines of 20 … 40 characters, wrapped by the layout
    CNewText m_text;
    std::vector<std::string> m_first;
};

// Draws every pool character once at this size and outline, so glyphs are warm.
void WarmGlyphs(CDeviceContext& dc, int size, int outline)
{
    Page page(size, outline);
    const std::vector<std::string> pool = CNewText::Pool(PerRow(size, outline));
    for (std::size_t i = 0; i < pool.size(); i += 8) {
        page.SetLines(std::vector<std::string>(pool.begin() + i, pool.begin() + std::min(pool.size(), i + 8)));
        page.Render(dc);
    }
}

void RenderPages(benchmark::State& state, int size, int outline, int rows, int perRow, int column)
{
    Page page(size, outline);
    CFreeTypeDC dc(kWidth, kHeight);
    WarmGlyphs(dc, size, outline);
    CTextSource source(column, rows, perRow);
    for (auto _ : state) {
        if (column == kNew) {
            state.PauseTiming();
            dc.ForgetOutlines();
            state.ResumeTiming();
        }
        page.SetLines(source.Next());
        page.Render(dc);
        benchmark::DoNotOptimize(dc.Pixels());
    }
}

// One line of 20 … 40 characters on a cleared page. Args: size, outline, column.
void BM_Line(benchmark::State& state)
{
    RenderPages(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1, 0,
                static_cast<int>(state.range(2)));
}

// 20 full rows (at 96 px the lower 10 lie below the edge). Args: size, outline, column.
void BM_Page(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int outline = static_cast<int>(state.range(1));
    RenderPages(state, size, outline, kRows, PerRow(size, kOutline), static_cast<int>(state.range(2)));
}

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
    // The outline and the text as two calls, so the copies above are what draws the outline.
    BOOL TextOutOverCopies(int x, int y, const char* bytes, int count, const POINT* positions, int n,
                           COLORREF crCopies) override
    {
        return CDeviceContext::TextOutOverCopies(x, y, bytes, count, positions, n, crCopies);
    }
};

// One new outlined line drawn copy by copy. Args: size, column.
void BM_LineReferenceCopies(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    Page page(size, kOutline);
    CReferenceCopiesDC dc(kWidth, kHeight);
    WarmGlyphs(dc, size, 0);
    CTextSource source(static_cast<int>(state.range(1)), 1, 0);
    for (auto _ : state) {
        page.SetLines(source.Next());
        page.Render(dc);
        benchmark::DoNotOptimize(dc.Pixels());
    }
}

// One new character of a 4096 px font (.fs(0,100000) is clamped to it) with outline 50 filled
// or none: the largest page a script can ask for. Arg: outline.
void BM_Huge(benchmark::State& state)
{
    const int outline = static_cast<int>(state.range(0));
    Page page(100000, outline);
    CFreeTypeDC dc(kWidth, kHeight);
    // The same new kanji for both widths; none of them drawn before on this DC.
    const std::vector<std::string> kanji = CNewText::Pool(1);
    std::size_t next = 100;
    for (auto _ : state) {
        state.PauseTiming();
        dc.ForgetOutlines();
        state.ResumeTiming();
        page.SetLines({kanji[next++ * 7 % 1400]});
        page.Render(dc);
        benchmark::DoNotOptimize(dc.Pixels());
    }
}

void BM_PageUnchanged(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    Page page(size, kOutline);
    CTextSource source(kSame, kRows, PerRow(size, kOutline));
    page.SetLines(source.Next());
    CFreeTypeDC dc(kWidth, kHeight);
    CPageRenderCache cache;
    cache.Render(dc, page.doc.m_attributes, page.doc.m_displayList, RECT{0, 0, kWidth, kHeight});
    for (auto _ : state) {
        const bool drew = cache.Render(dc, page.doc.m_attributes, page.doc.m_displayList, RECT{0, 0, kWidth, kHeight});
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

void DrawnPage(CFreeTypeDC& dc, int size)
{
    Page page(size, kOutline);
    CTextSource source(kSame, kRows, PerRow(size, kOutline));
    page.SetLines(source.Next());
    page.Render(dc);
}

void BM_Region(benchmark::State& state)
{
    CFreeTypeDC dc(kWidth, kHeight);
    DrawnPage(dc, static_cast<int>(state.range(0)));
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
    CFreeTypeDC dc(kWidth, kHeight);
    DrawnPage(dc, static_cast<int>(state.range(0)));
    const std::uint32_t key = CRgbBuffer::ToPixel(kBack) & 0xFFFFFFu;
    for (auto _ : state) {
        std::size_t differing = 0;
        const std::uint32_t* p = dc.Pixels();
        for (std::size_t i = 0, n = static_cast<std::size_t>(kWidth) * kHeight; i < n; ++i)
            differing += (p[i] & 0xFFFFFFu) != key;
        benchmark::DoNotOptimize(differing);
    }
}

// A device context that only measures: the layout runs on it to learn where each row goes.
class CMeasureDC final : public CFreeTypeDC {
public:
    CMeasureDC() : CFreeTypeDC(1, 1) {}
    BOOL TextOut(int, int, const char*, int) override { return TRUE; }
    BOOL TextOutCopies(const char*, int, const POINT*, int) override { return TRUE; }
    void FillSolidRect(const RECT&, COLORREF) override {}
};

class CRowTrace final : public IRenderTrace {
public:
    struct Row {
        int x, y;
        std::string text;
    };
    std::vector<Row> rows;
    void OnPiece(const PagePiece& piece) override
    {
        rows.push_back(Row{piece.origin.x, piece.origin.y, piece.text});
    }
};

// libass with IPAGothic (what "ＭＳ ゴシック" maps to), the same size and \bord, white on a red
// border; each row of our layout is one event at the top-left of the text cell ours draws.
class CLibassPage {
public:
    CLibassPage(int size, int outline) : m_size(size), m_outline(outline), m_measure(size, outline)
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
                             std::to_string(outline) + ",0,7,0,0,0,1\n\n[Events]\n"
                             "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
        m_track = ass_read_memory(m_library, script.data(), script.size(), nullptr);
        m_frame.assign(static_cast<std::size_t>(kWidth) * kHeight, 0xFF000000u);
    }
    ~CLibassPage()
    {
        if (m_track)
            ass_free_track(m_track);
        ass_renderer_done(m_renderer);
        ass_library_done(m_library);
    }
    bool Ok() const { return m_track != nullptr; }

    // The events of these lines, rows where our layout puts them (prepared outside the timing).
    std::string Events(const std::vector<std::string>& lines)
    {
        m_measure.SetLines(lines);
        CRowTrace trace;
        CTelopRenderer::RenderTelops(m_measureDC, m_measure.doc.m_attributes, m_measure.doc.m_displayList, RECT{0, 0, kWidth, kHeight}, &trace);
        std::string events;
        for (const CRowTrace::Row& row : trace.rows)
            if (row.y < kHeight)
                events += "Dialogue: 0,0:00:00.00,0:01:00.00,Default,,0,0,0,,{\\pos(" + std::to_string(row.x) + "," +
                          std::to_string(row.y) + ")}" + cp932::ToUtf8(row.text) + "\n";
        return events;
    }

    // Takes new events, renders and blends; returns the number of images.
    int Render(std::string& events)
    {
        ass_flush_events(m_track);
        ass_process_data(m_track, events.data(), static_cast<int>(events.size()));
        ++m_nFrame; // a new time too, so no frame is taken as unchanged
        for (const RECT& r : m_drawn)
            for (int y = r.top; y < r.bottom; ++y)
                std::fill_n(&m_frame[static_cast<std::size_t>(y) * kWidth + r.left], r.right - r.left, 0xFF000000u);
        m_drawn.clear();
        int change = 0;
        int images = 0;
        for (ASS_Image* img = ass_render_frame(m_renderer, m_track, 1000 + m_nFrame % 50000, &change); img;
             img = img->next) {
            ++images;
            m_drawn.push_back(RECT{img->dst_x, img->dst_y, img->dst_x + img->w, img->dst_y + img->h});
            const std::uint32_t c = img->color; // RRGGBBAA, alpha 0 = opaque
            const std::uint32_t src = 0xFF000000u | (c >> 8);
            const unsigned opacity = 255 - (c & 0xFF);
            for (int y = 0; y < img->h; ++y) {
                const unsigned char* cov = img->bitmap + static_cast<std::size_t>(y) * img->stride;
                std::uint32_t* dst = &m_frame[static_cast<std::size_t>(img->dst_y + y) * kWidth + img->dst_x];
                for (int x = 0; x < img->w; ++x) {
                    const unsigned a = opacity == 255 ? cov[x] : cov[x] * opacity / 255;
                    if (a == 0)
                        continue;
                    if (a == 255) {
                        dst[x] = src;
                        continue;
                    }
                    const unsigned inv = 255 - a;
                    const std::uint32_t d = dst[x];
                    const unsigned r = (((d >> 16) & 0xFF) * inv + ((src >> 16) & 0xFF) * a + 127) / 255;
                    const unsigned g = (((d >> 8) & 0xFF) * inv + ((src >> 8) & 0xFF) * a + 127) / 255;
                    const unsigned b = ((d & 0xFF) * inv + (src & 0xFF) * a + 127) / 255;
                    dst[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
                }
            }
        }
        return images;
    }
    const std::uint32_t* Frame() const { return m_frame.data(); }

    // Partial cover of the frame's images stacked as successive blends: how many pixels of
    // the picture are edge (0 < cover < 255).
    int PartialPixels(std::string events)
    {
        ass_flush_events(m_track);
        ass_process_data(m_track, events.data(), static_cast<int>(events.size()));
        std::vector<std::uint8_t> ink(static_cast<std::size_t>(kWidth) * kHeight, 0);
        int change = 0;
        for (ASS_Image* img = ass_render_frame(m_renderer, m_track, 2000, &change); img; img = img->next)
            for (int y = 0; y < img->h; ++y)
                for (int x = 0; x < img->w; ++x) {
                    const unsigned a = img->bitmap[static_cast<std::size_t>(y) * img->stride + x];
                    std::uint8_t& i = ink[static_cast<std::size_t>(img->dst_y + y) * kWidth + img->dst_x + x];
                    i = static_cast<std::uint8_t>(i + (a * (255u - i) + 127) / 255);
                }
        return static_cast<int>(std::count_if(ink.begin(), ink.end(), [](std::uint8_t a) { return a > 0 && a < 255; }));
    }

private:
    int m_size;
    int m_outline;
    Page m_measure;
    CMeasureDC m_measureDC;
    ASS_Library* m_library = nullptr;
    ASS_Renderer* m_renderer = nullptr;
    ASS_Track* m_track = nullptr;
    std::vector<std::uint32_t> m_frame;
    std::vector<RECT> m_drawn;
    int m_nFrame = 0;
};

void LibassPages(benchmark::State& state, int size, int rows, int perRow, int column, int outline = kOutline)
{
    CLibassPage page(size, outline);
    if (!page.Ok()) {
        state.SkipWithError("libass did not read the page");
        return;
    }
    // Its glyph caches warm, as ours.
    const std::vector<std::string> pool = CNewText::Pool(PerRow(size, kOutline));
    for (std::size_t i = 0; i < pool.size(); i += 8) {
        std::string events =
            page.Events(std::vector<std::string>(pool.begin() + i, pool.begin() + std::min(pool.size(), i + 8)));
        page.Render(events);
    }
    CTextSource source(column, rows, perRow);
    int images = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string events = page.Events(source.Next());
        state.ResumeTiming();
        images = page.Render(events);
        benchmark::DoNotOptimize(page.Frame());
    }
    state.counters["images"] = images;
}

// Args: size, column.
void BM_LibassLine(benchmark::State& state)
{
    LibassPages(state, static_cast<int>(state.range(0)), 1, 0, static_cast<int>(state.range(1)));
}

// Args: size, outline, column: how libass's cost grows with the outline's width, beside ours.
void BM_LibassLineOutline(benchmark::State& state)
{
    LibassPages(state, static_cast<int>(state.range(0)), 1, 0, static_cast<int>(state.range(2)),
                static_cast<int>(state.range(1)));
}

void BM_LibassPage(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    LibassPages(state, size, kRows, PerRow(size, kOutline), static_cast<int>(state.range(1)));
}

void Columns(benchmark::internal::Benchmark* b, std::initializer_list<std::vector<std::int64_t>> args)
{
    for (std::vector<std::int64_t> a : args)
        for (int column : {kNew, kSame}) {
            std::vector<std::int64_t> withColumn = a;
            withColumn.push_back(column);
            b->Args(withColumn);
        }
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(BM_Line)->Apply([](auto* b) { Columns(b, {{48, kOutline}, {96, kOutline}, {96, 2}, {96, 20}}); });
BENCHMARK(BM_LibassLine)->Apply([](auto* b) { Columns(b, {{48}, {96}}); });
BENCHMARK(BM_LibassLineOutline)->Apply([](auto* b) { Columns(b, {{96, 2}, {96, 20}}); });
BENCHMARK(BM_Page)->Apply([](auto* b) { Columns(b, {{48, 0}, {48, kOutline}, {96, 0}, {96, kOutline}}); });
BENCHMARK(BM_LibassPage)->Apply([](auto* b) { Columns(b, {{48}, {96}}); });
BENCHMARK(BM_LineReferenceCopies)->Apply([](auto* b) { Columns(b, {{96}}); })->Iterations(3)->Repetitions(3);
BENCHMARK(BM_Huge)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PageUnchanged)->Arg(48)->Arg(96)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Region)->Arg(48)->Arg(96)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PixelScan)->Arg(48)->Arg(96)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
    // "BM_Line/96/6/0/iterations:3/repeats:5" is "BM_Line/96/6/0".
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

// A ratio shown beside the figures, with no goal of its own.
void Info(const CFigureReporter& r, const std::string& what, const std::string& a, const std::string& b)
{
    const double ta = r.Seconds(a + "/0");
    const double tb = r.Seconds(b + "/0");
    if (ta > 0 && tb > 0)
        std::printf("info   %-44s new %9.3f ms / %9.3f ms = %8.3f\n", what.c_str(), ta * 1e3, tb * 1e3, ta / tb);
}

bool Met(double ratio, bool atMost, double goal) { return atMost ? ratio <= goal : ratio >= goal; }

// One figure: the ratio a ÷ b in the new-text column, checked, and in the cached column, shown.
// Names end in the column ("/0" new, "/1" same) unless `columns` is false.
bool Figure(const CFigureReporter& r, const std::string& what, const std::string& a, const std::string& b, bool atMost,
            double goal, bool columns = true)
{
    const std::string an = columns ? a + "/0" : a;
    const std::string bn = columns ? b + "/0" : b;
    const double ta = r.Seconds(an);
    const double tb = r.Seconds(bn);
    if (ta <= 0 || tb <= 0) {
        std::printf("figure %-44s missing (%s or %s did not run) NOT MET\n", what.c_str(), an.c_str(), bn.c_str());
        return false;
    }
    const double ratio = ta / tb;
    const bool met = Met(ratio, atMost, goal);
    std::printf("figure %-44s new %9.3f ms / %9.3f ms = %8.3f", what.c_str(), ta * 1e3, tb * 1e3, ratio);
    if (columns) {
        const double ca = r.Seconds(a + "/1");
        const double cb = r.Seconds(b + "/1");
        if (ca > 0 && cb > 0)
            std::printf(" | same %9.3f ms / %9.3f ms = %8.3f", ca * 1e3, cb * 1e3, ca / cb);
    }
    std::printf("  (goal %s %g) %s\n", atMost ? "<=" : ">=", goal, met ? "met" : "NOT MET");
    return met;
}

// Partial-cover pixels of one line at 96 px with outline 8, ours and libass's, on the same rows.
void EdgeFigure()
{
    constexpr int size = 96;
    constexpr int outline = 8;
    CNewText text(4242);
    const std::vector<std::string> lines = {text.Line(40, 40)};
    Page page(size, outline);
    page.SetLines(lines);
    CFreeTypeDC dc(kWidth, kHeight);
    page.Render(dc);
    int ours = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ours += dc.Buffer().InkAt(x, y) > 0 && dc.Buffer().InkAt(x, y) < 255;
    CLibassPage libass(size, outline);
    const int theirs = libass.PartialPixels(libass.Events(lines));
    const double ratio = theirs > 0 ? static_cast<double>(ours) / theirs : 0;
    std::printf("figure %-44s     %9d px / %9d px = %8.3f  (goal >= 1) %s\n", "edge partial cover ours / libass, 96px ol8",
                ours, theirs, ratio, Met(ratio, false, 1.0) ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char** argv)
{
    KeepFreedMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CFigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    const CFigureReporter& r = reporter;
    Figure(r, "new line 96px ol6 ours / libass", "BM_Line/96/6", "BM_LibassLine/96", true, 0.8);
    Figure(r, "new line 48px ol6 ours / libass", "BM_Line/48/6", "BM_LibassLine/48", true, 0.8);
    Figure(r, "20-row page 96px outlined / plain", "BM_Page/96/6", "BM_Page/96/0", true, 1.5);
    Figure(r, "20-row page 48px outlined / plain", "BM_Page/48/6", "BM_Page/48/0", true, 1.5);
    Figure(r, "new line 96px outline 20 / outline 2", "BM_Line/96/20", "BM_Line/96/2", true, 1.3);
    Info(r, "libass new line 96px outline 20 / outline 2", "BM_LibassLineOutline/96/20", "BM_LibassLineOutline/96/2");
    Info(r, "new line 96px outline 20 ours / libass", "BM_Line/96/20", "BM_LibassLineOutline/96/20");
    Info(r, "new line 96px ours outline 20 / libass outline 2", "BM_Line/96/20", "BM_LibassLineOutline/96/2");
    Figure(r, "20-row page 96px ours / libass", "BM_Page/96/6", "BM_LibassPage/96", true, 1.5);
    Figure(r, "20-row page 48px ours / libass", "BM_Page/48/6", "BM_LibassPage/48", true, 1.5);
    Figure(r, "new line 96px reference copies / ours", "BM_LineReferenceCopies/96", "BM_Line/96/6", false, 20);
    Figure(r, "4096px character outline 50 / none", "BM_Huge/50", "BM_Huge/0", true, 3, false);
    const double huge = r.Seconds("BM_Huge/50");
    std::printf("figure %-44s new %9.3f ms  (goal <= 1000) %s\n", "4096px character outline 50, one render",
                huge * 1e3, huge > 0 && huge <= 1.0 ? "met" : "NOT MET");
    for (const char* size : {"48", "96"}) {
        const std::string s = size;
        Figure(r, s + "px unchanged page / memcpy", "BM_PageUnchanged/" + s, "BM_FrameMemcpy", true, 10, false);
        Figure(r, s + "px region / scan", "BM_Region/" + s, "BM_PixelScan/" + s, true, 3, false);
    }
    EdgeFigure();
    for (const std::string& name : reporter.Errors())
        std::printf("error in %s NOT MET\n", name.c_str());
    return 0;
}
