// The socket edge of the room: the listening socket, admission of clients, reception into the
// room, each client's output queue, and the close that ends every way of leaving.
//
// A client whose text without a CR passes maxLineBytes, or for which more than maxQueuedBytes
// wait, or whose socket fails, leaves by its close event like any other. Every client that was
// announced is announced leaving exactly once, by its close event, whatever way it goes.
#include "ServerInstance.h"

#include "MessageBox.h"
#include "ParlorStrings.h"
#include "SocketEvents.h"

#include <QPointer>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int STRING_TABLE_FULL = 16;
constexpr int STRING_START_FAILED = 20;
constexpr int STRING_PORT_PRIVILEGED = 111;
constexpr int STRING_PORT_IN_USE = 112;
constexpr int STRING_ADDRESS_NOT_HERE = 113;
constexpr int STRING_ADDRESS_UNREADABLE = 114;

PortDialogRunner g_portDialog = nullptr;

std::string AddressText(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

int FindSlot(const ServerInstance* instance, SOCKET socket)
{
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        if (instance->clients[i].clientSocket == socket)
            return i;
    }
    return -1;
}

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

// One send that never waits and never raises SIGPIPE in the host; -1 only for a real failure.
ssize_t SendNow(SOCKET socket, const char* bytes, std::size_t size)
{
    const ssize_t result = send(socket, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (result < 0 && WouldBlock())
        return 0;
    return result;
}

void OnAccept(ServerInstance* instance, SOCKET socket)
{
    sockaddr_in peer{};
    const SOCKET client = socket == instance->listenSocket ? AcceptSocket(socket, &peer) : INVALID_SOCKET;
    if (client != INVALID_SOCKET) {
        const int index = instance->room.FreeSeat();
        if (index < 0) {
            SendText(client, FormatParlorString(STRING_TABLE_FULL, MAX_CLIENTS).c_str());
            CloseSocket(client);
        } else {
            ResetClient(instance, index);
            Connection& connection = instance->clients[index];
            connection.clientSocket = client;
            connection.outputLimit = instance->maxQueuedBytes;
            instance->room.Join(index, AddressText(peer),
                                instance->greetingUtf8 ? textenc::Encoding::Utf8 : textenc::Encoding::CodePage932);
        }
    }
    PostMessage(instance->hwndOwner, WM_CHAT_CLIENTS, 0, 0);
}

void OnRead(HWND hwnd, ServerInstance* instance, SOCKET socket)
{
    // No count of waiting bytes is asked first: it stops at an urgent mark, and text behind the
    // mark would never be read. The receive skips the urgent byte and says when nothing waits.
    const int index = FindSlot(instance, socket);
    CChatRoom& room = instance->room;
    // A client on its way out is not read any more.
    if (index >= 0 && room.At(index).leaving)
        return;
    char buffer[RECV_BUFFER_SIZE];
    const ssize_t received = recv(socket, buffer, sizeof buffer - 1, MSG_DONTWAIT);
    const bool ended = received == 0 || (received < 0 && !WouldBlock());
    if (ended && index >= 0)
        RequestCloseEvent(socket);
    // An error appends nothing.
    if (received <= 0 || index < 0)
        return;
    const auto pendingLength = [&] { return room.At(index).pending.size(); };
    const auto overLimit = [&] { return pendingLength() > static_cast<std::size_t>(instance->maxLineBytes); };
    if (overLimit()) {
        // Lines may be complete in it, waiting for their WM_CHAT_INPUT: they go on first.
        ProcessInput(instance, index);
        if (!IsServing(instance) || instance->clients[index].clientSocket != socket || room.At(index).leaving)
            return;
    }
    if (overLimit()) {
        DropClient(instance, index);
        return;
    }
    room.Receive(index, buffer, static_cast<std::size_t>(received));
    PostMessage(hwnd, WM_CHAT_INPUT, static_cast<WPARAM>(index), static_cast<LPARAM>(socket));
}

void OnClose(ServerInstance* instance, SOCKET socket)
{
    int index = FindSlot(instance, socket);
    // Lines it finished before it went are still its lines, even when their WM_CHAT_INPUT has
    // not come yet; a client dropped for a limit or a failure is not heard any more.
    if (index >= 0 && !instance->room.At(index).leaving) {
        ProcessInput(instance, index);
        if (!IsServing(instance))
            return;
        index = FindSlot(instance, socket);
    }
    if (index >= 0) {
        instance->room.Leave(index);
        ResetClient(instance, index);
    }
    PostMessage(instance->hwndOwner, WM_CHAT_CLIENTS, 0, 0);
}

// Texts made while one client's input is processed go out together when it is done: one send
// per client for a chunk of many lines, not one per line and client. Nothing waits longer than
// the processing itself.
class CHeldOutput {
public:
    explicit CHeldOutput(ServerInstance* instance) : m_instance(instance)
    {
        for (Connection& connection : m_instance->clients)
            connection.holdOutput = true;
    }
    ~CHeldOutput()
    {
        for (int i = 0; i < MAX_CLIENTS; ++i) {
            m_instance->clients[i].holdOutput = false;
            FlushOutput(m_instance, i);
        }
    }
    CHeldOutput(const CHeldOutput&) = delete;
    CHeldOutput& operator=(const CHeldOutput&) = delete;

private:
    ServerInstance* m_instance;
};

// Appends to the output queue, growing it at most to the client's limit.
void Queue(Connection& connection, const char* bytes, std::size_t size)
{
    std::string& queue = connection.output;
    const std::size_t needed = queue.size() + size;
    if (queue.capacity() < needed) {
        std::string grown;
        grown.reserve(std::min(std::max(needed, 2 * queue.capacity()), static_cast<std::size_t>(connection.outputLimit)));
        grown.append(queue);
        queue.swap(grown);
    }
    queue.append(bytes, size);
}

} // namespace

