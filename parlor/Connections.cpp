// The network side: the listening socket, admission of clients, reception into each client's
// pending text, telnet option refusal and cutting the text into lines.
//
// Wire: clients send code page 932 or UTF-8 text (LineFromClient tells them apart, line by line,
// and a client that sent UTF-8 is answered in it); a line ends at CR, LF is ignored; a line that begins
// with '/' is a command. A telnet option request (IAC WILL/WONT/DO/DONT option) at the front of
// the pending text is refused and removed; the server never offers options of its own.
//
// A client whose text without a CR passes maxLineBytes, or for which more than maxQueuedBytes
// wait, or whose socket fails, leaves by its close event like any other. Every client that was
// announced is announced leaving exactly once, by its close event, whatever way it goes.
#include "ServerInstance.h"

#include "MessageBox.h"
#include "ParlorStrings.h"
#include "SocketEvents.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr unsigned char TELNET_IAC = 255;
constexpr unsigned char TELNET_WILL = 251;
constexpr unsigned char TELNET_WONT = 252;
constexpr unsigned char TELNET_DO = 253;
constexpr unsigned char TELNET_DONT = 254;

constexpr int STRING_TABLE_FULL = 16;
constexpr int STRING_SERVER_STOPPED = 17;
constexpr int STRING_CLIENT_LEFT = 18;
constexpr int STRING_CLIENT_JOINED = 19;
constexpr int STRING_START_FAILED = 20;
constexpr int STRING_WELCOME = 21;
constexpr int STRING_PORT_PRIVILEGED = 111;
constexpr int STRING_PORT_IN_USE = 112;
constexpr int STRING_ADDRESS_NOT_HERE = 113;
constexpr int STRING_ADDRESS_UNREADABLE = 114;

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

void OnAccept(ServerInstance* instance, SOCKET socket)
{
    sockaddr_in peer{};
    const SOCKET client = socket == instance->listenSocket ? AcceptSocket(socket, &peer) : INVALID_SOCKET;
    if (client != INVALID_SOCKET) {
        const int index = FindSlot(instance, INVALID_SOCKET);
        if (index < 0) {
            SendText(client, FormatParlorString(STRING_TABLE_FULL, MAX_CLIENTS).c_str(), FALSE);
            CloseSocket(client);
        } else {
            ClientSlot& slot = instance->clients[index];
            ResetClient(slot);
            slot.clientSocket = client;
            slot.utf8 = instance->greetingUtf8;
            slot.outputLimit = instance->maxQueuedBytes;
            // Kept for the leave notice: a reset connection has no peer address any more.
            std::snprintf(slot.peerAddress, sizeof slot.peerAddress, "%s", AddressText(peer).c_str());
            BroadcastSystemMessage(instance, FormatParlorString(STRING_CLIENT_JOINED, slot.peerAddress).c_str());
            SendSystemMessage(slot, FormatParlorString(STRING_WELCOME, index + 1).c_str());
            ++instance->clientCount;
        }
    }
    PostMessage(instance->hwndOwner, WM_CHAT_CLIENTS, 0, 0);
}

