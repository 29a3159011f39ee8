// The chat server's state and its procedures: one ServerInstance per owner window, held by a
// hidden instance window whose window procedure (ServerWndProc) does all the work on the host's
// UI thread. Plain procedural code; the exports in ParlorExports.h are the only way in.
#pragma once

#include "WinTypes.h"
#include "WindowMessage.h"

#include <cstddef>
#include <string>

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;

constexpr int MAX_CLIENTS = 20;
constexpr int NAME_MAX_BYTES = 20;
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
// Buffer handed to the receiver with WM_CHAT_UNDO for the withdrawn line.
constexpr int UNDO_BUFFER_SIZE = 4096;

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

struct ClientSlot {
    SOCKET clientSocket;   // -1: free slot
    char name[NAME_MAX_BYTES + 1];
    BOOL blankLineMode;    // lines are joined until an empty line
    BOOL systemMessages;   // receives the 【…】 texts
    BOOL lineOpen;         // the terminal shows an unterminated paragraph line
    BOOL showNewline;      // line ends of chat text carry the newline mark
    BOOL displayMode;      // a display terminal: options above count as off
    char* pendingText;     // received, not yet processed; zero-terminated
    int pendingCapacity;   // bytes allocated for pendingText
    int pendingLength;     // bytes of pending text
    char* outputText;      // bytes the socket could not take yet, sent before anything newer
    int outputCapacity;    // bytes allocated for outputText, at most MAX_QUEUED_OUTPUT
    int outputLength;      // bytes waiting in outputText
    BOOL leaving;          // failed or over a limit: neither read nor written, its close event follows
    BOOL holdOutput;       // texts gather in outputText until the input being processed is done
    BOOL utf8;             // speaks UTF-8: its last non-ASCII line was UTF-8 (before any, GreetingUtf8)
    int outputLimit;       // most bytes outputText may hold (the instance's maxQueuedBytes)
    char peerAddress[16];  // the IPv4 address it was announced with, for its leave notice
};

struct ServerInstance {
    HWND hwndOwner;
    HWND hwndReceiver;
    SOCKET listenSocket;   // -1 while not serving
    ClientSlot clients[MAX_CLIENTS];
    char hostAddress[HOST_ADDRESS_SIZE];
    int port;
    BOOL winsockStarted;
    UINT socketMessage;
    int clientCount;
    BOOL noSendCore;       // host text from TarnPlginSend is not handed back to the host
    char* recvBuffer;      // recvBufferSize bytes of receive scratch
    int recvBufferSize;
    BOOL paragraphOpen;    // a blank-line-mode paragraph has not been ended yet
    char listenAddress[HOST_ADDRESS_SIZE]; // [Parlor] Address: dotted IPv4 to listen on, empty for every address
    BOOL greetingUtf8;     // [Parlor] GreetingUtf8: a new client is greeted in UTF-8
    int maxLineBytes;      // text without a CR a client may send before it is dropped
    int maxQueuedBytes;    // output that may wait for one client before it is dropped
};

inline BOOL IsServing(const ServerInstance* instance) { return instance && instance->listenSocket != INVALID_SOCKET; }

// Options in the form that counts: a display terminal has none of them.
inline BOOL EffectiveBlankLineMode(const ClientSlot& c) { return c.blankLineMode && !c.displayMode; }
inline BOOL EffectiveShowNewline(const ClientSlot& c) { return c.showNewline && !c.displayMode; }
inline BOOL EffectiveSystemMessages(const ClientSlot& c) { return c.systemMessages && !c.displayMode; }

// Instance windows and their blocks.
void ResetClient(ClientSlot& slot);
HWND CreateInstanceWindow(HWND hwndOwner);
void DestroyInstanceWindow(HWND hwnd);
// A window the owner still holds as a live instance window.
BOOL IsInstanceWindow(HWND hwndOwner, HWND hwnd);
ServerInstance* GetInstanceBlock(HWND hwnd);
void SetInstanceBlock(HWND hwnd, ServerInstance* instance);
// The instance window of the owner (null when it has none) and its block.
HWND FindInstance(HWND hwndOwner, ServerInstance** instance);
LRESULT ServerWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Connections.
// Reads MaxLineBytes and MaxQueuedBytes of section Parlor from the settings file; a missing or
// non-positive value gives the default, others are kept within the bounds above.
void ReadClientLimits(ServerInstance* instance, const std::string& file);
BOOL StartServer(HWND hwnd, ServerInstance* instance);
void StopServer(ServerInstance* instance);
// A socket message: event is FD_ACCEPT, FD_READ or FD_CLOSE.
void OnChatSocket(HWND hwnd, ServerInstance* instance, SOCKET socket, WORD event);
void ProcessInput(HWND hwnd, ServerInstance* instance, int index);
// Why the failing step with errno error could not start the server, in the words of the start
// failure box, for the causes a user can act on; empty otherwise.
std::string BindFailureCause(const ServerInstance* instance, const char* step, int error);
// Runs the port dialog owned by the instance's owner; IDOK when the port was confirmed.
int PortNumberDialog(ServerInstance* instance);

// Commands: line is a client's line that begins with '/', without its CR.
void ExecuteCommand(HWND hwnd, ServerInstance* instance, int index, const char* line);
// Stores at most NAME_MAX_BYTES of text as the slot's name, never half a double-byte character.
void SetClientName(ClientSlot& slot, const char* text);

// Delivery.
// One send on a socket that has no slot (a refused connection); what it does not take is lost.
BOOL SendText(SOCKET socket, const char* text, BOOL mark);
// Text to a client, in order after everything sent to it before; FALSE once the client is leaving.
BOOL SendText(ClientSlot& slot, const char* text, BOOL mark);
BOOL SendBytes(ClientSlot& slot, const char* bytes, std::size_t size);
// Sends what waits in the client's output queue (its socket reported FD_WRITE).
void FlushOutput(ClientSlot& slot);
// Every I/O failure of a client and every limit it passes ends here: it leaves by its close event.
void DropClient(ClientSlot& slot);
void SendSystemMessage(ClientSlot& slot, const char* text);
void BroadcastSystemMessage(ServerInstance* instance, const char* text);
void BroadcastChat(ServerInstance* instance, const char* text);
void DeliverLine(ServerInstance* instance, const char* text);
void DeliverPiece(ServerInstance* instance, const char* text);
void SendPage(ServerInstance* instance, ClientSlot* slot, const char* text);
// A line a client sent (without its CR) as the code page 932 text the server works with: UTF-8
// by the rule of TextEncoding.h is converted, and the client is answered in UTF-8 from then on;
// characters with no code page 932 form are left out and the client is told which.
std::string LineFromClient(ClientSlot& slot, const std::string& line);
