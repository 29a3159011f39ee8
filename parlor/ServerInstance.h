// The chat server's socket side: one ServerInstance per owner window, held by a hidden instance
// window whose window procedure (ServerWndProc) does all the work on the host's UI thread. The
// room (Room.h) holds the chat; the connections here carry its bytes. The exports in
// ParlorExports.h are the only way in.
#pragma once

#include "Room.h"
#include "WinTypes.h"
#include "WindowMessage.h"

#include <string>

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;

constexpr int HOST_ADDRESS_SIZE = 260;
constexpr int RECV_BUFFER_SIZE = 1024;
// Limits on what one client can make the plugin hold; a client that passes either leaves through
// the normal close steps, so no peer can take memory without bound and no well-behaved one loses
// a line. Both are settings of section Parlor (README.md); these are their defaults and bounds.
// Text without a CR (MaxLineBytes): a chat line is far shorter, so a longer one is a peer that
// never ends its line; the pending text then holds at most this plus one arrival
// (RECV_BUFFER_SIZE bytes).
constexpr int MAX_PENDING_TEXT = 64 * 1024;
constexpr int MIN_PENDING_TEXT = 1024;
constexpr int MAX_PENDING_TEXT_SETTING = 64 * 1024 * 1024;
// Bytes waiting for a client whose socket takes no more (MaxQueuedBytes), beyond what the system
// buffers for it (a few megabytes on loopback): a reader that falls this far behind is not reading.
// At least four held chunks (HELD_OUTPUT_FLUSH), so that holding never drops a reader.
constexpr int MAX_QUEUED_OUTPUT = 1024 * 1024;
constexpr int MIN_QUEUED_OUTPUT = 64 * 1024;
constexpr int MAX_QUEUED_OUTPUT_SETTING = 256 * 1024 * 1024;
// Held texts go out before they reach this many bytes, so that holding never nears the limit.
constexpr int HELD_OUTPUT_FLUSH = 16 * 1024;
constexpr int DEFAULT_PORT = 23;

// Messages of the instance window. WM_CHAT_SOCKET carries the socket in wParam and the event in
// the low word of lParam.
constexpr UINT WM_CHAT_SOCKET = WM_APP + 3;
constexpr UINT WM_CHAT_INPUT = WM_APP + 5;
constexpr WORD FD_READ = 0x01;
constexpr WORD FD_WRITE = 0x02;
constexpr WORD FD_ACCEPT = 0x08;
constexpr WORD FD_CLOSE = 0x20;

constexpr UINT MB_ICONERROR = MB_ICONHAND;

// Name of the owner window's property that points at its instance window.
extern const char* const g_szParlorProp;
// Window name, and the caption of every box the plugin shows.
extern const char* const g_szParlorTitle;

// The socket under one seat of the room.
struct Connection {
    SOCKET clientSocket = INVALID_SOCKET; // -1: the seat is free
    std::string output;                   // bytes the socket could not take yet, sent before anything newer
    bool holdOutput = false;              // texts gather in output until the input being processed is done
    int outputLimit = MAX_QUEUED_OUTPUT;  // most bytes output may hold (the instance's maxQueuedBytes)
};

struct ServerInstance;

// The room's edge on sockets: bytes go into the connection's output, a leave is the socket's
// close event, the address is the socket's peer.
class CSocketEdge final : public CRoomEdge {
public:
    explicit CSocketEdge(ServerInstance& instance) : m_instance(instance) {}
    void Send(int index, const std::string& bytes) override;
    void RequestLeave(int index) override;
    std::string PeerAddress(int index) override;

private:
    ServerInstance& m_instance;
};

struct ServerInstance {
    ServerInstance() = default;
    ServerInstance(const ServerInstance&) = delete;
    ServerInstance& operator=(const ServerInstance&) = delete;

    HWND hwndOwner = nullptr;
    SOCKET listenSocket = INVALID_SOCKET; // -1 while not serving
    Connection clients[MAX_CLIENTS];
    char hostAddress[HOST_ADDRESS_SIZE] = {};
    int port = DEFAULT_PORT;
    UINT socketMessage = WM_CHAT_SOCKET;
    std::string listenAddress; // [Parlor] Address: dotted IPv4 to listen on, empty for every address
    BOOL greetingUtf8 = FALSE; // [Parlor] GreetingUtf8: a new client is greeted in UTF-8
    int maxLineBytes = MAX_PENDING_TEXT;    // text without a CR a client may send before it is dropped
    int maxQueuedBytes = MAX_QUEUED_OUTPUT; // output that may wait for one client before it is dropped
    CSocketEdge edge{*this};
    CChatRoom room{edge};
};

inline BOOL IsServing(const ServerInstance* instance) { return instance && instance->listenSocket != INVALID_SOCKET; }

// Instance windows and their blocks.
void ResetClient(ServerInstance* instance, int index);
HWND CreateInstanceWindow(HWND hwndOwner);
void DestroyInstanceWindow(HWND hwnd);
// A window the owner still holds as a live instance window.
BOOL IsInstanceWindow(HWND hwndOwner, HWND hwnd);
ServerInstance* GetInstanceBlock(HWND hwnd);
// The instance window of the owner (null when it has none) and its block.
HWND FindInstance(HWND hwndOwner, ServerInstance** instance);
LRESULT ServerWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Connections.
// Reads MaxLineBytes and MaxQueuedBytes of section Parlor from the settings file; a missing or
// non-positive value gives the default, others are kept within the bounds above.
void ReadClientLimits(ServerInstance* instance, const std::string& file);
// Asks for the port in a dialog owned by owner; IDOK when it was confirmed, with *port set.
using PortDialogRunner = int (*)(HWND owner, int* port);
// The module and the tests install the port dialog; without one, every start is cancelled.
void SetPortDialogRunner(PortDialogRunner runner);
BOOL StartServer(HWND hwnd, ServerInstance* instance);
void StopServer(ServerInstance* instance);
// Ends every connection without a word to anyone (the instance goes away while serving).
void AbandonServer(ServerInstance* instance);
// A socket message: event is FD_ACCEPT, FD_READ, FD_WRITE or FD_CLOSE.
void OnChatSocket(HWND hwnd, ServerInstance* instance, SOCKET socket, WORD event);
void ProcessInput(ServerInstance* instance, int index);
// Why the failing step with errno error could not start the server, in the words of the start
// failure box, for the causes a user can act on; empty otherwise.
std::string BindFailureCause(const ServerInstance* instance, const char* step, int error);

// One send of a text with plain line ends on a socket that has no seat (a refused connection);
// what it does not take is lost.
BOOL SendText(SOCKET socket, const char* text);
// Bytes to a client, in order after everything sent to it before; FALSE once the client is leaving.
BOOL SendBytes(ServerInstance* instance, int index, const std::string& bytes);
// Sends what waits in the client's output queue (its socket reported FD_WRITE).
void FlushOutput(ServerInstance* instance, int index);
// Every I/O failure of a client and every limit it passes ends here: it leaves by its close event.
void DropClient(ServerInstance* instance, int index);
