// Resident memory of a four-hour show in miniature: 4000 new lines of 20 … 40 characters, the
// font size changing every 50 lines through six sizes, outline 6 filled, each line refreshed
// onto a page that is cleared after four lines, on a 1920 x 1080 surface. Prints the resident
// set after the show (the figure, goal <= 150 MB) and its peak.
#include "FreeTypeDC.h"
#include "NewText.h"
#include "TelopDoc.h"
#include "TelopRenderer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// A field of /proc/self/status in kB, or −1.
long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::stol(line.substr(n + 1));
    return -1;
}

} // namespace

int main()
{
    constexpr int kLines = 4000;
    constexpr int kSizes[] = {32, 40, 48, 64, 80, 96};
    CProfile profile("/nonexistent/velmora.ini");
    CVirtualClock clock;
    CTelopDoc doc(profile, clock);
    doc.OnNewDocument();
    doc.m_attributes.m_crBack = RGB(0, 0, 0);
    CFreeTypeDC dc(1920, 1080);
    CNewText text(77);
    const long before = StatusKb("VmRSS");
    for (int i = 0; i < kLines; ++i) {
        if (i % 4 == 0)
            doc.m_displayList.RemoveAllLines();
        doc.m_attributes.m_lfHorz.lfHeight = kSizes[(i / 50) % 6];
        doc.m_displayList.AddLine(text.Line(), RGB(255, 255, 255), 6, RGB(255, 0, 0), TRUE, nullptr, 0);
        CTelopRenderer::RenderTelops(dc, doc.m_attributes, doc.m_displayList, RECT{0, 0, dc.Width(), dc.Height()});
    }
    const long after = StatusKb("VmRSS");
    const long peak = StatusKb("VmHWM");
    const bool met = after > 0 && after <= 150 * 1024;
    std::printf("figure %-44s %9.1f MB (before the show %.1f MB, peak %.1f MB)  (goal <= 150) %s\n",
                "RSS after 4000 new lines in six sizes", after / 1024.0, before / 1024.0, peak / 1024.0,
                met ? "met" : "NOT MET");
    return 0;
}
