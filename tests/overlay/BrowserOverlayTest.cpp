// The overlay as users meet it: the real program on a private X display serving /overlay, a real
// headless Chromium showing it as a browser source would, lines sent with velmora-send, cues sent
// over HTTP. The browser is driven through its DevTools protocol; its screenshots carry alpha.
#include "DesktopTest.h"
#include "OverlayTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

using namespace e2e;
using namespace overlaytest;

namespace {

const std::string kToken = "5f0c1e2d3b4a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

// A TCP port nobody listens on now (the kernel's pick, then given back).
quint16 FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Headless Chromium in a process group of its own, so that its helpers go with it.
class Chromium {
public:
    Chromium(const std::string& profileDir, const std::string& url, const std::string& log)
    {
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            unsetenv("DISPLAY"); // headless: no X connection for its helpers to lose
            if (getppid() != parent)
                _exit(127);
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            std::vector<std::string> args{"/usr/bin/chromium",
                                          "--headless",
                                          "--user-data-dir=" + profileDir,
                                          "--remote-debugging-port=0",
                                          "--remote-allow-origins=*",
                                          "--no-first-run",
                                          "--no-default-browser-check",
                                          "--disable-gpu",
                                          "--disable-dev-shm-usage",
                                          "--ozone-platform=headless",
                                          "--disable-extensions",
                                          "--disable-background-networking",
                                          "--mute-audio",
                                          "--hide-scrollbars",
                                          "--window-size=640,360"};
            // Chromium refuses root without this; the sandbox needs user namespaces, which a
            // test container may not have.
            if (geteuid() == 0)
                args.push_back("--no-sandbox");
            args.push_back(url);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (m_pid > 0)
            setpgid(m_pid, m_pid);
    }
    ~Chromium()
    {
        if (m_pid <= 0)
            return;
        kill(-m_pid, SIGTERM);
        if (WaitExit(m_pid, std::chrono::seconds(10)) == -1) {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        // Helpers that outlived the browser go too.
        kill(-m_pid, SIGKILL);
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// The browser's DevTools endpoint, with one page attached as a session.
class DevTools {
public:
    explicit DevTools(const QUrl& url) : m_ws(url) {}
    bool Open() { return m_ws.WaitConnected(std::chrono::seconds(30)); }
    std::string Error() { return m_ws.Socket().errorString().toStdString(); }

    // Attaches to the first page whose address contains urlPart.
    bool Attach(const QString& urlPart)
    {
        QString target;
        WaitUntil([&] {
            for (const QJsonValue t : Call("Target.getTargets").value("targetInfos").toArray())
                if (t["type"].toString() == "page" && t["url"].toString().contains(urlPart))
                    target = t["targetId"].toString();
            return !target.isEmpty();
        });
        if (target.isEmpty())
            return false;
        m_session = Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}).value("sessionId").toString();
        return !m_session.isEmpty();
    }

    QJsonObject Call(const QString& method, const QJsonObject& params = {})
    {
        const int id = ++m_nId;
        QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
        if (!m_session.isEmpty())
            message.insert("sessionId", m_session);
        m_ws.Socket().sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        QJsonObject reply;
        SpinUntil(
            [&] {
                while (m_nRead < m_ws.texts.size()) {
                    const QJsonObject m = QJsonDocument::fromJson(m_ws.texts[m_nRead++].toUtf8()).object();
                    if (m.value("id").toInt() == id) {
                        reply = m;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(30));
        EXPECT_FALSE(reply.isEmpty()) << method.toStdString() << " got no answer";
        EXPECT_FALSE(reply.contains("error")) << method.toStdString() << ": "
                                             << QJsonDocument(reply).toJson().toStdString();
        return reply.value("result").toObject();
    }
    QJsonValue Evaluate(const QString& expression)
    {
        return Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}})
            .value("result")
            .toObject()
            .value("value");
    }
    QImage Screenshot()
    {
        const QByteArray png =
            QByteArray::fromBase64(Call("Page.captureScreenshot", {{"format", "png"}}).value("data").toString().toLatin1());
        return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    }

private:
    WsClient m_ws;
    QString m_session;
    int m_nId = 0;
    int m_nRead = 0;
};

class BrowserOverlayTest : public BareScreenTest {
protected:
    void SetUp() override
    {
        BareScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        EnsureApplication();
        port = FreePort();
        WriteSettings("[Overlay]\nPort=" + std::to_string(port) + "\nToken=" + kToken + "\n");
        Script("s.txt", ".bc(000000)\r\n.tc(FFFF00)\r\n.fs(0,72)\r\n.tp(1)\r\n");
    }

