// The view's hidden receiver of plugin text: a plugin sends WM_SETTEXT or WM_PLUGIN_TEXT with a
// NUL-terminated code page 932 text, and the text goes to the document's plugin source.
#pragma once

#include "WindowMessage.h"

class CTelopDoc;

class CTextReceiverWnd final : public CMessageWindow {
public:
    explicit CTextReceiverWnd(QObject* parent) : CMessageWindow(parent) {}

    CTelopDoc* m_pDoc = nullptr; // null until the view's first initial update

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
