// The overlay as users meet it, for tests and benchmarks: the real program on a private X display
// serving /overlay, and a real headless Chromium showing it as a browser source would, driven
// through its DevTools protocol (its screenshots carry alpha).
#pragma once

#include "DesktopTest.h"
#include "OverlayTestSupport.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <spawn.h>
#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace overlaybrowser {

using namespace e2e;
using namespace overlaytest;

inline const std::string kToken = "5f0c1e2d3b4a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

// A TCP port nobody listens on now (the kernel's pick, then given back).
inline quint16 FreePort()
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

inline qint64 NowMs()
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

class BrowserOverlayFixture : public BareScreenTest {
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

    // Sends script lines in one go and waits for the browser to show the next page. The times are
    // wall-clock milliseconds: just before velmora-send starts, its return (the program has the
    // lines), and, from the page, when the new picture's bytes came, when it had loaded and the
    // animation frame after that. Empty when no page came.
    struct Delivery {
        int page = 0;
        qint64 startAt = 0;
        qint64 sentAt = 0;
        qint64 receivedAt = 0;
        qint64 loadedAt = 0;
        qint64 shownAt = 0;
        qint64 sendMs() const { return sentAt - startAt; }
        qint64 shownMs() const { return shownAt - startAt; }
    };
    std::optional<Delivery> SendAndWatch(const std::vector<std::string>& lines)
    {
        const int before = ShownPage();
        // Started straight, not through a shell, so that its time is velmora-send's own.
        std::vector<std::string> args{VELMORA_SEND};
        args.insert(args.end(), lines.begin(), lines.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        Delivery d;
        d.startAt = NowMs();
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        int status = -1;
        while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        d.sentAt = NowMs();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "velmora-send status " << status;
        if (!WaitUntil([&] { return ShownPage() > before; }, std::chrono::seconds(10)))
            return std::nullopt;
        const QJsonObject page =
            devtools->Evaluate("JSON.parse(JSON.stringify(document.documentElement.dataset))").toObject();
        d.page = page.value("page").toString().toInt();
        d.receivedAt = page.value("receivedAt").toString().toLongLong();
        d.loadedAt = page.value("loadedAt").toString().toLongLong();
        d.shownAt = page.value("shownAt").toString().toLongLong();
        return d;
    }

    quint16 port = 0;
    std::unique_ptr<Chromium> browser;
    std::unique_ptr<DevTools> devtools;
};

} // namespace overlaybrowser
