/*
 * Passes plugin text to the document while one is attached; WM_SETTEXT is answered TRUE even when
 * the text goes nowhere.
 */
#include "TextReceiverWnd.h"

#include "TelopDoc.h"

LRESULT CTextReceiverWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_SETTEXT && message != WM_PLUGIN_TEXT)
        return CMessageWindow::WindowProc(message, wParam, lParam);
    const char* text = reinterpret_cast<const char*>(lParam);
    if (m_pDoc && text)
        m_pDoc->OnPluginText(text);
    // The window keeps no text of its own.
    return message == WM_SETTEXT ? TRUE : 0;
}
