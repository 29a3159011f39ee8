// The hidden instance window: it holds the instance block and runs ServerWndProc for every
// message, including its own creation and destruction.
#include "ServerInstance.h"

#include "SocketEvents.h"

#include <cstdlib>
#include <cstring>

const char* const g_szParlorProp = "ParlorWndClass";
const char* const g_szParlorTitle = "Tarn plugin for Parlor";

namespace {

class CServerWindow final : public CMessageWindow {
public:
    explicit CServerWindow(QObject* owner) : CMessageWindow(owner) { setObjectName(g_szParlorTitle); }

    // Destroyed with its owner too, so the block and the sockets go with it either way.
    ~CServerWindow() override { ServerWndProc(this, WM_DESTROY, 0, 0); }

    ServerInstance* m_pInstance = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return ServerWndProc(this, message, wParam, lParam);
    }
};

LRESULT OnCreate(HWND hwnd)
{
    auto* instance = static_cast<ServerInstance*>(std::calloc(1, sizeof(ServerInstance)));
    if (!instance)
        return -1;
    instance->listenSocket = INVALID_SOCKET;
    for (ClientSlot& slot : instance->clients) {
        // A zeroed slot would name descriptor 0 as its socket.
        slot.clientSocket = INVALID_SOCKET;
        ResetClient(slot);
    }
    instance->recvBufferSize = RECV_BUFFER_SIZE;
    instance->recvBuffer = static_cast<char*>(std::calloc(1, RECV_BUFFER_SIZE));
    if (!instance->recvBuffer) {
        std::free(instance);
        return -1;
    }
    instance->paragraphOpen = FALSE;
    instance->maxLineBytes = MAX_PENDING_TEXT;
    instance->maxQueuedBytes = MAX_QUEUED_OUTPUT;
    SetInstanceBlock(hwnd, instance);
    return 0;
}

void OnDestroy(HWND hwnd)
{
    ServerInstance* instance = GetInstanceBlock(hwnd);
    if (!instance)
        return;
    if (IsServing(instance)) {
        // Quitting without closing: connections end without the server's farewell.
        for (ClientSlot& slot : instance->clients)
            ResetClient(slot);
        CloseSocket(instance->listenSocket);
        instance->listenSocket = INVALID_SOCKET;
        instance->clientCount = 0;
    }
    instance->winsockStarted = FALSE;
    std::free(instance->recvBuffer);
    std::free(instance);
    SetInstanceBlock(hwnd, nullptr);
}

} // namespace

void ResetClient(ClientSlot& slot)
{
    if (slot.clientSocket != INVALID_SOCKET)
        CloseSocket(slot.clientSocket);
    std::free(slot.pendingText);
    std::free(slot.outputText);
    std::memset(&slot, 0, sizeof slot);
    slot.clientSocket = INVALID_SOCKET;
    slot.systemMessages = TRUE;
    slot.outputLimit = MAX_QUEUED_OUTPUT;
}

HWND CreateInstanceWindow(HWND hwndOwner)
{
    if (!hwndOwner)
        return nullptr;
    auto* window = new CServerWindow(hwndOwner);
    if (SendMessage(window, WM_CREATE, 0, 0) == -1) {
        delete window;
        return nullptr;
    }
    return window;
}

void DestroyInstanceWindow(HWND hwnd) { delete dynamic_cast<CServerWindow*>(hwnd); }

BOOL IsInstanceWindow(HWND hwndOwner, HWND hwnd)
{
    // Compared as a value only: a stale handle is never dereferenced.
    if (!hwndOwner || !hwnd)
        return FALSE;
    for (QObject* child : hwndOwner->children()) {
        if (child == hwnd)
            return dynamic_cast<CServerWindow*>(child) != nullptr;
    }
    return FALSE;
}

ServerInstance* GetInstanceBlock(HWND hwnd)
{
    auto* window = dynamic_cast<CServerWindow*>(hwnd);
    return window ? window->m_pInstance : nullptr;
}

void SetInstanceBlock(HWND hwnd, ServerInstance* instance)
{
    if (auto* window = dynamic_cast<CServerWindow*>(hwnd))
        window->m_pInstance = instance;
}

HWND FindInstance(HWND hwndOwner, ServerInstance** instance)
{
    *instance = nullptr;
    HWND hwnd = static_cast<HWND>(GetProp(hwndOwner, g_szParlorProp));
    if (!IsInstanceWindow(hwndOwner, hwnd))
        return nullptr;
    *instance = GetInstanceBlock(hwnd);
    return hwnd;
}

LRESULT ServerWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        if (OnCreate(hwnd) == -1)
            return -1;
        break;
    case WM_DESTROY:
        OnDestroy(hwnd);
        break;
    case WM_CHAT_SOCKET: {
        ServerInstance* instance = GetInstanceBlock(hwnd);
        if (IsServing(instance) && message == instance->socketMessage)
            OnChatSocket(hwnd, instance, static_cast<SOCKET>(wParam), static_cast<WORD>(lParam & 0xFFFF));
        break;
    }
    case WM_CHAT_INPUT: {
        ServerInstance* instance = GetInstanceBlock(hwnd);
        if (IsServing(instance) && wParam < static_cast<WPARAM>(MAX_CLIENTS))
            ProcessInput(hwnd, instance, static_cast<int>(wParam));
        break;
    }
    default:
        break;
    }
    return 0; // default processing
}
