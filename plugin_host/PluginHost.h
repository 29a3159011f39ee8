// CPluginHost binds a plugin library by file name through its twelve exported functions and calls
// them for the document. It holds the owner window (the instance key of every call) and the
// receiver window (where the plugin sends its text); it does not show messages or touch settings.
#pragma once

#include "WinTypes.h"

#include <string>

class CPluginHost {
public:
    using HINSTANCE = void*;
    using PFN_GETNAME = BOOL (*)(char*);
    using PFN_GETDESCRIPTION = BOOL (*)(char*);
    using PFN_INIT = BOOL (*)(HWND, HWND, HINSTANCE);
    using PFN_OPEN = BOOL (*)(HWND);
    using PFN_CLOSE = BOOL (*)(HWND);
    using PFN_QUIT = BOOL (*)(HWND);
    using PFN_WRITEPROFILE = void (*)(HWND, const char*);
    using PFN_READPROFILE = BOOL (*)(HWND, const char*);
    using PFN_SETUP = BOOL (*)(HWND);
    using PFN_ISOPEN = BOOL (*)(HWND);
    using PFN_SEND = BOOL (*)(HWND, const char*);
    using PFN_GETCAPTION = BOOL (*)(HWND, char*);

    CPluginHost() = default;
    ~CPluginHost() { Unload(); }
    CPluginHost(const CPluginHost&) = delete;
    CPluginHost& operator=(const CPluginHost&) = delete;

    // Binds the library unless one is bound already (then TRUE, nothing changed). A bare file name
    // is looked up beside the program first, then in ../lib/velmora/ from the program's folder,
    // then as given; a "*.dll" that is not found is tried as "*.so". FALSE, with nothing bound, when the library does not load or lacks an export.
    BOOL Load(HWND hwndOwner, HWND hwndReceiver, const std::string& fileName);
    void Unload();
    BOOL IsLoaded() const { return m_hModule != nullptr; }

    // Each does nothing and returns FALSE while nothing is bound.
    BOOL Init();
    BOOL Open();
    BOOL Close();
    BOOL Quit();
    BOOL IsOpen();
    void WriteProfile(const std::string& iniPath);
    void ReadProfile(const std::string& iniPath);

    // Where bare file names are looked up first; empty means the folder of the running program.
    void SetProgramDir(std::string dir) { m_strProgramDir = std::move(dir); }

private:
    std::string ProgramDir() const;
    void* OpenLibrary(const std::string& fileName) const;

    HWND m_hwndOwner = nullptr;
    HWND m_hwndReceiver = nullptr;
    HINSTANCE m_hModule = nullptr;
    PFN_GETNAME m_pfnGetName = nullptr;
    PFN_GETDESCRIPTION m_pfnGetDescription = nullptr;
    PFN_INIT m_pfnInit = nullptr;
    PFN_OPEN m_pfnOpen = nullptr;
    PFN_CLOSE m_pfnClose = nullptr;
    PFN_QUIT m_pfnQuit = nullptr;
    PFN_WRITEPROFILE m_pfnWriteProfile = nullptr;
    PFN_READPROFILE m_pfnReadProfile = nullptr;
    PFN_SETUP m_pfnSetup = nullptr;
    PFN_ISOPEN m_pfnIsOpen = nullptr;
    PFN_SEND m_pfnSend = nullptr;
    PFN_GETCAPTION m_pfnGetCaption = nullptr;
    std::string m_strProgramDir;
};
