// The server over real loopback sockets, with cues that record what reached them.
#include "OverlayServer.h"
#include "OverlayTestSupport.h"

#include <QJsonDocument>
#include <QWebSocket>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace overlaytest;
using namespace std::chrono_literals;

namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

// Status() leaves no entry in calls, so a test can compare the whole list after asking for the
// status and see just the cues that arrived, in order.
class RecordingCues final : public IOverlayCues {
public:
    std::vector<std::string> calls;
    OverlayAnswer AddLines(const std::string& utf8) override
    {
        calls.push_back("lines:" + utf8);
        return {200, QJsonObject{{"queued", 1}}};
    }
    OverlayAnswer Next() override
    {
        calls.push_back("next");
        return {200, {}};
    }
    OverlayAnswer Stop() override
    {
        calls.push_back("stop");
        return {200, {}};
    }
    QJsonObject Status() const override { return QJsonObject{{"queue", queue}}; }
    int queue = 3;
};

// Each test starts with a fresh server that has default options and a port of its own. A test that
// needs other options drops that server and calls Start() again, after which port and Url() follow
// the new one.
class OverlayServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        Start({});
    }
    void Start(OverlayServerOptions options)
    {
        // Token and port are set here whatever the caller passed, so Auth() fits the server even
        // when a test brings its own options.
        options.token = kToken;
        // Port 0 lets the system pick a free port, so the real number is known only after Listen()
        // and is read back from Port().
        options.port = 0;
        server = std::make_unique<COverlayServer>(cues, options);
        std::string error;
        ASSERT_TRUE(server->Listen(error)) << error;
        port = server->Port();
    }
    static std::string Auth() { return "Authorization: Bearer " + kToken + "\r\n"; }
    QUrl Url(const QString& path) const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path));
    }
    // Bytes that are not a JSON object give an empty one. Missing members then read as 0 or "", so
    // a wrong body fails the expectation instead of stopping the test.
    static QJsonObject Json(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }

    // Declared before server because the server goes on calling the cues: members are destroyed in
    // reverse order, so the server is gone first.
    RecordingCues cues;
    std::unique_ptr<COverlayServer> server;
    quint16 port = 0;
};

TEST_F(OverlayServerTest, CuesRunWithTheToken)
{
    HttpReply r = Request(port, "POST", "/api/lines", Auth(), "A\nB");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Json(r.body).value("queued").toInt(), 1);
    EXPECT_EQ(Request(port, "POST", "/api/next", Auth()).status, 200);
    EXPECT_EQ(Request(port, "POST", "/api/stop", Auth()).status, 200);
    r = Request(port, "GET", "/api/status", Auth());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["content-type"], "application/json");
    EXPECT_EQ(Json(r.body).value("queue").toInt(), 3);
    EXPECT_EQ(cues.calls, (std::vector<std::string>{"lines:A\nB", "next", "stop"}));
}

TEST_F(OverlayServerTest, RefusedCuesChangeNothing)
{
    // Request() leaves out its own Host line when the extra headers contain one, so the case with
    // two copies sends exactly two.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // The rows with 401 lack a valid token. The rows with 403 carry the right one, so only their
    // Host or Origin line can be what refuses them; the right address with port 1 is refused as
    // well.
    const struct {
        std::string headers;
        int status;
    } cases[] = {
        {"", 401},
        {"Authorization: Bearer wrong\r\n", 401},
        {"Authorization: Bearer " + kToken + "x\r\n", 401},
        {"Authorization: Basic " + kToken + "\r\n", 401},
        {Auth() + "Host: evil.example:" + std::to_string(port) + "\r\n", 403},
        {Auth() + "Host: 127.0.0.1:1\r\n", 403},
        {Auth() + host + host, 403},                              // two Host headers
        {Auth() + "Origin: http://evil.example\r\n", 403},
        {Auth() + "Origin: null\r\n", 403},
    };
    for (const auto& c : cases) {
        for (const char* path : {"/api/lines", "/api/next", "/api/stop"}) {
            const HttpReply r = Request(port, "POST", path, c.headers, "X");
            EXPECT_EQ(r.status, c.status) << path << " with " << c.headers;
            EXPECT_FALSE(Json(r.body).value("error").toString().isEmpty()) << path;
        }
        EXPECT_EQ(Request(port, "GET", "/api/status", c.headers).status, c.status) << c.headers;
    }
    // Nine header sets on three POST paths make 27 refused cues, and none of them may have reached
    // the cues object.
    EXPECT_TRUE(cues.calls.empty());
    EXPECT_EQ(Request(port, "GET", "/api/status", "").headers["www-authenticate"], "Bearer realm=\"velmora\"");
    // The page of the server itself may send cues.
    EXPECT_EQ(Request(port, "POST", "/api/next", Auth() + "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n")
                  .status,
              200);
}

