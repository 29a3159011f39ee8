// The overlay server: a small HTTP/1.1 server on one TCP port, with WebSockets on the same port.
//
//   GET  /overlay        the browser-source page (OverlayPage.cpp)
//   GET  /frame.png      the current page as a PNG with alpha
//   GET  /overlay/ws     WebSocket: the page, pushed whenever it changes
//   POST /api/lines      script text (UTF-8), one line per line      } Authorization:
//   POST /api/next       ends a key or click wait                    } Bearer TOKEN
//   POST /api/stop       the stop command                            }
//   GET  /api/status     queue, wait, sources, page                  }
//   GET  /api/ws         WebSocket: the same cues as JSON messages, and the status pushed on change
//                        (token in the Authorization header or as ?token=, for browsers)
//
// Every request must name the server in its Host header and, when it carries an Origin, come from
// the server's own pages (OverlayAccess.h). Requests, bodies, WebSocket messages and the number of
// connections are bounded; a request that does not arrive whole in time is answered 408. Each HTTP
// connection serves one request. Everything runs on the thread of the Qt event loop.
#pragma once

#include "HttpRequest.h"
#include "OverlayAccess.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class QTcpServer;
class QWebSocket;
class QWebSocketServer;

// The answer to a cue: an HTTP status and a JSON body ({"error": "..."} when it failed).
struct OverlayAnswer {
    int status = 200;
    QJsonObject body;
};

// What the cues do; the program binds them to its document (DocumentOverlay.h), tests to fakes.
class IOverlayCues {
public:
    virtual ~IOverlayCues() = default;
    virtual OverlayAnswer AddLines(const std::string& utf8) = 0;
    virtual OverlayAnswer Next() = 0;
    virtual OverlayAnswer Stop() = 0;
    virtual QJsonObject Status() const = 0;
};

struct OverlayServerOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;                // 0: any free port (tests)
    std::string token;               // empty: every control request is refused
    std::vector<std::string> hosts;  // further names the Host header may use
    HttpLimits limits;
    int maxConnections = 32;         // HTTP and WebSocket together
    int requestTimeoutMs = 10000;    // for a request to arrive whole
    int statePollMs = 100;           // how often the status is compared while control sockets listen
};

class COverlayServer final : public QObject {
public:
    COverlayServer(IOverlayCues& cues, OverlayServerOptions options);
    ~COverlayServer() override;

    // Starts listening; false with the reason in error when the port cannot be had.
    bool Listen(std::string& error);
    quint16 Port() const;

    // A new page (PNG bytes): kept for /frame.png and sent to every page socket.
    void SetPage(QByteArray png, QSize size);
    int PageSequence() const { return m_nPage; }
    // Connections open now (HTTP and WebSocket).
    int ConnectionCount() const
    {
        return m_nHttp + static_cast<int>(m_upgrading.size() + m_pageSockets.size() + m_controlSockets.size());
    }

private:
    void OnNewConnection();
    void OnReadable(QTcpSocket* socket);
    void Serve(QTcpSocket* socket, const HttpRequest& request, std::size_t consumed);
    void Upgrade(QTcpSocket* socket, const HttpRequest& request, bool control);
    void OnWebSocket();
    void OnControlMessage(QWebSocket* socket, const QString& message);
    void SendPage(QWebSocket* socket);
    void PushState();
    bool Authorized(const HttpRequest& request) const;
    // Writes a whole response and closes the connection once it is sent.
    void Respond(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body,
                 const QByteArray& extraHeaders = QByteArray(), bool headOnly = false);
    void RespondJson(QTcpSocket* socket, int status, const QJsonObject& body, const QByteArray& extraHeaders = {});
    void RespondError(QTcpSocket* socket, int status, const std::string& error, const QByteArray& extraHeaders = {});

    IOverlayCues& m_cues;
    OverlayServerOptions m_options;
    std::unique_ptr<COverlayAccess> m_pAccess;
    std::unique_ptr<QTcpServer> m_pServer;
    std::unique_ptr<QWebSocketServer> m_pWebSockets;
    int m_nHttp = 0; // connections still speaking HTTP
    QByteArray m_png;
    QSize m_pageSize;
    int m_nPage = 0;
    std::vector<QPointer<QTcpSocket>> m_upgrading; // handed to the WebSocket server, not yet back
    std::vector<QWebSocket*> m_pageSockets;
    std::vector<QWebSocket*> m_controlSockets;
    QTimer m_stateTimer;
    QJsonObject m_lastState;
};
