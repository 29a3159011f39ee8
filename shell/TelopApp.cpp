#include "TelopApp.h"

#include "CodePage.h"
#include "DeviceSources.h"
#include "DocumentOverlay.h"
#include "MainFrame.h"
#include "ModulePath.h"
#include "SettingsFile.h"
#include "TelopDoc.h"
#include "TelopView.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <unistd.h>

bool InstallQtTranslations()
{
    // Always Japanese, whatever the locale: the program's own texts are, and a Japanese menu over
    // an English file dialog reads as two programs.
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

CTelopApp::CTelopApp() = default;

CTelopApp::~CTelopApp()
{
    // The frame (and its view) go before the devices and the document they point to; a plugin
    // is unloaded only after the view that holds its windows is gone. The overlay goes first of
    // all, as it watches both frame and document.
    m_pOverlay.reset();
    m_pFrame.reset();
    m_pDevices.reset();
    m_pDoc.reset();
}

bool CTelopApp::InitInstance(const std::string& commandLine, int overlayPort)
{
    InstallQtTranslations();
    // Settings first: everything created below reads them.
    const CSettingsLocation settings = ChooseSettingsLocation(GetModuleFileName(), UserConfigHome());
    m_profile = settings.MakeProfile();
    // Said once, on standard error (the journal of a desktop session): a box would stand over the
    // captions on air for something that needs no answer.
    if (const std::string notice = settings.Notice(); !notice.empty())
        std::fprintf(stderr, "%s\n", notice.c_str());

    m_pDoc = std::make_unique<CTelopDoc>(m_profile);
    m_pDevices = std::make_unique<CDeviceSources>(*m_pDoc, m_profile);
    m_pFrame = std::make_unique<CMainFrame>(*m_pDoc, *m_pDevices, m_profile,
                                            [this](const std::string& path) { return OpenDocumentFile(path); });
    m_pDoc->AddView(m_pFrame->GetView());
    StartOverlay(overlayPort);
    m_pFrame->OnCreate();
    m_pDoc->OnNewDocument();
    m_pDevices->LoadSettings();
    m_pFrame->GetView()->OnInitialUpdate();

    // The whole remainder is one path, used as it is.
    if (!commandLine.empty())
        OpenDocumentFile(commandLine);

    m_pFrame->ShowWithPlacement(5 /* SW_SHOW */);
    return true;
}

void CTelopApp::StartOverlay(int portOverride)
{
    std::string error;
    const OverlaySettings settings = ReadOverlaySettings(m_profile, portOverride, error);
    if (!error.empty())
        std::fprintf(stderr, "velmora: overlay off: %s\n", error.c_str());
    if (settings.port == 0)
        return;
    CTelopView* view = m_pFrame->GetView();
    auto overlay = std::make_unique<COverlay>(*m_pDoc, *view, view, [view] { return view->size(); }, settings);
    if (!overlay->Listen(error)) {
        std::fprintf(stderr, "velmora: overlay off: %s\n", error.c_str());
        return;
    }
    m_pOverlay = std::move(overlay);
    m_pDoc->AddView(m_pOverlay->Client());
    // The token goes to a terminal only: standard error of a desktop session is a journal, and a
    // journal is no place for a secret. Elsewhere the settings file holds it.
    if (isatty(STDERR_FILENO))
        std::fprintf(stderr, "velmora: overlay at %s\nvelmora: cue token: %s\n", m_pOverlay->Url().c_str(),
                     settings.token.c_str());
    else
        std::fprintf(stderr, "velmora: overlay at %s (cue token: key Token of [Overlay] in %s)\n",
                     m_pOverlay->Url().c_str(), m_profile.GetPath().c_str());
}

bool CTelopApp::OpenDocumentFile(const std::string& path)
{
    if (!m_pDoc->OpenDocumentFile(path))
        return false;
    m_pFrame->GetView()->OnInitialUpdate();
    return true;
}