TEST_F(OverlayServerTest, AnswersWrongRequestsWithStatusAndReason)
{
    // Only the two /api rows carry the token; the others get their answers without one.
    const struct {
        std::string method, path, headers;
        int status;
    } cases[] = {
        {"GET", "/nothing", "", 404},
        {"GET", "/api/next", Auth(), 405},
        {"POST", "/api/status", Auth(), 405},
        {"POST", "/overlay", "", 405},
        {"GET", "/frame.png", "", 503},   // no page yet
        {"GET", "/overlay/ws", "", 426},  // not an upgrade
        {"GET", "/overlay", "Host: evil.example\r\n", 403},
    };
    for (const auto& c : cases) {
        const HttpReply r = Request(port, c.method, c.path, c.headers);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
        EXPECT_FALSE(Json(r.body).value("error").toString().isEmpty()) << c.method << " " << c.path;
    }
    EXPECT_EQ(Request(port, "GET", "/api/next", Auth()).headers.at("allow"), "POST");
    HttpReply page = Request(port, "GET", "/overlay", "");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_TRUE(page.body.contains("/overlay/ws"));
}

TEST_F(OverlayServerTest, BoundsRequestSizesTimeAndConnections)
{
    OverlayServerOptions options;
    options.limits.maxHead = 1024;
    options.limits.maxBody = 2048;
    options.maxConnections = 3;
    options.requestTimeoutMs = 300;
    // The server from SetUp() goes first; otherwise Start() would build the second one while the
    // first was still listening with the same cues.
    server.reset();
    Start(options);

    // 2049 bytes are one more than maxBody allows; in the next request the padding of 1100 alone
    // exceeds maxHead.
    EXPECT_EQ(Request(port, "POST", "/api/lines", Auth(), QByteArray(2049, 'x')).status, 413);
    EXPECT_EQ(Request(port, "GET", "/overlay", "X-Pad: " + std::string(1100, 'p') + "\r\n").status, 431);
    // A head that never ends is cut off, though it stays within the limit.
    EXPECT_EQ(RawExchange(port, "GET /overlay HTTP/1.1\r\nHost: 127.0.0.1\r\n").status, 408);
    EXPECT_TRUE(cues.calls.empty());

    // Three idle connections fill the server; a fourth is turned away, and room comes back as
    // they go.
    std::vector<std::unique_ptr<WsClient>> feeds;
    for (int i = 0; i < 3; ++i) {
        feeds.push_back(std::make_unique<WsClient>(Url("/overlay/ws")));
        ASSERT_TRUE(feeds.back()->WaitConnected());
    }
    EXPECT_EQ(server->ConnectionCount(), 3);
    EXPECT_EQ(Request(port, "GET", "/overlay", "").status, 503);
    feeds.clear();
    // The server learns of the aborted sockets only while the event loop runs, so the count needs
    // a wait rather than a direct check.
    ASSERT_TRUE(SpinUntil([&] { return server->ConnectionCount() == 0; }));
    EXPECT_EQ(Request(port, "GET", "/overlay", "").status, 200);
}

