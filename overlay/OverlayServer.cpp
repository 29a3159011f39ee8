/*
 * Accepts TCP connections, waits until a whole request can be peeked, then checks Host, Origin
 * and, under /api/, the token before it answers once or hands the socket to Qt's WebSocket server.
 * A connection is counted in m_nHttp, then in m_upgrading, then in one of the two socket lists,
 * and each handover has to keep that sum right. Listen must succeed before any request is served,
 * since it creates the access checks Serve relies on. Pages come in through SetPage and go out by
 * /frame.png and the page sockets. Cues arrive by POST or control socket and reach the same
 * m_cues, whose status PushState compares with the last one sent.
 */
#include "OverlayServer.h"

#include "OverlayPage.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

namespace {

// A cue's answer brings its own status, so a number outside this table still needs a phrase to
// complete the status line.
const char* Reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

// 65536 bytes, for one frame as for one whole message, because a lines cue carries script text.
// Page sockets get 1024, as nothing they send is read.
constexpr int kControlMessageMax = 64 * 1024;

// The one shape of a failure, shared by HTTP answers and control socket replies.
QJsonObject Error(const std::string& text)
{
    return QJsonObject{{QStringLiteral("error"), QString::fromStdString(text)}};
}

} // namespace

// Only wires things up: no port is open until Listen. The WebSocket server never listens itself;
// it gets its sockets from Upgrade. The state timer has its interval here but starts with the
// first control socket.
COverlayServer::COverlayServer(IOverlayCues& cues, OverlayServerOptions options)
    : m_cues(cues), m_options(std::move(options))
{
    m_pServer = std::make_unique<QTcpServer>();
    connect(m_pServer.get(), &QTcpServer::newConnection, this, &COverlayServer::OnNewConnection);
    m_pWebSockets = std::make_unique<QWebSocketServer>(QStringLiteral("velmora"), QWebSocketServer::NonSecureMode);
    m_pWebSockets->setHandshakeTimeout(m_options.requestTimeoutMs);
    connect(m_pWebSockets.get(), &QWebSocketServer::newConnection, this, &COverlayServer::OnWebSocket);
    m_stateTimer.setInterval(m_options.statePollMs);
    connect(&m_stateTimer, &QTimer::timeout, this, &COverlayServer::PushState);
}

COverlayServer::~COverlayServer()
{
    m_stateTimer.stop();
    m_pServer->close();
    // The sockets are children of this object or of the WebSocket server; none may call back.
    for (QObject* child : children())
        child->disconnect(this);
    // Goes after the handlers are cut off: they change the socket lists and m_nHttp, and sockets
    // closing here must not run them.
    m_pWebSockets.reset();
}

bool COverlayServer::Listen(std::string& error)
{
    if (!m_pServer->listen(m_options.address, m_options.port)) {
        error = "cannot listen on " + m_options.address.toString().toStdString() + " port " +
                std::to_string(m_options.port) + ": " + m_pServer->errorString().toStdString();
        return false;
    }
    // Made after listening, because with port 0 the system picks the number and the access checks
    // need the real one. When listening fails, m_pAccess stays null.
    m_pAccess = std::make_unique<COverlayAccess>(m_pServer->serverPort(), m_options.hosts);
    return true;
}

quint16 COverlayServer::Port() const
{
    // Asked of the listening socket, since the option may be 0; the result is 0 while nothing
    // listens.
    return m_pServer->serverPort();
}

void COverlayServer::OnNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = m_pServer->nextPendingConnection()) {
        socket->setParent(this);
        // Counted until the socket is destroyed, not merely disconnected, so one that is still
        // sending its last answer takes a place too.
        ++m_nHttp;
        connect(socket, &QObject::destroyed, this, [this] { --m_nHttp; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The new socket is already in the count: with a maximum of 32, the 33rd makes 33 > 32 and
        // is refused. It gets neither timer nor read handler and goes once its answer is sent.
        if (ConnectionCount() > m_options.maxConnections) {
            RespondError(socket, 503, "too many connections (at most " + std::to_string(m_options.maxConnections) + ")");
            continue;
        }
        // Qt reads no further than one request may be long; the rest waits in the kernel.
        socket->setReadBufferSize(static_cast<qint64>(m_options.limits.maxHead + m_options.limits.maxBody));
        // A child of the socket, so it dies with it and OnReadable can find it there.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [this, socket] {
            RespondError(socket, 408, "the request did not arrive whole in time");
        });
        // Arriving bytes do not restart it: a client that sends one byte at a time still has
        // requestTimeoutMs for the whole request.
        timer->start(m_options.requestTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadable(socket); });
    }
}

