// New 20-row pages of 1920 x 1080 for a profiler, without the benchmark harness around them:
//   profile_page SIZE OUTLINE PAGES [same]
// A size too large for one character per row (4096 px) draws one new character per page, as
// BM_Huge does, with no glyph warmed.
// Glyphs are warmed first; every page is new text with no outline kept, as in the new-text
// column of bench_page, or with "same" one page drawn again and again with everything kept (the
// drawing alone). Under callgrind, --toggle-collect=RenderNewPages counts the pages only.
#include "FreeTypeDC.h"
#include "NewText.h"
#include "TelopDoc.h"
#include "TelopRenderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Page {
    CProfile profile{"/nonexistent/velmora.ini"};
    CVirtualClock clock;
    CTelopDoc doc{profile, clock};

    Page(int size, int outline)
    {
        doc.OnNewDocument();
        doc.m_attributes.m_crBack = RGB(0, 0, 0);
        doc.m_attributes.m_lfHorz.lfHeight = size;
        doc.m_attributes.m_nOutline = outline;
    }
    void Render(CFreeTypeDC& dc, const std::vector<std::string>& lines, int outline)
    {
        doc.m_displayList.RemoveAllLines();
        for (const std::string& line : lines)
            doc.m_displayList.AddLine(line, RGB(255, 255, 255), outline, RGB(255, 0, 0), TRUE, nullptr, 0);
        CTelopRenderer::RenderTelops(dc, doc.m_attributes, doc.m_displayList, RECT{0, 0, kWidth, kHeight});
    }
};

// Returns each page's time in ms (its text made outside the timing).
__attribute__((noinline)) std::vector<double> RenderNewPages(CFreeTypeDC& dc, Page& page, CNewText& text, int outline,
                                                             int perRow, int rows, int pages, bool same)
{
    std::vector<std::string> lines;
    std::vector<double> times;
    for (int i = 0; i < pages; ++i) {
        if (!same || lines.empty()) {
            dc.ForgetOutlines();
            lines.clear();
            for (int r = 0; r < rows; ++r)
                lines.push_back(text.Line(perRow, perRow));
        }
        const auto start = std::chrono::steady_clock::now();
        page.Render(dc, lines, outline);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    KeepFreedMemory();
    const bool same = argc == 5 && std::string(argv[4]) == "same";
    if (argc != 4 && !same) {
        std::fprintf(stderr, "usage: profile_page SIZE OUTLINE PAGES [same]\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    const int outline = std::atoi(argv[2]);
    const int pages = std::atoi(argv[3]);
    const bool huge = (kWidth - 2 * 6 - 1) / size < 1;
    const int perRow = huge ? 1 : (kWidth - 2 * 6 - 1) / size;
    CFreeTypeDC dc(kWidth, kHeight);
    Page page(size, outline);
    if (!huge) {
        const std::vector<std::string> pool = CNewText::Pool(perRow);
        for (std::size_t i = 0; i < pool.size(); i += 8)
            page.Render(dc, std::vector<std::string>(pool.begin() + i, pool.begin() + std::min(pool.size(), i + 8)), 0);
    }
    CNewText text(1);
    std::vector<double> times = RenderNewPages(dc, page, text, outline, perRow, huge ? 1 : 20, pages, same);
    // A rough figure to steer by (the benchmarks give the real ones): the fastest page and the median.
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        std::fprintf(stderr, "%d pages: fastest %.3f ms, median %.3f ms\n", pages, times.front(), times[times.size() / 2]);
    }
    return 0;
}