TEST_F(OverlayServerTest, PageSocketsGetTheCurrentPageAndEachChangeOnce)
{
    // This client connects before any page exists, so the first text message it gets must already
    // be the one for page 1.
    WsClient early(Url("/overlay/ws"));
    ASSERT_TRUE(early.WaitConnected());
    server->SetPage("PNG-1", QSize(64, 32));
    ASSERT_TRUE(SpinUntil([&] { return early.binaries.size() == 1; }));
    EXPECT_EQ(QJsonDocument::fromJson(early.texts.value(0).toUtf8()).object().value("page").toInt(), 1);

    WsClient late(Url("/overlay/ws"));
    ASSERT_TRUE(late.WaitConnected());
    // No SetPage() comes between connecting and this wait: a late client is sent the current page
    // without a change.
    ASSERT_TRUE(SpinUntil([&] { return late.binaries.size() == 1; }));
    EXPECT_EQ(late.binaries.value(0), "PNG-1");

    server->SetPage("PNG-2", QSize(64, 32));
    ASSERT_TRUE(SpinUntil([&] { return early.binaries.size() == 2 && late.binaries.size() == 2; }));
    EXPECT_EQ(early.binaries.value(1), "PNG-2");
    const HttpReply frame = Request(port, "GET", "/frame.png", "");
    EXPECT_EQ(frame.status, 200);
    EXPECT_EQ(frame.body, "PNG-2");
    // Nothing more comes while nothing changes.
    SpinUntil([] { return false; }, 300ms);
    EXPECT_EQ(early.binaries.size(), 2);

    WsClient foreign(Url("/overlay/ws"), {}, QStringLiteral("http://evil.example"));
    EXPECT_FALSE(foreign.WaitConnected(5s));
}

TEST_F(OverlayServerTest, ControlSocketTakesCuesAndPushesStatusChanges)
{
    WsClient refused(Url("/api/ws"));
    EXPECT_FALSE(refused.WaitConnected(5s));
    WsClient wrong(Url("/api/ws?token=nope"));
    EXPECT_FALSE(wrong.WaitConnected(5s));

    WsClient control(Url("/api/ws"), {{"Authorization", QString::fromStdString("Bearer " + kToken)}});
    ASSERT_TRUE(control.WaitConnected());
    ASSERT_TRUE(SpinUntil([&] { return control.texts.size() == 1; })); // the status on connect
    EXPECT_EQ(QJsonDocument::fromJson(control.texts[0].toUtf8()).object().value("event").toString(), "status");

    control.Socket().sendTextMessage(R"({"cue":"lines","text":"Hello"})");
    control.Socket().sendTextMessage(R"({"cue":"jump"})");
    // Three messages are the status on connect and then the two replies, in the order the cues
    // were sent. "jump" is answered with 400 and is not passed on to the cues.
    ASSERT_TRUE(SpinUntil([&] { return control.texts.size() >= 3; }));
    const QJsonObject reply = QJsonDocument::fromJson(control.texts[1].toUtf8()).object();
    EXPECT_EQ(reply.value("reply").toString(), "lines");
    EXPECT_EQ(reply.value("status").toInt(), 200);
    const QJsonObject bad = QJsonDocument::fromJson(control.texts[2].toUtf8()).object();
    EXPECT_EQ(bad.value("status").toInt(), 400);
    EXPECT_TRUE(bad.value("error").toString().contains("jump"));
    EXPECT_EQ(cues.calls, std::vector<std::string>{"lines:Hello"});

    const int before = control.texts.size();
    // Nothing is sent to the server here. It has to find the new value by asking Status() again,
    // so the push shows that it watches for changes by itself.
    cues.queue = 7;
    ASSERT_TRUE(SpinUntil([&] { return control.texts.size() > before; }));
    const QJsonObject pushed = QJsonDocument::fromJson(control.texts.last().toUtf8()).object();
    EXPECT_EQ(pushed.value("event").toString(), "status");
    EXPECT_EQ(pushed.value("queue").toInt(), 7);

    // A browser page passes the token in the query instead.
    WsClient browser(Url(QString::fromStdString("/api/ws?token=" + kToken)), {},
                     QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_TRUE(browser.WaitConnected());
}

} // namespace