// Runs on every readyRead and parses from the first byte again, as an incomplete request leaves
// the buffer untouched.
void COverlayServer::OnReadable(QTcpSocket* socket)
{
    // Peeked, not read: a WebSocket upgrade hands the socket over with its request unread.
    const QByteArray bytes = socket->peek(static_cast<qint64>(m_options.limits.maxHead + m_options.limits.maxBody));
    HttpRequest request;
    const HttpParse parse = ParseHttpRequest(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                             m_options.limits, request);
    if (parse.state == HttpParse::State::Incomplete)
        return;
    // The request is now decided. Bytes that follow must not start a second one, and the timer
    // must not add a 408 to the answer.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    if (auto* timer = socket->findChild<QTimer*>())
        timer->stop();
    if (parse.state == HttpParse::State::Bad) {
        RespondError(socket, parse.status, parse.error);
        return;
    }
    Serve(socket, request, parse.consumed);
}

// The query token counts only when there is no Authorization header at all; a header that is
// present but yields no single value leaves the token empty. An empty configured token is refused
// before comparing, since an empty token from the request would otherwise match it.
bool COverlayServer::Authorized(const HttpRequest& request) const
{
    std::string token;
    if (const std::string* authorization = request.Header("authorization"))
        token = BearerToken(*authorization);
    else if (!request.HasHeader("authorization"))
        token = QUrlQuery(QString::fromStdString(request.query)).queryItemValue(QStringLiteral("token")).toStdString();
    return !m_options.token.empty() && TokensEqual(token, m_options.token);
}

void COverlayServer::Serve(QTcpSocket* socket, const HttpRequest& request, std::size_t consumed)
{
    // Only the request's own bytes are taken: an upgraded socket keeps what follows them.
    const std::string* host = request.Header("host");
    if (!host || !m_pAccess->HostAllowed(*host)) {
        RespondError(socket, 403, host ? "Host " + *host + " does not name this server" : "one Host header is required");
        return;
    }
    // A request without Origin passes, as programs other than browsers often send none. One that
    // has the header but gives no single value is refused.
    if (request.HasHeader("origin")) {
        const std::string* origin = request.Header("origin");
        if (!origin || !m_pAccess->OriginAllowed(*origin)) {
            RespondError(socket, 403, "requests from " + (origin ? *origin : std::string("several origins")) +
                                          " are not accepted; only this server's own pages may send them");
            return;
        }
    }

    const std::string& path = request.path;
    const std::string& method = request.method;
    const bool upgrade = request.HeaderHasToken("upgrade", "websocket");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The token is checked before the path is known to exist: /api/x gets 401 without a token and
    // 404 with one.
    const bool control = path.rfind("/api/", 0) == 0;
    if (control && !Authorized(request)) {
        RespondError(socket, 401,
                     m_options.token.empty() ? "no token is set, so cues are off"
                                             : "a valid token is required (Authorization: Bearer TOKEN)",
                     "WWW-Authenticate: Bearer realm=\"velmora\"\r\n");
        return;
    }

    const auto allow = [&](const char* methods) {
        RespondError(socket, 405, method + " is not allowed here; use " + methods,
                     QByteArray("Allow: ") + methods + "\r\n");
    };
    // Settled before any byte is taken from the socket, because the WebSocket server has to read
    // the handshake itself.
    if (path == "/overlay/ws" || path == "/api/ws") {
        if (method != "GET")
            return allow("GET");
        if (!upgrade)
            return RespondError(socket, 426, "this is a WebSocket endpoint", "Upgrade: websocket\r\n");
        return Upgrade(socket, request, path == "/api/ws");
    }
    socket->read(static_cast<qint64>(consumed));
    // HEAD gets the headers of the matching GET, with the real Content-Length, but no body.
    const bool head = method == "HEAD";
    if (path == "/overlay" || path == "/overlay/") {
        if (method != "GET" && !head)
            return allow("GET, HEAD");
        return Respond(socket, 200, "text/html; charset=utf-8", OverlayPageHtml(), {}, head);
    }
    if (path == "/frame.png") {
        if (method != "GET" && !head)
            return allow("GET, HEAD");
        // Empty until SetPage has delivered a first picture.
        if (m_png.isEmpty())
            return RespondError(socket, 503, "no page has been drawn yet");
        return Respond(socket, 200, "image/png", m_png, {}, head);
    }
    if (path == "/api/status") {
        if (method != "GET")
            return allow("GET");
        return RespondJson(socket, 200, m_cues.Status());
    }
    const bool lines = path == "/api/lines", next = path == "/api/next", stop = path == "/api/stop";
    if (lines || next || stop) {
        if (method != "POST")
            return allow("POST");
        // Just one of the three runs, and its status becomes the HTTP status. Control sockets hear
        // of the change at the next tick of the state timer, by default within about 100 ms.
        const OverlayAnswer answer = lines ? m_cues.AddLines(request.body) : next ? m_cues.Next() : m_cues.Stop();
        return RespondJson(socket, answer.status, answer.body);
    }
    RespondError(socket, 404, "no such endpoint: " + path);
}

