#include "TelopApp.h"

#include "CodePage.h"
#include "MainFrame.h"
#include "ModulePath.h"
#include "TelopDoc.h"
#include "TelopView.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// Tried for real: permission bits say nothing for root or read-only mounts.
bool CanCreateFileIn(const std::string& dir)
{
    std::string probe = dir + "/.velmora-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0)
        return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

} // namespace

std::string SettingsPathFor(const std::string& programPath)
{
    const std::filesystem::path program(programPath);
    std::string name = program.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    name += ".ini";
    const std::string dir = DirectoryOf(programPath);
    if (!dir.empty() && CanCreateFileIn(dir))
        return dir + "/" + name;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = std::string(home) + "/.config";
    else
        config = "/tmp";
    std::error_code ec;
    std::filesystem::create_directories(config + "/velmora", ec);
    return config + "/velmora/" + name;
}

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
    // The frame (and its view) go before the document they point to.
    m_pFrame.reset();
    m_pDoc.reset();
}

bool CTelopApp::InitInstance(const std::string& commandLine)
{
    InstallQtTranslations();
    // Settings first: everything created below reads them.
    m_profile.SetPath(SettingsPathFor(GetModuleFileName()));

    m_pDoc = std::make_unique<CTelopDoc>(m_profile);
    m_pFrame = std::make_unique<CMainFrame>(*m_pDoc, m_profile,
                                            [this](const std::string& path) { return OpenDocumentFile(path); });
    m_pDoc->AddView(m_pFrame->GetView());
    m_pFrame->OnCreate();
    m_pDoc->OnNewDocument();
    m_pFrame->GetView()->OnInitialUpdate();

    // The whole remainder is one path, used as it is.
    if (!commandLine.empty())
        OpenDocumentFile(commandLine);

    m_pFrame->ShowWithPlacement(5 /* SW_SHOW */);
    return true;
}

bool CTelopApp::OpenDocumentFile(const std::string& path)
{
    if (!m_pDoc->OpenDocumentFile(path))
        return false;
    m_pFrame->GetView()->OnInitialUpdate();
    return true;
}
