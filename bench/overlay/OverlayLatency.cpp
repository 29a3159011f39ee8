// The time from a line's arrival to the frame that shows it in a browser source: the real program
// on a private X display, a real headless Chromium on /overlay, lines sent with velmora-send. The
// clock starts just before velmora-send does and stops at the animation frame after the browser
// decoded the new picture; velmora-send's own time is given beside it, since the line arrives
// somewhere within it. New text every time.
#include "OverlayBrowser.h"
#include "CodePage.h"
#include "NewText.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace overlaybrowser;

namespace {

constexpr int kLines = 40;

class OverlayLatency : public BrowserOverlayFixture {};

TEST_F(OverlayLatency, LineToBrowserFrame)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(StartBrowser());
    ASSERT_TRUE(WaitUntil([&] { return ShownPage() > 0; }));
    CNewText text(5);
    std::vector<qint64> send, shown;
    for (int i = 0; i < kLines; ++i) {
        // A page of its own for each line; velmora-send takes UTF-8.
        const int page = ShownPage();
        const auto d = SendAndWatch({".cl", cp932::ToUtf8(text.Line(6, 8))});
        ASSERT_TRUE(d) << "line " << i << " never reached the browser";
        EXPECT_EQ(ShownPage(), page + 1) << "one page per line";
        send.push_back(d->sendMs);
        shown.push_back(d->shownMs);
    }
    const auto figures = [](std::vector<qint64> ms) {
        std::sort(ms.begin(), ms.end());
        return "median " + std::to_string(ms[ms.size() / 2]) + " ms, p95 " + std::to_string(ms[ms.size() * 95 / 100]) +
               " ms, max " + std::to_string(ms.back()) + " ms";
    };
    const QImage page = QImage::fromData(Request(port, "GET", "/frame.png").body, "PNG");
    std::printf("%d lines of new text, page %dx%d\n", kLines, page.width(), page.height());
    std::printf("  velmora-send start to browser frame: %s\n", figures(shown).c_str());
    std::printf("  velmora-send alone (start, hand over, exit): %s\n", figures(send).c_str());
}

} // namespace
