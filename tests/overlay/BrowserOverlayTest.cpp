// The overlay in a real browser against the real program: lines sent with velmora-send reach the
// browser source with their alpha, and it finds the program again after a restart; cues sent over
// HTTP act only with the token and from the server's own pages.
#include "OverlayBrowser.h"

#include <QRect>

#include <algorithm>

using namespace overlaybrowser;

namespace {

class BrowserOverlayTest : public BrowserOverlayFixture {
protected:
    // Where an image has any alpha, and how much alpha it has in all.
    struct Ink {
        QRect box;
        double alpha = 0;
        int partial = 0; // pixels neither transparent nor opaque: smooth edges
    };
    static Ink InkOf(const QImage& image)
    {
        Ink ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int a = qAlpha(image.pixel(x, y));
                if (a == 0)
                    continue;
                ink.box |= QRect(x, y, 1, 1);
                ink.alpha += a / 255.0;
                ink.partial += a < 255;
            }
        return ink;
    }
    static int Caption(const QImage& shot)
    {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb p = shot.pixel(x, y);
                n += qAlpha(p) == 255 && qRed(p) > 220 && qGreen(p) > 220 && qBlue(p) < 60;
            }
        return n;
    }

    // The browser's screenshot shows the program's own page, scaled to the viewport keeping its
    // aspect: the ink lands where the scaled page puts it and has as much alpha, give or take
    // what scaling does to the edges.
    void ExpectShowsFrame(const QImage& shot)
    {
        const HttpReply frame = Request(port, "GET", "/frame.png");
        ASSERT_EQ(frame.status, 200);
        const QImage page = QImage::fromData(frame.body, "PNG").convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(page.isNull());
        const double scale = std::min(double(shot.width()) / page.width(), double(shot.height()) / page.height());
        const QPointF offset((shot.width() - page.width() * scale) / 2, (shot.height() - page.height() * scale) / 2);
        const Ink want = InkOf(page);
        const Ink got = InkOf(shot);
        ASSERT_FALSE(want.box.isEmpty());
        const QRectF box(want.box.left() * scale + offset.x(), want.box.top() * scale + offset.y(),
                         want.box.width() * scale, want.box.height() * scale);
        EXPECT_NEAR(got.box.left(), box.left(), 2);
        EXPECT_NEAR(got.box.top(), box.top(), 2);
        EXPECT_NEAR(got.box.right() + 1, box.right(), 2);
        EXPECT_NEAR(got.box.bottom() + 1, box.bottom(), 2);
        EXPECT_NEAR(got.alpha, want.alpha * scale * scale, want.alpha * scale * scale * 0.05);
        EXPECT_GT(got.partial, 50) << "smooth edges reach the browser as partial alpha";
        EXPECT_GT(Caption(shot), 100) << "the caption's opaque yellow pixels";
    }
};

TEST_F(BrowserOverlayTest, ShowsSentLinesWithRealAlphaAndComesBackAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(StartBrowser());
    ASSERT_TRUE(WaitUntil([&] { return ShownPage() > 0; })) << "the first page never showed";

    QImage shot = devtools->Screenshot();
    ASSERT_EQ(shot.size(), QSize(640, 360));
    EXPECT_TRUE(InkOf(shot).box.isEmpty()) << "an empty transparent page shows nothing, not even a background";

    ASSERT_TRUE(SendAndWatch({"Hello"})) << "the sent line never reached the browser";
    shot = devtools->Screenshot();
    shot.save(QString::fromStdString(dir + "/hello.png")); // kept with the test folder when it fails
    ExpectShowsFrame(shot);
    EXPECT_EQ(qAlpha(shot.pixel(0, 359)), 0) << "the background stays transparent";

    // An unchanged page is never sent again.
    const int shown = ShownPage();
    EXPECT_EQ(std::system("'" VELMORA_SEND "' '.rf'"), 0);
    Settle();
    EXPECT_EQ(ShownPage(), shown);

    // The program ends and comes back: the page finds it again by itself. The new program counts
    // its pages from the start, so the page's count is cleared while it is away.
    kill(program, SIGTERM);
    ASSERT_EQ(WaitExit(program, kExitLimit), 0);
    ASSERT_TRUE(WaitUntil([&] { return !BrowserConnected(); })) << "the page never noticed the program going";
    devtools->Evaluate("delete document.documentElement.dataset.page");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(WaitUntil([&] { return BrowserConnected() && ShownPage() > 0; }, std::chrono::seconds(30)))
        << "the page did not reconnect";
    ASSERT_TRUE(SendAndWatch({"Back again"})) << "the reconnected page gets new pages";
    shot = devtools->Screenshot();
    shot.save(QString::fromStdString(dir + "/back.png"));
    ExpectShowsFrame(shot);
}

TEST_F(BrowserOverlayTest, CuesActOnlyWithTheTokenFromThisServersOwnPages)
{
    Script("s.txt", "A\r\n.wk\r\nB\r\n.wk\r\nC\r\n");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const std::string auth = "Authorization: Bearer " + kToken + "\r\n";
    const auto status = [&] { return QJsonDocument::fromJson(Request(port, "GET", "/api/status", auth).body).object(); };
    ASSERT_TRUE(WaitUntil([&] { return status().value("waiting").toString() == "key"; }));
    EXPECT_EQ(status().value("queue").toInt(), 4);

    const std::string foreignHost = "Host: rebound.example:" + std::to_string(port) + "\r\n";
    const struct {
        std::string headers;
        int code;
    } refused[] = {
        {"", 401},
        {"Authorization: Bearer " + kToken.substr(1) + "\r\n", 401},
        {auth + "Origin: http://attacker.example\r\n", 403},
        {auth + foreignHost, 403},
    };
    for (const auto& r : refused) {
        for (const char* path : {"/api/next", "/api/stop", "/api/lines"})
            EXPECT_EQ(Request(port, "POST", path, r.headers, "X\n").status, r.code) << path << " " << r.headers;
        EXPECT_EQ(Request(port, "GET", "/api/status", r.headers).status, r.code) << r.headers;
    }
    Settle();
    EXPECT_EQ(status().value("queue").toInt(), 4) << "nothing refused changed anything";
    EXPECT_EQ(status().value("waiting").toString(), "key");

    EXPECT_EQ(Request(port, "POST", "/api/next", auth).status, 200);
    ASSERT_TRUE(WaitUntil([&] { return status().value("queue").toInt() == 2; })) << "next ended the wait";
    EXPECT_EQ(status().value("waiting").toString(), "key");
    EXPECT_EQ(Request(port, "POST", "/api/stop", auth).status, 200);
    const QJsonObject stopped = status();
    EXPECT_EQ(stopped.value("queue").toInt(), 0);
    EXPECT_EQ(stopped.value("waiting").toString(), "none");
    EXPECT_GT(stopped.value("page").toObject().value("width").toInt(), 0);

    const HttpReply queued = Request(port, "POST", "/api/lines", auth, "D\n.wk\nE\n");
    EXPECT_EQ(queued.status, 200);
    ASSERT_TRUE(WaitUntil([&] { return status().value("waiting").toString() == "key"; }));
    EXPECT_EQ(status().value("queue").toInt(), 2);
}

} // namespace