void COverlayServer::Upgrade(QTcpSocket* socket, const HttpRequest& request, bool control)
{
    const std::string* key = request.Header("sec-websocket-key");
    const std::string* version = request.Header("sec-websocket-version");
    // Checked while the socket still speaks HTTP, so that a bad handshake can be answered with a
    // 400 and the version wanted.
    if (!key || key->empty() || !version || *version != "13" || !request.HeaderHasToken("connection", "upgrade")) {
        socket->read(static_cast<qint64>(request.body.size()));
        return RespondError(socket, 400, "malformed WebSocket handshake (version 13 required)",
                            "Sec-WebSocket-Version: 13\r\n");
    }
    // From here the socket belongs to the WebSocket server, which reads the request itself and
    // takes the socket's signals over; it is counted among the upgrading until it comes back.
    disconnect(socket, nullptr, this, nullptr);
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The destroyed handler that would have lowered the count was just disconnected. The total
    // stays the same: 5 HTTP and 0 upgrading become 4 and 1.
    --m_nHttp;
    m_upgrading.emplace_back(socket);
    // A handshake that fails leaves the socket unclaimed: it goes once the handshake's time is up.
    QTimer::singleShot(m_options.requestTimeoutMs + 1000, this, [this, guard = QPointer<QTcpSocket>(socket)] {
        // A socket already claimed by OnWebSocket is no longer in the list. If it was destroyed
        // instead, guard is null and finds a null entry, which has to go too or ConnectionCount
        // would keep counting it.
        const auto it = std::find(m_upgrading.begin(), m_upgrading.end(), guard);
        if (it == m_upgrading.end())
            return;
        m_upgrading.erase(it);
        if (guard)
            guard->deleteLater();
    });
    // 0 means no limit: the old one was measured for a single request, and OnWebSocket bounds the
    // messages.
    socket->setReadBufferSize(0);
    socket->setProperty("velmora.control", control);
    // This call itself runs inside the socket's readyRead, so the extra signal below is queued
    // until it has returned.
    m_pWebSockets->handleConnection(socket);
    // The request is already buffered: no new readyRead would tell the server of it.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
}

void COverlayServer::OnWebSocket()
{
    while (QWebSocket* ws = m_pWebSockets->nextPendingConnection()) {
        ws->setParent(this);
        // Only the two WebSocket paths reach Upgrade, and Serve has already checked the token for
        // this one.
        const bool control = ws->requestUrl().path() == QLatin1String("/api/ws");
        auto& list = control ? m_controlSockets : m_pageSockets;
        list.push_back(ws);
        ws->setMaxAllowedIncomingFrameSize(control ? kControlMessageMax : 1024);
        ws->setMaxAllowedIncomingMessageSize(control ? kControlMessageMax : 1024);
        // The WebSocket does not own the connection it was made from; it goes with it.
        QPointer<QTcpSocket> tcp;
        // The remote address and port identify the connection: two browsers on one machine share
        // the address but not the port. Erasing the entry also ends its count as upgrading, as the
        // socket now counts in its list.
        for (auto it = m_upgrading.begin(); it != m_upgrading.end(); ++it) {
            if (*it && (*it)->peerPort() == ws->peerPort() && (*it)->peerAddress() == ws->peerAddress()) {
                tcp = *it;
                m_upgrading.erase(it);
                break;
            }
        }
        // The socket is in one list only, so the other removal changes nothing. Deletion is
        // deferred because this runs inside the socket's own signal.
        connect(ws, &QWebSocket::disconnected, this, [this, ws, tcp] {
            for (auto* l : {&m_pageSockets, &m_controlSockets})
                l->erase(std::remove(l->begin(), l->end(), ws), l->end());
            if (m_controlSockets.empty())
                m_stateTimer.stop();
            ws->deleteLater();
            if (tcp)
                tcp->deleteLater();
        });
        if (control) {
            connect(ws, &QWebSocket::textMessageReceived, this,
                    [this, ws](const QString& message) { OnControlMessage(ws, message); });
            // Forgetting the last state makes PushState see a difference and send at once, so the
            // newcomer need not wait for a change. The other control sockets get the same status
            // again.
            m_lastState = QJsonObject();
            PushState();
            m_stateTimer.start();
        } else if (!m_png.isEmpty()) {
            // Without this a new page socket would show nothing until the next SetPage.
            SendPage(ws);
        }
    }
}