    void StartProgram()
    {
        Start(dir + "/s.txt");
        ASSERT_TRUE(WaitUntil([&] { return Request(port, "GET", "/overlay").status == 200; }))
            << ReadFile(dir + "/log.txt");
    }

    void StartBrowser()
    {
        const std::string profile = dir + "/chromium";
        browser = std::make_unique<Chromium>(profile, "about:blank", dir + "/chromium.log");
        std::string active;
        ASSERT_TRUE(WaitUntil([&] {
            active = ReadFile(profile + "/DevToolsActivePort");
            return std::count(active.begin(), active.end(), '\n') >= 2 ||
                   (std::count(active.begin(), active.end(), '\n') == 1 && active.back() != '\n');
        })) << ReadFile(dir + "/chromium.log");
        // First line: the port; second: the browser's own endpoint.
        const std::size_t newline = active.find('\n');
        const QString endpoint = QString::fromStdString("ws://127.0.0.1:" + active.substr(0, newline) +
                                                        active.substr(newline + 1, active.find('\n', newline + 1) - newline - 1));
        devtools = std::make_unique<DevTools>(QUrl(endpoint));
        ASSERT_TRUE(devtools->Open()) << endpoint.toStdString() << ": " << devtools->Error();
        // The page is opened once the session is there, so that the session never meets a
        // target that is still being swapped in.
        ASSERT_TRUE(devtools->Attach("about:blank")) << ReadFile(dir + "/chromium.log");
        // The transparent background is set through the session: the command-line switch for it
        // puts headless Chromium into its one-shot command mode, which closes the page as soon
        // as a navigation in it has loaded ("Render process gone").
        devtools->Call("Emulation.setDefaultBackgroundColorOverride", {{"color", QJsonObject{{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}});
        // The window's size includes the browser's own bars; a browser source's page gets all of it.
        devtools->Call("Emulation.setDeviceMetricsOverride",
                       {{"width", 640}, {"height", 360}, {"deviceScaleFactor", 1}, {"mobile", false}});
        devtools->Call("Page.navigate", {{"url", QStringLiteral("http://127.0.0.1:%1/overlay").arg(port)}});
    }

    // The page number the browser shows, 0 before the first.
    int ShownPage() { return devtools->Evaluate("Number(document.documentElement.dataset.page || 0)").toInt(); }
    bool BrowserConnected() { return devtools->Evaluate("document.documentElement.dataset.connected").toString() == "1"; }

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

    // Sends a line; returns the milliseconds from velmora-send's return (the line is queued) to
    // the browser showing the next page, or -1 when it never does.
    qint64 SendAndWatch(const std::string& line)
    {
        const int before = ShownPage();
        const std::string command = "'" VELMORA_SEND "' '" + line + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const qint64 sent = NowMs();
        if (!WaitUntil([&] { return ShownPage() > before; }, std::chrono::seconds(10)))
            return -1;
        return devtools->Evaluate("Number(document.documentElement.dataset.shownAt)").toVariant().toLongLong() - sent;
    }

    quint16 port = 0;
    std::unique_ptr<Chromium> browser;
    std::unique_ptr<DevTools> devtools;
};

TEST_F(BrowserOverlayTest, ShowsSentLinesWithRealAlphaAndComesBackAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(StartBrowser());
    ASSERT_TRUE(WaitUntil([&] { return ShownPage() > 0; })) << "the first page never showed";

    QImage shot = devtools->Screenshot();
    ASSERT_EQ(shot.size(), QSize(640, 360));
    EXPECT_TRUE(InkOf(shot).box.isEmpty()) << "an empty transparent page shows nothing, not even a background";

    ASSERT_GE(SendAndWatch("Hello"), 0) << "the sent line never reached the browser";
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
    ASSERT_EQ(WaitExit(program, std::chrono::seconds(30)), 0);
    ASSERT_TRUE(WaitUntil([&] { return !BrowserConnected(); })) << "the page never noticed the program going";
    devtools->Evaluate("delete document.documentElement.dataset.page");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(WaitUntil([&] { return BrowserConnected() && ShownPage() > 0; }, std::chrono::seconds(30)))
        << "the page did not reconnect";
    ASSERT_GE(SendAndWatch("Back again"), 0) << "the reconnected page gets new pages";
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