void SetPortDialogRunner(PortDialogRunner runner) { g_portDialog = runner; }

void CSocketEdge::Send(int index, const std::string& bytes) { SendBytes(&m_instance, index, bytes); }

void CSocketEdge::RequestLeave(int index) { RequestCloseEvent(m_instance.clients[index].clientSocket); }

std::string CSocketEdge::PeerAddress(int index)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(m_instance.clients[index].clientSocket, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return std::string();
    return AddressText(peer);
}

std::string BindFailureCause(const ServerInstance* instance, const char* step, int error)
{
    if (std::strcmp(step, "bind") != 0)
        return std::string();
    const int port = instance->port & 0xFFFF;
    const char* address = instance->listenAddress.c_str();
    switch (error) {
    case EACCES:
        // Ports below 1024 need privileges on this system; 23 becomes 2323.
        if (port > 0 && port < 1024)
            return FormatParlorString(STRING_PORT_PRIVILEGED, port, port + 2300);
        return std::string();
    case EADDRINUSE:
        return FormatParlorString(STRING_PORT_IN_USE, port);
    case EADDRNOTAVAIL:
        return FormatParlorString(STRING_ADDRESS_NOT_HERE, address);
    case EINVAL: {
        in_addr parsed{};
        if (*address && inet_pton(AF_INET, address, &parsed) != 1)
            return FormatParlorString(STRING_ADDRESS_UNREADABLE, address);
        return std::string();
    }
    default:
        return std::string();
    }
}

BOOL StartServer(HWND hwnd, ServerInstance* instance)
{
    // The dialog runs the host's event loop, and the host may end the instance from there (a
    // signal closes the program from inside a modal window): the instance window going is the sign.
    const QPointer<QObject> window(hwnd);
    int port = instance->port;
    if (!g_portDialog || g_portDialog(instance->hwndOwner, &port) != IDOK || !window)
        return FALSE;
    instance->port = port;

    const char* step = nullptr;
    int error = 0;
    const char* listenAddress = instance->listenAddress.c_str();
    instance->listenSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (instance->listenSocket == INVALID_SOCKET) {
        step = "socket";
        error = errno;
    } else {
        // A restarted server must not wait for the old connections' TIME_WAIT to pass.
        const int reuse = 1;
        setsockopt(instance->listenSocket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(instance->port & 0xFFFF));
        if (*listenAddress && inet_pton(AF_INET, listenAddress, &address.sin_addr) != 1) {
            step = "bind";
            error = EINVAL;
        } else if (bind(instance->listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            step = "bind";
            error = errno;
        } else if (listen(instance->listenSocket, 5) != 0) {
            step = "listen";
            error = errno;
        } else if (!AsyncSelect(instance->listenSocket, hwnd, instance->socketMessage)) {
            step = "WSAAsyncSelect";
            error = errno;
        }
        if (step) {
            CloseSocket(instance->listenSocket);
            instance->listenSocket = INVALID_SOCKET;
        }
    }

    if (!IsServing(instance)) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "\n(%s:%08lx)", step, static_cast<unsigned long>(error));
        std::string cause = BindFailureCause(instance, step, error);
        if (!cause.empty())
            cause = "\n" + cause;
        instance->room.paragraphOpen = FALSE;
        // Last: the instance may be gone when the box returns, for the same reason as above.
        ShowMessageBox(LoadParlorString(STRING_START_FAILED) + cause + detail, g_szParlorTitle, MB_ICONERROR);
        return FALSE;
    }
    if (*listenAddress) {
        // The caption names the address clients reach.
        std::snprintf(instance->hostAddress, sizeof instance->hostAddress, "%s", listenAddress);
    }
    instance->room.Open();
    return TRUE;
}

