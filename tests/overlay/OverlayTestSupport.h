// Real loopback clients for the overlay server, driven by the test's own event loop: raw HTTP
// exchanges (any bytes, any headers) and WebSocket clients. Every wait has a deadline.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QWebSocket;

namespace overlaytest {

// A QCoreApplication for the process, made once.
void EnsureApplication();

// Runs the event loop until done() holds or the limit passes; returns done()'s last answer.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

struct HttpReply {
    int status = 0; // 0: no answer (connection refused, closed early, or timed out)
    std::map<std::string, std::string> headers; // lower-case names
    QByteArray body;
};

// Sends raw bytes to 127.0.0.1:port and reads until the server closes the connection.
HttpReply RawExchange(quint16 port, const QByteArray& request, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A request with the headers a plain client sends (Host 127.0.0.1:port), plus extra header lines
// ("Name: value\r\n" each) and a body.
HttpReply Request(quint16 port, const std::string& method, const std::string& path, const std::string& extra = "",
                  const QByteArray& body = QByteArray());

// A WebSocket client that records what it receives.
class WsClient {
public:
    // headers: extra request headers, e.g. {"Authorization", "Bearer x"}; origin: sent as Origin
    // when not empty.
    WsClient(const QUrl& url, const std::map<QString, QString>& headers = {}, const QString& origin = QString());
    ~WsClient();
    bool WaitConnected(std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool WaitClosed(std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool Connected() const;
    QWebSocket& Socket() { return *m_pSocket; }

    QList<QString> texts;
    QList<QByteArray> binaries;
    bool closed = false;

private:
    std::unique_ptr<QWebSocket> m_pSocket;
};

} // namespace overlaytest
