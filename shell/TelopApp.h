// The application: decides where the settings live, creates the one document with its frame and
// view, opens a script named on the command line, shows the frame at its stored placement, and
// opens scripts for the frame and the engine. The frame's close request ends the run.
#pragma once

#include "Profile.h"

#include <memory>
#include <string>

class CMainFrame;
class CTelopDoc;

// Qt's own texts (file and font dialogs, standard buttons) in Japanese, from Qt's translations;
// false when they are not installed.
bool InstallQtTranslations();

class CTelopApp {
public:
    CTelopApp();
    ~CTelopApp();

    // script: the path named on the command line (file-system bytes), empty for none.
    bool InitInstance(const std::string& script);
    bool OpenDocumentFile(const std::string& path);

    const CProfile& GetProfile() const { return m_profile; }
    CTelopDoc* GetDocument() const { return m_pDoc.get(); }
    CMainFrame* GetMainFrame() const { return m_pFrame.get(); }

private:
    CProfile m_profile;
    std::unique_ptr<CTelopDoc> m_pDoc;
    std::unique_ptr<CMainFrame> m_pFrame;
};
