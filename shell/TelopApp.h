// The application: decides where the settings live, creates the one document with its frame and
// view, opens a script named on the command line, shows the frame at its stored placement, and
// opens scripts for the frame and the engine. The frame's close request ends the run.
#pragma once

#include "Profile.h"

#include <memory>
#include <string>

class CDeviceSources;
class CMainFrame;
class COverlay;
class CTelopDoc;

// Qt's own texts (file and font dialogs, standard buttons) in Japanese, from Qt's translations;
// false when they are not installed.
bool InstallQtTranslations();

class CTelopApp {
public:
    CTelopApp();
    ~CTelopApp();

    // script: the path named on the command line (file-system bytes), empty for none.
    // overlayPort: the overlay server's port from the command line; negative: as the settings say.
    bool InitInstance(const std::string& script, int overlayPort = -1);
    bool OpenDocumentFile(const std::string& path);

    const CProfile& GetProfile() const { return m_profile; }
    CTelopDoc* GetDocument() const { return m_pDoc.get(); }
    CMainFrame* GetMainFrame() const { return m_pFrame.get(); }
    COverlay* GetOverlay() const { return m_pOverlay.get(); }

private:
    void StartOverlay(int portOverride);

    CProfile m_profile;
    std::unique_ptr<CTelopDoc> m_pDoc;
    std::unique_ptr<CDeviceSources> m_pDevices;
    std::unique_ptr<CMainFrame> m_pFrame;
    std::unique_ptr<COverlay> m_pOverlay; // null while the overlay server is off
};