void StopServer(ServerInstance* instance)
{
    instance->room.Stop();
    AbandonServer(instance);
}

void AbandonServer(ServerInstance* instance)
{
    instance->room.Clear();
    for (int i = 0; i < MAX_CLIENTS; ++i)
        ResetClient(instance, i);
    CloseSocket(instance->listenSocket);
    instance->listenSocket = INVALID_SOCKET;
}

void OnChatSocket(HWND hwnd, ServerInstance* instance, SOCKET socket, WORD event)
{
    switch (event) {
    case FD_ACCEPT:
        OnAccept(instance, socket);
        break;
    case FD_READ:
        OnRead(hwnd, instance, socket);
        break;
    case FD_WRITE: {
        const int index = FindSlot(instance, socket);
        if (index >= 0)
            FlushOutput(instance, index);
        break;
    }
    case FD_CLOSE:
        OnClose(instance, socket);
        break;
    default:
        break;
    }
}

void ProcessInput(ServerInstance* instance, int index)
{
    const SOCKET socket = instance->clients[index].clientSocket;
    if (socket == INVALID_SOCKET || instance->room.At(index).leaving)
        return;
    {
        const CHeldOutput held(instance);
        instance->room.ProcessInput(index);
    }
    // A line this long will not end: the client is not chatting.
    if (instance->clients[index].clientSocket == socket &&
        instance->room.At(index).pending.size() > static_cast<std::size_t>(instance->maxLineBytes))
        DropClient(instance, index);
}

BOOL SendText(SOCKET socket, const char* text)
{
    if (socket == INVALID_SOCKET)
        return FALSE;
    const std::string converted = ConvertLineEnds(text, NewlineMark::Off);
    return SendNow(socket, converted.data(), converted.size()) != -1;
}

// A socket that takes only part of a text leaves the rest in the client's output queue, and
// everything newer queues behind it until FD_WRITE lets the queue out: the client gets every
// byte in order, and the host's thread never waits for a slow reader. While output is held the
// texts only gather in the queue.
BOOL SendBytes(ServerInstance* instance, int index, const std::string& bytes)
{
    Connection& connection = instance->clients[index];
    if (connection.clientSocket == INVALID_SOCKET || instance->room.At(index).leaving)
        return FALSE;
    const std::size_t size = bytes.size();
    if (connection.holdOutput && !connection.output.empty() &&
        size > static_cast<std::size_t>(HELD_OUTPUT_FLUSH) - connection.output.size()) {
        FlushOutput(instance, index);
        if (instance->room.At(index).leaving)
            return FALSE;
    }
    std::size_t sent = 0;
    if (connection.output.empty() && !connection.holdOutput) {
        const ssize_t result = SendNow(connection.clientSocket, bytes.data(), size);
        if (result < 0) {
            DropClient(instance, index);
            return FALSE;
        }
        sent = static_cast<std::size_t>(result);
        if (sent == size)
            return TRUE;
        RequestWriteEvent(connection.clientSocket);
    }
    // The length is checked before anything is copied.
    const std::size_t rest = size - sent;
    if (rest > static_cast<std::size_t>(connection.outputLimit) - connection.output.size()) {
        DropClient(instance, index);
        return FALSE;
    }
    Queue(connection, bytes.data() + sent, rest);
    return TRUE;
}

void FlushOutput(ServerInstance* instance, int index)
{
    Connection& connection = instance->clients[index];
    if (connection.clientSocket == INVALID_SOCKET || instance->room.At(index).leaving || connection.output.empty())
        return;
    const ssize_t result = SendNow(connection.clientSocket, connection.output.data(), connection.output.size());
    if (result < 0) {
        DropClient(instance, index);
        return;
    }
    connection.output.erase(0, static_cast<std::size_t>(result));
    if (!connection.output.empty())
        RequestWriteEvent(connection.clientSocket);
}

void DropClient(ServerInstance* instance, int index)
{
    Connection& connection = instance->clients[index];
    if (connection.clientSocket == INVALID_SOCKET || instance->room.At(index).leaving)
        return;
    instance->room.Silence(index);
    // What waited for it will never go out.
    std::string().swap(connection.output);
    RequestCloseEvent(connection.clientSocket);
}
