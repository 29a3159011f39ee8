/*
 * Carries window messages over Qt's event system. Both senders wrap their arguments in one event
 * type, which CMessageWindow::event unpacks for the virtual WindowProc. Only the synchronous path
 * returns the result; a posted one is lost with its event.
 */
#include "WindowMessage.h"

#include <QCoreApplication>
#include <QVariant>

LRESULT CMessageWindow::WindowProc(UINT, WPARAM, LPARAM) { return 0; }

bool CMessageWindow::event(QEvent* e)
{
    if (e->type() == CWindowMessageEvent::kType) {
        // The type number alone justifies this cast, so no other event class may use kType.
        auto* msg = static_cast<CWindowMessageEvent*>(e);
        msg->SetResult(WindowProc(msg->Message(), msg->WParam(), msg->LParam()));
        return true;
    }
    return QObject::event(e);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd)
        return 0;
    CWindowMessageEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(hwnd, &event);
    return event.Result();
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd)
        return FALSE;
    // Qt deletes the queued event, hence the heap; data behind a pointer in lParam must outlive
    // delivery.
    QCoreApplication::postEvent(hwnd, new CWindowMessageEvent(message, wParam, lParam));
    return TRUE;
}

BOOL SetWindowTextA(HWND hwnd, const char* text)
{
    return static_cast<BOOL>(SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

BOOL SetProp(HWND hwnd, const char* name, void* value)
{
    if (!hwnd || !name)
        return FALSE;
    hwnd->setProperty(name, QVariant::fromValue(reinterpret_cast<quintptr>(value)));
    return TRUE;
}

void* GetProp(HWND hwnd, const char* name)
{
    if (!hwnd || !name)
        return nullptr;
    const QVariant v = hwnd->property(name);
    // A stored null and a missing property both give nullptr.
    return v.isValid() ? reinterpret_cast<void*>(v.value<quintptr>()) : nullptr;
}

void* RemoveProp(HWND hwnd, const char* name)
{
    void* old = GetProp(hwnd, name);
    // An invalid QVariant deletes the dynamic property.
    if (hwnd && name)
        hwnd->setProperty(name, QVariant());
    return old;
}
