// The overlay server bound to the program's document: the cues act through the document's entry
// operations, and the page is drawn by the overlay's own renderer whenever the document refreshes,
// always with smooth edges (the window's shape path draws hard ones), and published only when the
// picture changed.
#pragma once

#include "DocumentClient.h"
#include "OverlayServer.h"

#include <QImage>
#include <QObject>
#include <QSize>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CFreeTypeDC;
class CPageRenderCache;
class CProfile;
class CTelopDoc;

// The cues on a document. Lines go where the command service's text goes, so its menu switch
// governs both.
class CDocumentCues final : public IOverlayCues {
public:
    // pageSize: the size of the page as the window shows it.
    CDocumentCues(CTelopDoc& doc, std::function<QSize()> pageSize);
    OverlayAnswer AddLines(const std::string& utf8) override;
    OverlayAnswer Next() override;
    OverlayAnswer Stop() override;
    QJsonObject Status() const override;
    // "none", "time", "key", "click" or "key or click".
    std::string WaitingFor() const;

private:
    CTelopDoc& m_doc;
    std::function<QSize()> m_pageSize;
};

// The document's page as the overlay shows it.
class CPagePublisher {
public:
    CPagePublisher(const CTelopDoc& doc, std::function<void(const QImage&)> publish);
    ~CPagePublisher();
    // Draws the page at size; publishes it when its picture differs from the last one published.
    // Returns whether it published.
    bool Update(QSize size);
    int RenderCount() const { return m_nRenders; }
    // When the last Update had drawn the page and built its picture (steady clock).
    std::chrono::steady_clock::time_point DrawnAt() const { return m_drawnAt; }
    std::chrono::steady_clock::time_point PictureAt() const { return m_pictureAt; }

private:
    const CTelopDoc& m_doc;
    std::function<void(const QImage&)> m_publish;
    std::unique_ptr<CFreeTypeDC> m_pDC;
    std::unique_ptr<CPageRenderCache> m_pCache;
    QImage m_last;
    QImage m_next;
    bool m_bLastTransparent = false;
    COLORREF m_crLastKey = 0;
    int m_nRenders = 0;
    std::chrono::steady_clock::time_point m_drawnAt;
    std::chrono::steady_clock::time_point m_pictureAt;
};

// Stands between the document and its view: passes everything on, and tells the overlay after
// each render.
class CDocumentClientTap final : public IDocumentClient {
public:
    // rendering: told before each render is passed on.
    CDocumentClientTap(IDocumentClient& inner, std::function<void()> rendered, std::function<void()> rendering = {})
        : m_inner(inner), m_rendered(std::move(rendered)), m_rendering(std::move(rendering)) {}
    void RenderTelops() override;
    void UpdateAllViews() override { m_inner.UpdateAllViews(); }
    void RepaintViewNow() override { m_inner.RepaintViewNow(); }
    bool GetMainWindowRect(RECT& rc) override { return m_inner.GetMainWindowRect(rc); }
    bool GetViewClientScreenRect(RECT& rc) override { return m_inner.GetViewClientScreenRect(rc); }
    void MoveMainWindow(int x, int y, int cx, int cy) override { m_inner.MoveMainWindow(x, y, cx, cy); }
    bool IsMainWindowTopmost(bool& topmost) override { return m_inner.IsMainWindowTopmost(topmost); }
    void RaiseMainWindow() override { m_inner.RaiseMainWindow(); }
    void SetMainWindowTopmost(bool topmost) override { m_inner.SetMainWindowTopmost(topmost); }
    void OpenWithDesktop(const std::string& path) override { m_inner.OpenWithDesktop(path); }
    bool OpenDocumentFile(const std::string& path) override { return m_inner.OpenDocumentFile(path); }
    bool GetViewFont(LOGFONT& lf) override { return m_inner.GetViewFont(lf); }
    HWND GetViewWindow() override { return m_inner.GetViewWindow(); }
    HWND GetTextReceiver() override { return m_inner.GetTextReceiver(); }
    void JoinClipboardViewer() override { m_inner.JoinClipboardViewer(); }
    void LeaveClipboardViewer() override { m_inner.LeaveClipboardViewer(); }
    bool ChooseFont(LOGFONT& lf) override { return m_inner.ChooseFont(lf); }

private:
    IDocumentClient& m_inner;
    std::function<void()> m_rendered;
    std::function<void()> m_rendering;
};

// [Overlay] of the settings file.
struct OverlaySettings {
    int port = 0;                   // 0: off
    std::string address = "127.0.0.1";
    std::string token;
    std::vector<std::string> hosts; // Hosts=name,name: further names for the Host header
};

// Reads the settings; portOverride (from the command line) wins when it is not negative. An empty
// token is made and stored when the overlay is on. error says why the overlay stays off when the
// settings are unusable (a bad port or address, a token that cannot be made).
OverlaySettings ReadOverlaySettings(const CProfile& profile, int portOverride, std::string& error);

// The overlay as the program runs it.
class COverlay final : public QObject {
public:
    // view: the document's view, wrapped by Client(); viewWidget: watched for resizes.
    COverlay(CTelopDoc& doc, IDocumentClient& view, QObject* viewWidget, std::function<QSize()> pageSize,
             const OverlaySettings& settings);
    ~COverlay() override;
    bool Listen(std::string& error);
    // What the document is to use as its view.
    IDocumentClient* Client() { return &m_tap; }
    COverlayServer& Server() { return m_server; }
    // http://ADDRESS:PORT/overlay
    std::string Url() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();
    // A page not drawn for a document refresh (the first one, a resize): its cause's time stands
    // for the refresh in the timing log.
    void UpdateWithoutRefresh(std::chrono::steady_clock::time_point cause);

    std::function<QSize()> m_pageSize;
    OverlaySettings m_settings;
    const CTelopDoc& m_doc;
    CDocumentCues m_cues;
    COverlayServer m_server;
    CPagePublisher m_publisher;
    CDocumentClientTap m_tap;
    bool m_bUpdateQueued = false;
    // The steps of the page being published, for the timing log.
    std::chrono::steady_clock::time_point m_refreshAt, m_viewAt, m_encodedAt, m_sentAt;
};
