// A document client that records what the document asks of its view and frame.
#pragma once

#include "DocumentClient.h"
#include "TelopDoc.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

// Stands in for the view and frame. Calls are recorded in public members, and the replies come
// from members a test can set, such as hasWindow and chosenFont. Only opening a file is passed on
// to the real document, so that loads run to the end.
class CFakeClient : public IDocumentClient {
public:
    // Without a document, renders record empty pages and opening a file fails.
    explicit CFakeClient(CTelopDoc* doc = nullptr) : m_pDoc(doc) {}

    // What was drawn at each render: the display list's texts at that moment.
    std::vector<std::vector<std::string>> renders;
    int updates = 0;
    int repaints = 0;
    std::vector<std::string> opened;  // OpenWithDesktop
    std::vector<std::string> loaded;  // OpenDocumentFile
    std::vector<RECT> moves;
    std::vector<SIZE> moveSizes; // the width and height of each move as asked
    int raises = 0;
    std::vector<bool> topmostChanges;

    // False plays a main window that does not exist: the three window queries then return false,
    // though they still fill in their result.
    bool hasWindow = true;
    bool topmost = false;
    // The frame follows from the two rectangles: 108 - 100 = 8 at the left, 90 - 50 = 40 at the
    // top, 640 - 624 = 16 in width and 500 - 452 = 48 in height. Tests of ".wz" count on these
    // numbers.
    RECT window{100, 50, 740, 550};   // 640 x 500 with a frame
    RECT client{108, 90, 732, 542};   // 624 x 452

    void Attach(CTelopDoc* doc) { m_pDoc = doc; }

    void RenderTelops() override
    {
        std::vector<std::string> page;
        if (m_pDoc)
            for (int i = 0; i < m_pDoc->m_displayList.GetSize(); ++i)
                page.push_back(m_pDoc->m_displayList[i].m_strText);
        renders.push_back(page);
    }
    void UpdateAllViews() override { ++updates; }
    void RepaintViewNow() override { ++repaints; }
    bool GetMainWindowRect(RECT& rc) override
    {
        rc = window;
        return hasWindow;
    }
    bool GetViewClientScreenRect(RECT& rc) override
    {
        rc = client;
        return hasWindow;
    }
    void MoveMainWindow(int x, int y, int cx, int cy) override
    {
        // Adds in 64 bits and cuts the result to the int range, so x = INT_MAX - 8 with cx = 640
        // gives INT_MAX and no overflow.
        const auto end = [](long long a, long long b) { return static_cast<LONG>(std::clamp<long long>(a + b, INT_MIN, INT_MAX)); };
        moves.push_back(RECT{x, y, end(x, cx), end(y, cy)});
        moveSizes.push_back(SIZE{cx, cy});
    }
    bool IsMainWindowTopmost(bool& top) override
    {
        top = topmost;
        return hasWindow;
    }
    void RaiseMainWindow() override { ++raises; }
    void SetMainWindowTopmost(bool on) override
    {
        // Remembered so that the next IsMainWindowTopmost reports it, which lets a repeated
        // request be seen as no change.
        topmost = on;
        topmostChanges.push_back(on);
    }
    void OpenWithDesktop(const std::string& path) override { opened.push_back(path); }
    bool OpenDocumentFile(const std::string& path) override
    {
        // Recorded before the attempt, so an open that fails counts as well.
        loaded.push_back(path);
        return m_pDoc && m_pDoc->OpenDocumentFile(path);
    }
    bool GetViewFont(LOGFONT&) override { return false; }
    HWND GetViewWindow() override { return viewWindow; }
    HWND GetTextReceiver() override { return receiverWindow; }

    // Joining and leaving share one list, true for a join and false for a leave, so their order
    // can be checked.
    void JoinClipboardViewer() override { clipboardJoins.push_back(true); }
    void LeaveClipboardViewer() override { clipboardJoins.push_back(false); }
    bool ChooseFont(LOGFONT& lf) override
    {
        if (!chosenFont)
            return false;
        lf = *chosenFont;
        return true;
    }

    std::vector<bool> clipboardJoins;
    // Not owned: the LOGFONT has to live until the dialog call that reads it.
    const LOGFONT* chosenFont = nullptr; // the user's choice, or null for Cancel
    HWND viewWindow = nullptr;
    HWND receiverWindow = nullptr;

private:
    CTelopDoc* m_pDoc;
};