void OnRead(HWND hwnd, ServerInstance* instance, SOCKET socket)
{
    // No count of waiting bytes is asked first: it stops at an urgent mark, and text behind the
    // mark would never be read. The receive skips the urgent byte and says when nothing waits.
    const int index = FindSlot(instance, socket);
    // A client on its way out is not read any more.
    if (index >= 0 && instance->clients[index].leaving)
        return;
    std::memset(instance->recvBuffer, 0, static_cast<std::size_t>(instance->recvBufferSize));
    const ssize_t received =
        recv(socket, instance->recvBuffer, static_cast<std::size_t>(instance->recvBufferSize - 1), MSG_DONTWAIT);
    const bool ended = received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    if (ended && index >= 0)
        RequestCloseEvent(socket);
    // An error appends nothing.
    if (received <= 0 || index < 0)
        return;
    ClientSlot& slot = instance->clients[index];
    if (slot.pendingLength > instance->maxLineBytes) {
        // Lines may be complete in it, waiting for their WM_CHAT_INPUT: they go on first.
        ProcessInput(hwnd, instance, index);
        if (!IsServing(instance) || slot.clientSocket != socket || slot.leaving)
            return;
    }
    if (slot.pendingLength > instance->maxLineBytes) {
        DropClient(slot);
        return;
    }
    const int count = static_cast<int>(received);
    const int needed = slot.pendingLength + count + 1;
    if (slot.pendingCapacity < needed) {
        auto* grown = static_cast<char*>(std::realloc(slot.pendingText, static_cast<std::size_t>(needed)));
        if (!grown) {
            DropClient(slot);
            return;
        }
        std::memset(grown + slot.pendingCapacity, 0, static_cast<std::size_t>(needed - slot.pendingCapacity));
        slot.pendingText = grown;
        slot.pendingCapacity = needed;
    }
    std::memcpy(slot.pendingText + slot.pendingLength, instance->recvBuffer, static_cast<std::size_t>(count));
    slot.pendingLength += count;
    slot.pendingText[slot.pendingLength] = '\0';
    PostMessage(hwnd, WM_CHAT_INPUT, static_cast<WPARAM>(index), static_cast<LPARAM>(socket));
}

void OnWrite(ServerInstance* instance, SOCKET socket)
{
    const int index = FindSlot(instance, socket);
    if (index >= 0)
        FlushOutput(instance->clients[index]);
}

void OnClose(HWND hwnd, ServerInstance* instance, SOCKET socket)
{
    int index = FindSlot(instance, socket);
    // Lines it finished before it went are still its lines, even when their WM_CHAT_INPUT has
    // not come yet; a client dropped for a limit or a failure is not heard any more.
    if (index >= 0 && !instance->clients[index].leaving) {
        ProcessInput(hwnd, instance, index);
        if (!IsServing(instance))
            return;
        index = FindSlot(instance, socket);
    }
    if (index >= 0) {
        ClientSlot& slot = instance->clients[index];
        --instance->clientCount;
        // Every client that was announced is announced leaving, also after a reset, when the
        // connection no longer has a peer to ask for its address.
        const std::string notice = FormatParlorString(STRING_CLIENT_LEFT, slot.peerAddress);
        BroadcastSystemMessage(instance, notice.c_str());
        ResetClient(slot);
    }
    PostMessage(instance->hwndOwner, WM_CHAT_CLIENTS, 0, 0);
}

// Hands one complete line on. The line is copied first: the handlers send to the host, and the
// pending text must not be what they read.
void HandLineOn(HWND hwnd, ServerInstance* instance, int index, const char* text, std::size_t lineLength)
{
    const std::string line = LineFromClient(instance->clients[index], std::string(text, lineLength)); // without the CR
    if (line[0] == '/')
        ExecuteCommand(hwnd, instance, index, line.c_str());
    else if (EffectiveBlankLineMode(instance->clients[index]))
        DeliverPiece(instance, line.c_str());
    else
        DeliverLine(instance, (line + '\r').c_str());
}

// Texts made while one client's input is processed go out together when it is done: one send
// per client for a chunk of many lines, not one per line and client. Nothing waits longer than
// the processing itself.
class CHeldOutput {
public:
    explicit CHeldOutput(ServerInstance* instance) : m_instance(instance)
    {
        for (ClientSlot& slot : m_instance->clients)
            slot.holdOutput = TRUE;
    }
    ~CHeldOutput()
    {
        for (ClientSlot& slot : m_instance->clients) {
            slot.holdOutput = FALSE;
            FlushOutput(slot);
        }
    }
    CHeldOutput(const CHeldOutput&) = delete;
    CHeldOutput& operator=(const CHeldOutput&) = delete;

private:
    ServerInstance* m_instance;
};


} // namespace

