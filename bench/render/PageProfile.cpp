// New 20-row pages of 1920 x 1080 for a profiler, without the benchmark harness around them:
//   profile_page SIZE OUTLINE PAGES [same]
// Glyphs are warmed first; every page is new text with no outline kept, as in the new-text
// column of bench_page, or with "same" one page drawn again and again with everything kept (the
// drawing alone). Under callgrind, --toggle-collect=RenderNewPages counts the pages only.
#include "FreeTypeDC.h"
#include "NewText.h"
#include "TelopDoc.h"
#include "TelopRenderer.h"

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

__attribute__((noinline)) void RenderNewPages(CFreeTypeDC& dc, Page& page, CNewText& text, int outline, int perRow,
                                              int pages, bool same)
{
    std::vector<std::string> lines;
    for (int i = 0; i < pages; ++i) {
        if (same && !lines.empty()) {
            page.Render(dc, lines, outline);
            continue;
        }
        dc.ForgetOutlines();
        lines.clear();
        for (int r = 0; r < 20; ++r)
            lines.push_back(text.Line(perRow, perRow));
        page.Render(dc, lines, outline);
    }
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
    const int perRow = (kWidth - 2 * 6 - 1) / size;
    CFreeTypeDC dc(kWidth, kHeight);
    Page page(size, outline);
    const std::vector<std::string> pool = CNewText::Pool(perRow);
    for (std::size_t i = 0; i < pool.size(); i += 8)
        page.Render(dc, std::vector<std::string>(pool.begin() + i, pool.begin() + std::min(pool.size(), i + 8)), 0);
    CNewText text(1);
    RenderNewPages(dc, page, text, outline, perRow, pages, same);
    return 0;
}
