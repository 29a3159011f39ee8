// The hidden instance window: it holds the instance block and runs ServerWndProc for every
// message, including its own creation and destruction.
#include "ServerInstance.h"

#include "SocketEvents.h"

#include <memory>
#include <new>
#include <utility>

const char* const g_szParlorProp = "ParlorWndClass";
const char* const g_szParlorTitle = "Tarn plugin for Parlor";

namespace {

class CServerWindow final : public CMessageWindow {
public:
    explicit CServerWindow(QObject* owner) : CMessageWindow(owner) { setObjectName(g_szParlorTitle); }

    // Destroyed with its owner too, so the block and the sockets go with it either way.
    ~CServerWindow() override { ServerWndProc(this, WM_DESTROY, 0, 0); }

    std::unique_ptr<ServerInstance> m_pInstance;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return ServerWndProc(this, message, wParam, lParam);
    }
};

LRESULT OnCreate(HWND hwnd)
{
    auto* window = dynamic_cast<CServerWindow*>(hwnd);
    if (!window)
        return -1;
    window->m_pInstance.reset(new (std::nothrow) ServerInstance);
    return window->m_pInstance ? 0 : -1;
}

void OnDestroy(HWND hwnd)
{
    auto* window = dynamic_cast<CServerWindow*>(hwnd);
    if (!window || !window->m_pInstance)
        return;
    // Quitting without closing: connections end without the server's farewell.
    if (IsServing(window->m_pInstance.get()))
        AbandonServer(window->m_pInstance.get());
    window->m_pInstance.reset();
}

} // namespace

void ResetClient(ServerInstance* instance, int index)
{
    Connection& connection = instance->clients[index];
    if (connection.clientSocket != INVALID_SOCKET)
        CloseSocket(connection.clientSocket);
    // Swapped, not assigned: assignment would keep the old queue's memory.
    Connection fresh;
    fresh.outputLimit = instance->maxQueuedBytes;
    std::swap(connection, fresh);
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
    return window ? window->m_pInstance.get() : nullptr;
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
            ProcessInput(instance, static_cast<int>(wParam));
        break;
    }
    default:
        break;
    }
    return 0; // default processing
}
