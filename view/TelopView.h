// The caption surface: a widget that drives the document's engine every 100 ms, renders the page
// into its back buffer only when the document refreshes or the size changes, and paints by
// copying the buffer. It keys or shapes the main window while the page is transparent, feeds
// typed characters and clipboard text to the document, ends click and key waits, drags the window
// and opens the popup menu. It is the document's client.
#pragma once

#include "DocumentClient.h"
#include "PageRenderCache.h"
#include "ViewFrame.h"

#include <QImage>
#include <QMenu>
#include <QPoint>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

class CFreeTypeDC;
class CTelopDoc;
class CTextReceiverWnd;

class CTelopView final : public QWidget, public IDocumentClient {
public:
    // How a transparent page reaches the screen: a composited screen shows the window's alpha, an
    // uncomposited one needs the window shaped to the text.
    enum class Transparency { Alpha, Shape };

    CTelopView(CTelopDoc& doc, IViewFrame& frame, Transparency transparency, QWidget* parent = nullptr);
    ~CTelopView() override;

    void OnInitialUpdate();
    CTextReceiverWnd* GetReceiver() const { return m_pTextReceiver; }
    QMenu* GetPopupMenu() const { return m_menuPopup.get(); }
    // Opens the popup at a screen position; its items' states are brought up to date first.
    void ShowPopupMenu(const QPoint& global);
    // Clipboard text with every LF that has no CR before it given one, so that LF and CR LF both
    // end a line.
    static std::string WithCrLineEnds(const std::string& text);
    Transparency GetTransparency() const { return m_transparency; }
    // A compositor started or stopped: the page is drawn and keyed again the other way.
    void SetTransparency(Transparency transparency);
    // The back buffer as last rendered (null before the first paint).
    const CFreeTypeDC* GetBackBuffer() const { return m_pDC.get(); }
    // What is painted while a transparent page is keyed by alpha (null otherwise).
    const QImage& GetKeyedImage() const { return m_imgKeyed; }
    void OnTimer();

    // IDocumentClient
    void RenderTelops() override;
    void UpdateAllViews() override { update(); }
    void RepaintViewNow() override { repaint(); }
    bool GetMainWindowRect(RECT& rc) override;
    bool GetViewClientScreenRect(RECT& rc) override;
    void MoveMainWindow(int x, int y, int cx, int cy) override;
    bool IsMainWindowTopmost(bool& topmost) override;
    void RaiseMainWindow() override;
    void SetMainWindowTopmost(bool topmost) override;
    void OpenWithDesktop(const std::string& path) override;
    bool OpenDocumentFile(const std::string& path) override { return m_frame.OpenDocumentFile(path); }
    bool GetViewFont(LOGFONT&) override { return false; }
    HWND GetViewWindow() override { return this; }
    HWND GetTextReceiver() override;
    void JoinClipboardViewer() override;
    void LeaveClipboardViewer() override;
    bool ChooseFont(LOGFONT& lf) override { return m_frame.ChooseFont(lf); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void CreateBackBuffer();
    void ReleaseBackBuffer();
    void ApplyTransparency(bool drew);
    void BuildPopupMenu();
    void TypeText(const QString& text);
    void DragTo(const QPoint& global);
    void OnClipboardChanged();

    CTelopDoc& m_doc;
    IViewFrame& m_frame;
    Transparency m_transparency;
    QTimer m_timer;
    std::unique_ptr<CFreeTypeDC> m_pDC; // the back buffer; null = none yet
    CPageRenderCache m_pageCache;       // a refresh of an unchanged page draws nothing
    QImage m_imgKeyed;                  // the buffer with key-coloured pixels cleared, while keyed
    QPoint m_ptDrag;
    bool m_bDragging = false;
    std::unique_ptr<QMenu> m_menuPopup;
    QMetaObject::Connection m_clipboardViewer;
    bool m_bInViewerChain = false;
    COLORREF m_crLastKey = 0;
    bool m_bKeyed = false;        // the window currently shows key-coloured pixels as transparent
    QRegion m_rgnLast;            // the shape last given to the window
    bool m_bShaped = false;
    CTextReceiverWnd* m_pTextReceiver; // owned as a child object
};
