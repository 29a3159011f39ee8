/*
 * Drives loopback HTTP and WebSocket exchanges from the calling thread through nested Qt event
 * loops. Request() builds a request head and hands it to RawExchange(), which lets SpinUntil() run
 * the loop until its socket handlers see a whole answer, then parses what arrived. WsClient starts
 * connecting in its constructor, and its handlers fill texts, binaries and closed whenever a loop
 * runs. EnsureApplication() has to come first, since Qt's event loop needs an application object.
 */
#include "OverlayTestSupport.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

namespace overlaytest {

void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps a reference to argc and the argv pointers, so these must live as long
    // as the application does.
    static int argc = 1;
    static char name[] = "overlay_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    if (done())
        return true;
    // A real event loop, not processEvents: only a loop runs what deleteLater left.
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= limit.count())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    // Asked once more after the loop, so a condition that became true right at the deadline still
    // counts.
    return done();
}

HttpReply RawExchange(quint16 port, const QByteArray& request, std::chrono::milliseconds limit)
{
    QTcpSocket socket;
    QByteArray received;
    bool ended = false;
    // The answer is whole when the server closes, or when its Content-Length has arrived (a server
    // that keeps the connection open).
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        received += socket.readAll();
        const int headEnd = received.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = received.left(headEnd).toLower();
        // The leading line feed keeps names that merely end in "content-length" from matching. The
        // pattern is 16 characters long, so the value starts at at + 16; when no line feed
        // follows, the header is the last one and -1 takes the rest.
        const int at = head.indexOf("\ncontent-length:");
        if (at >= 0) {
            const int end = head.indexOf('\n', at + 1);
            const int length = head.mid(at + 16, end < 0 ? -1 : end - at - 16).trimmed().toInt();
            if (received.size() >= headEnd + 4 + length)
                ended = true;
        }
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { ended = true; });
    // A close by the server is left to the disconnected handler; other errors, such as a refused
    // connection, end the wait here.
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            ended = true;
    });
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    SpinUntil([&] { return ended; }, limit);
    received += socket.readAll();

    HttpReply reply;
    const int headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return reply;
    const QList<QByteArray> lines = received.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    reply.status = statusLine.value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            reply.headers[line.left(colon).toLower().toStdString()] = line.mid(colon + 1).trimmed().toStdString();
    }
    reply.body = received.mid(headEnd + 4);
    return reply;
}

HttpReply Request(quint16 port, const std::string& method, const std::string& path, const std::string& extra,
                  const QByteArray& body)
{
    std::string head = method + " " + path + " HTTP/1.1\r\n";
    if (extra.find("Host:") == std::string::npos)
        head += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    head += extra;
    // A POST without a body still announces a length of 0.
    if (!body.isEmpty() || method == "POST")
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "\r\n";
    return RawExchange(port, QByteArray::fromStdString(head) + body);
}

WsClient::WsClient(const QUrl& url, const std::map<QString, QString>& headers, const QString& origin)
    : m_pSocket(std::make_unique<QWebSocket>(origin))
{
    QObject::connect(m_pSocket.get(), &QWebSocket::textMessageReceived, [this](const QString& t) { texts << t; });
    QObject::connect(m_pSocket.get(), &QWebSocket::binaryMessageReceived, [this](const QByteArray& b) { binaries << b; });
    QObject::connect(m_pSocket.get(), &QWebSocket::disconnected, [this] { closed = true; });
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    m_pSocket->open(request);
}

WsClient::~WsClient()
{
    // The handlers capture this, so they are cut off before abort(), which could otherwise call
    // them during destruction.
    m_pSocket->disconnect();
    m_pSocket->abort();
}

bool WsClient::Connected() const
{
    return m_pSocket->state() == QAbstractSocket::ConnectedState;
}

bool WsClient::WaitConnected(std::chrono::milliseconds limit)
{
    // Waiting for closed as well lets a refused handshake return at once instead of using up the
    // limit.
    return SpinUntil([this] { return Connected() || closed; }, limit) && Connected();
}

bool WsClient::WaitClosed(std::chrono::milliseconds limit)
{
    return SpinUntil([this] { return closed; }, limit);
}

} // namespace overlaytest
