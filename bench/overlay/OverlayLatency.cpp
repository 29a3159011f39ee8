// The time from a line's arrival to the frame that shows it in a browser source: the real program
// on a private X display, a real headless Chromium on /overlay, lines sent with velmora-send. The
// clock starts when velmora-send returns (the program has the line) and stops at the animation
// frame after the browser decoded the new picture. New text every time; one figure line.
#include "OverlayBrowser.h"
#include "CodePage.h"
#include "NewText.h"

#include <algorithm>
#include <cstdio>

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
    std::vector<qint64> ms;
    for (int i = 0; i < kLines; ++i) {
        // A page of its own for each line; velmora-send takes UTF-8.
        const int shown = ShownPage();
        const qint64 t = SendAndWatch({".cl", cp932::ToUtf8(text.Line(6, 8))});
        ASSERT_GE(t, 0) << "line " << i << " never reached the browser";
        ms.push_back(t);
        EXPECT_EQ(ShownPage(), shown + 1) << "one page per line";
    }
    std::sort(ms.begin(), ms.end());
    std::printf("line to browser frame, %d lines: median %lld ms, p95 %lld ms, max %lld ms\n", kLines,
                static_cast<long long>(ms[ms.size() / 2]), static_cast<long long>(ms[ms.size() * 95 / 100]),
                static_cast<long long>(ms.back()));
}

} // namespace
