// Socket notifications for instance windows, in the manner of window-message socket selection:
// a selected socket is non-blocking, and its readiness reaches the window as one socket message
// (wParam the socket, lParam the event) at a time, in arrival order, on the UI thread.
// A listening socket reports FD_ACCEPT; a connected one FD_READ while bytes wait and FD_CLOSE
// when a read would return the end of the stream or an error (the peer closed or the connection
// failed). Urgent data is out of band and never reported; the text around it reads as usual.
// After FD_READ or FD_ACCEPT has been handled the socket is watched again; FD_CLOSE comes once.
// FD_WRITE comes once per request, when a socket that could not take all its bytes takes more.
#pragma once

#include "ServerInstance.h"

#include <netinet/in.h>

// Watches socket for hwnd; FALSE when the socket cannot be made non-blocking.
BOOL AsyncSelect(SOCKET socket, HWND hwnd, UINT message);
// Accepts a connection on a listening socket; the new socket inherits the listening socket's
// selection. -1 on failure. When the process has no descriptor for it, the waiting connection is
// closed unanswered (or, failing that, the listening socket rests a moment), so that a full
// descriptor table never keeps the UI thread spinning on a connection it cannot take.
SOCKET AcceptSocket(SOCKET listenSocket, sockaddr_in* peer);
// Stops watching the socket and closes it. Events still queued for it are dropped.
void CloseSocket(SOCKET socket);
// Asks for one FD_WRITE when the socket can take bytes again.
void RequestWriteEvent(SOCKET socket);
// Ends the socket's events with one FD_CLOSE, queued behind what is already waiting, as if the
// peer had closed; events for the socket already queued are dropped. Does nothing for a socket
// that is not watched or whose close is already queued.
void RequestCloseEvent(SOCKET socket);
// Sockets being watched (listening and connected), for accounting.
int WatchedSocketCount();