// Text that is no JSON object, or has no known cue, is answered with 400 and the socket stays
// open. The reply goes to the sender alone, while a changed status goes to all control sockets.
void COverlayServer::OnControlMessage(QWebSocket* socket, const QString& message)
{
    QJsonParseError parseError{};
    const QJsonDocument json = QJsonDocument::fromJson(message.toUtf8(), &parseError);
    const QString cue = json.object().value(QStringLiteral("cue")).toString();
    OverlayAnswer answer;
    if (!json.isObject())
        answer = {400, Error("a message is a JSON object such as {\"cue\":\"next\"}")};
    else if (cue == QLatin1String("lines"))
        answer = m_cues.AddLines(json.object().value(QStringLiteral("text")).toString().toStdString());
    else if (cue == QLatin1String("next"))
        answer = m_cues.Next();
    else if (cue == QLatin1String("stop"))
        answer = m_cues.Stop();
    else if (cue == QLatin1String("status"))
        answer = {200, m_cues.Status()};
    else
        answer = {400, Error("unknown cue \"" + cue.toStdString() + "\" (lines, next, stop, status)")};
    QJsonObject reply = answer.body;
    // Added to the cue's own body, replacing equal keys: an empty body with status 200 for next
    // becomes {"reply":"next","status":200}.
    reply.insert(QStringLiteral("reply"), cue);
    reply.insert(QStringLiteral("status"), answer.status);
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
    // Shows the cue's effect now instead of at the next tick, and after the reply.
    PushState();
}

void COverlayServer::PushState()
{
    if (m_controlSockets.empty())
        return;
    const QJsonObject state = m_cues.Status();
    if (state == m_lastState)
        return;
    m_lastState = state;
    // The event key goes into a copy. Were it kept in m_lastState, no later status would compare
    // equal and every tick would send.
    QJsonObject event = state;
    event.insert(QStringLiteral("event"), QStringLiteral("status"));
    const QString text = QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
    for (QWebSocket* ws : m_controlSockets)
        ws->sendTextMessage(text);
}

void COverlayServer::SetPage(QByteArray png, QSize size)
{
    m_png = std::move(png);
    m_pageSize = size;
    // The first page is number 1, so 0 means that none has been set. Raised before sending, as
    // SendPage reads the number.
    ++m_nPage;
    for (QWebSocket* ws : m_pageSockets)
        SendPage(ws);
}

void COverlayServer::SendPage(QWebSocket* socket)
{
    // The numbers first, then the picture: the page shows the picture and then says which it is.
    const QJsonObject meta{{QStringLiteral("page"), m_nPage},
                           {QStringLiteral("width"), m_pageSize.width()},
                           {QStringLiteral("height"), m_pageSize.height()}};
    // A text message, so the client can tell it from the binary picture; a first page of 1280 by
    // 720 gives {"height":720,"page":1,"width":1280}.
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(meta).toJson(QJsonDocument::Compact)));
    socket->sendBinaryMessage(m_png);
    // Out now rather than when the event loop next looks: the window's own painting comes first there.
    socket->flush();
}

void COverlayServer::Respond(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body,
                             const QByteArray& extraHeaders, bool headOnly)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + Reason(status) + "\r\n";
    head += "Content-Type: " + type + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
    // Each extra header must bring its own line end, since the blank line that closes the head
    // follows directly.
    head += extraHeaders;
    head += "\r\n";
    socket->write(head);
    if (!headOnly)
        socket->write(body);
    // What the client sent is taken in first: closing over unread bytes would reset the connection
    // and could lose the answer. Nothing later is read; the connection ends once the answer is out.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    socket->readAll();
    // Qt sends what is still queued before it closes, and the disconnected signal then deletes the
    // socket.
    socket->disconnectFromHost();
}

void COverlayServer::RespondJson(QTcpSocket* socket, int status, const QJsonObject& body, const QByteArray& extraHeaders)
{
    Respond(socket, status, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact) + '\n', extraHeaders);
}

void COverlayServer::RespondError(QTcpSocket* socket, int status, const std::string& error, const QByteArray& extraHeaders)
{
    RespondJson(socket, status, Error(error), extraHeaders);
}