std::string BindFailureCause(const ServerInstance* instance, const char* step, int error)
{
    if (std::strcmp(step, "bind") != 0)
        return std::string();
    const int port = instance->port & 0xFFFF;
    switch (error) {
    case EACCES:
        // Ports below 1024 need privileges on this system; 23 becomes 2323.
        if (port > 0 && port < 1024)
            return FormatParlorString(STRING_PORT_PRIVILEGED, port, port + 2300);
        return std::string();
    case EADDRINUSE:
        return FormatParlorString(STRING_PORT_IN_USE, port);
    case EADDRNOTAVAIL:
        return FormatParlorString(STRING_ADDRESS_NOT_HERE, instance->listenAddress);
    case EINVAL: {
        in_addr parsed{};
        if (instance->listenAddress[0] && inet_pton(AF_INET, instance->listenAddress, &parsed) != 1)
            return FormatParlorString(STRING_ADDRESS_UNREADABLE, instance->listenAddress);
        return std::string();
    }
    default:
        return std::string();
    }
}

BOOL StartServer(HWND hwnd, ServerInstance* instance)
{
    if (PortNumberDialog(instance) != IDOK)
        return FALSE;

    const char* step = nullptr;
    int error = 0;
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
        if (instance->listenAddress[0] && inet_pton(AF_INET, instance->listenAddress, &address.sin_addr) != 1) {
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
        ShowMessageBox(LoadParlorString(STRING_START_FAILED) + cause + detail, g_szParlorTitle, MB_ICONERROR);
    } else if (instance->listenAddress[0]) {
        // The caption names the address clients reach.
        std::snprintf(instance->hostAddress, sizeof instance->hostAddress, "%s", instance->listenAddress);
    }
    instance->paragraphOpen = FALSE;
    return IsServing(instance);
}

void StopServer(ServerInstance* instance)
{
    BroadcastSystemMessage(instance, LoadParlorString(STRING_SERVER_STOPPED).c_str());
    for (ClientSlot& slot : instance->clients)
        ResetClient(slot);
    instance->clientCount = 0;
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
    case FD_WRITE:
        OnWrite(instance, socket);
        break;
    case FD_CLOSE:
        OnClose(hwnd, instance, socket);
        break;
    default:
        break;
    }
}

void ProcessInput(HWND hwnd, ServerInstance* instance, int index)
{
    ClientSlot& slot = instance->clients[index];
    const SOCKET socket = slot.clientSocket;
    if (socket == INVALID_SOCKET || !slot.pendingText || slot.leaving)
        return;
    const CHeldOutput held(instance);
    int n = slot.pendingLength;
    for (;;) {
        char* text = slot.pendingText;
        if (static_cast<unsigned char>(text[0]) == TELNET_IAC) {
            if (n < 3)
                break; // an incomplete request waits for the rest
            const auto verb = static_cast<unsigned char>(text[1]);
            unsigned char answer = 0;
            if (verb == TELNET_WILL || verb == TELNET_WONT)
                answer = TELNET_DONT;
            else if (verb == TELNET_DO || verb == TELNET_DONT)
                answer = TELNET_WONT;
            if (answer) {
                const char reply[3] = {static_cast<char>(TELNET_IAC), static_cast<char>(answer), text[2]};
                if (!SendBytes(slot, reply, sizeof reply))
                    return;
            }
            std::memmove(text, text + 3, static_cast<std::size_t>(n - 3) + 1);
            n -= 3;
            if (n < 3)
                break;
            continue;
        }

        // From here the text is a C string: a zero byte ends it.
        for (;;) {
            text = slot.pendingText;
            char* out = text;
            for (const char* in = text; *in; ++in) {
                if (*in != '\n')
                    *out++ = *in;
            }
            *out = '\0';
            const char* cr = std::strchr(text, '\r');
            if (!cr)
                break;
            const auto lineLength = static_cast<std::size_t>(cr - text);
            HandLineOn(hwnd, instance, index, text, lineLength);
            // The handlers reach the host's code; go on only while this client's text is still there.
            if (slot.clientSocket != socket || !slot.pendingText || slot.leaving)
                return;
            text = slot.pendingText;
            std::memmove(text, text + lineLength + 1, std::strlen(text + lineLength + 1) + 1);
        }
        n = static_cast<int>(std::strlen(slot.pendingText));
        break;
    }
    slot.pendingLength = n;
    // A line this long will not end: the client is not chatting.
    if (n > instance->maxLineBytes)
        DropClient(slot);
}
