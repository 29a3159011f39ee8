#include "SocketEvents.h"

#include <QPointer>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

namespace {

struct Selection {
    QPointer<QSocketNotifier> notifier;
    HWND hwnd = nullptr;
    UINT message = 0;
    bool listening = false;
};

// Keyed by descriptor: descriptors are unique in the process while open, and CloseSocket removes
// the entry before the descriptor can be reused.
std::map<SOCKET, Selection>& Selections()
{
    static std::map<SOCKET, Selection> selections;
    return selections;
}

void Deliver(SOCKET socket, const QPointer<QSocketNotifier>& watch)
{
    auto it = Selections().find(socket);
    // The socket was closed, or closed and its descriptor selected anew, after the event queued.
    if (!watch || it == Selections().end() || it->second.notifier != watch)
        return;
    const Selection selection = it->second;
    WORD event = FD_ACCEPT;
    if (!selection.listening) {
        int waiting = 0;
        event = (ioctl(socket, FIONREAD, &waiting) == 0 && waiting > 0) ? FD_READ : FD_CLOSE;
    }
    SendMessage(selection.hwnd, selection.message, static_cast<WPARAM>(socket), static_cast<LPARAM>(event));
    if (event != FD_CLOSE && watch)
        watch->setEnabled(true);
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
    auto* notifier = new QSocketNotifier(socket, QSocketNotifier::Read, hwnd);
    selection.notifier = notifier;
    selection.hwnd = hwnd;
    selection.message = message;
    selection.listening = listening;

    QPointer<QSocketNotifier> watch(notifier);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [socket, hwnd, watch] {
        // Level-triggered readiness would repeat until the event is handled: hold the socket
        // until its handler has run, so that each readiness gives one event.
        watch->setEnabled(false);
        QMetaObject::invokeMethod(hwnd, [socket, watch] { Deliver(socket, watch); }, Qt::QueuedConnection);
    });
    return TRUE;
}

SOCKET AcceptSocket(SOCKET listenSocket, sockaddr_in* peer)
{
    socklen_t length = sizeof *peer;
    const SOCKET socket =
        accept4(listenSocket, reinterpret_cast<sockaddr*>(peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket == INVALID_SOCKET)
        return INVALID_SOCKET;
    auto it = Selections().find(listenSocket);
    if (it != Selections().end() && it->second.notifier)
        AsyncSelect(socket, it->second.hwnd, it->second.message);
    return socket;
}

void CloseSocket(SOCKET socket)
{
    if (socket == INVALID_SOCKET)
        return;
    auto it = Selections().find(socket);
    if (it != Selections().end()) {
        delete it->second.notifier.data();
        Selections().erase(it);
    }
    close(socket);
}
