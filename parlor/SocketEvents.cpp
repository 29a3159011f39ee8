#include "SocketEvents.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

namespace {

struct Selection {
    QPointer<QSocketNotifier> notifier;      // readable (or acceptable)
    QPointer<QSocketNotifier> writeNotifier; // made on the first write request
    HWND hwnd = nullptr;
    UINT message = 0;
    bool listening = false;
    bool closing = false;                    // its FD_CLOSE is queued: nothing else is reported
    bool backOff = false;                    // accepting failed for want of resources: wait a while
};

// How long a listening socket rests after an accept that failed for want of resources, so that
// connections waiting in its queue do not keep the UI thread busy.
constexpr int ACCEPT_BACKOFF_MS = 250;

// One descriptor held in reserve: when the process has no descriptor left for a new connection,
// the reserve is let go for a moment so that the connection can be accepted and closed at once
// instead of staying in the queue, where it would make the listening socket ready forever.
int g_reserveFd = -1;

void HoldReserve()
{
    if (g_reserveFd < 0)
        g_reserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Keyed by descriptor: descriptors are unique in the process while open, and CloseSocket removes
// the entry before the descriptor can be reused.
std::map<SOCKET, Selection>& Selections()
{
    static std::map<SOCKET, Selection> selections;
    return selections;
}

// The socket's selection if watch still belongs to it: an event queued before the socket was
// closed, or closed and its descriptor selected anew, finds nothing.
Selection* Current(SOCKET socket, const QPointer<QSocketNotifier>& watch)
{
    auto it = Selections().find(socket);
    if (!watch || it == Selections().end())
        return nullptr;
    Selection& selection = it->second;
    return (selection.notifier == watch || selection.writeNotifier == watch) ? &selection : nullptr;
}

void Report(const Selection& selection, SOCKET socket, WORD event)
{
    SendMessage(selection.hwnd, selection.message, static_cast<WPARAM>(socket), static_cast<LPARAM>(event));
}

void DeliverReadable(SOCKET socket, const QPointer<QSocketNotifier>& watch)
{
    const Selection* selection = Current(socket, watch);
    if (!selection || selection->closing)
        return;
    WORD event = FD_ACCEPT;
    if (!selection->listening) {
        // Only the end of the stream or an error is a close. The count of waiting bytes is no
        // guide: it stops at an urgent mark, so it reads 0 while ordinary text waits behind one.
        char byte = 0;
        const ssize_t peeked = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked > 0)
            event = FD_READ;
        else if (peeked == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            event = FD_CLOSE;
        else
            event = 0; // nothing to read after all
    }
    if (event)
        Report(*selection, socket, event);
    // The handler may have closed the socket or asked for its close.
    Selection* const after = Current(socket, watch);
    if (event == FD_CLOSE || !after || after->closing)
        return;
    if (after->backOff) {
        after->backOff = false;
        QTimer::singleShot(ACCEPT_BACKOFF_MS, watch.data(), [watch] { watch->setEnabled(true); });
        return;
    }
    watch->setEnabled(true);
}

void DeliverWritable(SOCKET socket, const QPointer<QSocketNotifier>& watch)
{
    const Selection* selection = Current(socket, watch);
    if (selection && !selection->closing)
        Report(*selection, socket, FD_WRITE);
}

void DeliverClose(SOCKET socket, const QPointer<QSocketNotifier>& watch)
{
    if (const Selection* selection = Current(socket, watch))
        Report(*selection, socket, FD_CLOSE);
}

// Level-triggered readiness would repeat until the event is handled: the notifier is held until
// its handler has run, so that each readiness gives one event.
QSocketNotifier* Watch(SOCKET socket, HWND hwnd, QSocketNotifier::Type type,
                       void (*deliver)(SOCKET, const QPointer<QSocketNotifier>&))
{
    auto* notifier = new QSocketNotifier(socket, type, hwnd);
    QPointer<QSocketNotifier> watch(notifier);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [socket, hwnd, watch, deliver] {
        watch->setEnabled(false);
        QMetaObject::invokeMethod(hwnd, [socket, watch, deliver] { deliver(socket, watch); }, Qt::QueuedConnection);
    });
    return notifier;
}

// Called when accepting failed for want of resources: the waiting connection is closed through the
// reserve descriptor; when even that fails, the listening socket rests before it is watched again.
void RefuseWaitingConnection(SOCKET listenSocket)
{
    bool refused = false;
    if (g_reserveFd >= 0) {
        close(g_reserveFd);
        g_reserveFd = -1;
        const int waiting = accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (waiting >= 0) {
            close(waiting);
            refused = true;
        }
        HoldReserve();
    }
    auto it = Selections().find(listenSocket);
    if (!refused && it != Selections().end())
        it->second.backOff = true;
}

} // namespace

BOOL AsyncSelect(SOCKET socket, HWND hwnd, UINT message)
{
    const int flags = fcntl(socket, F_GETFL);
    if (flags == -1 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) == -1)
        return FALSE;
    int accepting = 0;
    socklen_t length = sizeof accepting;
    const bool listening = getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 && accepting;

    Selection& selection = Selections()[socket];
    delete selection.notifier.data();
    delete selection.writeNotifier.data();
    selection = Selection{};
    selection.hwnd = hwnd;
    selection.message = message;
    selection.listening = listening;
    selection.notifier = Watch(socket, hwnd, QSocketNotifier::Read, DeliverReadable);
    if (listening)
        HoldReserve();
    return TRUE;
}

SOCKET AcceptSocket(SOCKET listenSocket, sockaddr_in* peer)
{
    socklen_t length = sizeof *peer;
    const SOCKET socket =
        accept4(listenSocket, reinterpret_cast<sockaddr*>(peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket == INVALID_SOCKET) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            RefuseWaitingConnection(listenSocket);
        return INVALID_SOCKET;
    }
    // Chat texts are small and must go out at once: Nagle's algorithm would hold each one behind
    // the peer's delayed acknowledgement of the one before (up to 40 ms here).
    const int noDelay = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    auto it = Selections().find(listenSocket);
    if (it != Selections().end() && it->second.notifier)
        AsyncSelect(socket, it->second.hwnd, it->second.message);
    return socket;
}

void RequestWriteEvent(SOCKET socket)
{
    auto it = Selections().find(socket);
    if (it == Selections().end() || it->second.closing)
        return;
    Selection& selection = it->second;
    if (!selection.writeNotifier)
        selection.writeNotifier = Watch(socket, selection.hwnd, QSocketNotifier::Write, DeliverWritable);
    selection.writeNotifier->setEnabled(true);
}

void RequestCloseEvent(SOCKET socket)
{
    auto it = Selections().find(socket);
    if (it == Selections().end() || it->second.closing || !it->second.notifier)
        return;
    Selection& selection = it->second;
    selection.closing = true;
    selection.notifier->setEnabled(false);
    if (selection.writeNotifier)
        selection.writeNotifier->setEnabled(false);
    QPointer<QSocketNotifier> watch(selection.notifier);
    QMetaObject::invokeMethod(selection.hwnd, [socket, watch] { DeliverClose(socket, watch); }, Qt::QueuedConnection);
}

int WatchedSocketCount() { return static_cast<int>(Selections().size()); }

void CloseSocket(SOCKET socket)
{
    if (socket == INVALID_SOCKET)
        return;
    auto it = Selections().find(socket);
    if (it != Selections().end()) {
        delete it->second.notifier.data();
        delete it->second.writeNotifier.data();
        Selections().erase(it);
    }
    close(socket);
}
