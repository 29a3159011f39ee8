// Window messages between the program and its plugins on the one UI thread.
//
// A window handle is a pointer to a QObject of the host or plugin; a message is one QEvent of a
// fixed type carrying the message number, wParam, lParam and a result. SendMessage delivers it at
// once (QCoreApplication::sendEvent) and returns the receiver's result; PostMessage queues it.
// The event type is a constant, not a registered one, so that the program and a plugin module,
// each with its own copy of this code, agree on it. Window properties are QObject dynamic
// properties holding a pointer-sized integer.
#pragma once

#include "WinTypes.h"

#include <QEvent>
#include <QObject>

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// Messages the two deliverables exchange.
constexpr UINT WM_PLUGIN_TEXT = WM_USER + 5;
constexpr UINT WM_CHAT_UNDO = WM_USER + 17;
constexpr UINT WM_CHAT_CLIENTS = WM_USER + 213;
constexpr UINT WM_QUERYFRAMELESS = WM_USER + 0x123;

class CWindowMessageEvent final : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x2F1);

    CWindowMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(kType), m_message(message), m_wParam(wParam), m_lParam(lParam)
    {
    }

    UINT Message() const { return m_message; }
    WPARAM WParam() const { return m_wParam; }
    LPARAM LParam() const { return m_lParam; }
    LRESULT Result() const { return m_result; }
    void SetResult(LRESULT result) { m_result = result; }

private:
    UINT m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;
    LRESULT m_result = 0;
};

// A QObject that answers window messages through one window procedure. Messages it does not
// handle get default processing: the result 0.
class CMessageWindow : public QObject {
public:
    explicit CMessageWindow(QObject* parent = nullptr) : QObject(parent) {}

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    bool event(QEvent* e) override;
};

// Delivers a message synchronously; 0 when hwnd is null or does not handle window messages.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message for the receiver's event loop; FALSE when hwnd is null.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// WM_SETTEXT with a NUL-terminated code page 932 text; returns the receiver's result.
BOOL SetWindowTextA(HWND hwnd, const char* text);

BOOL SetProp(HWND hwnd, const char* name, void* value);
void* GetProp(HWND hwnd, const char* name);
void* RemoveProp(HWND hwnd, const char* name);
