#include "PluginHost.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds of every program that loads plugins. The runtime's tracking of a module's
// thread-local block takes a block that starts 16 bytes into a page for one with an old C
// library's header and reads its range from the bytes in front of it; the leak check at exit then
// crashes on that range, and the program dies by SIGABRT. The blocks are heap memory, which the
// leak check reaches through each thread's table of them without the tracking.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

namespace {

template <typename T>
bool Bind(void* module, const char* name, T& entry)
{
    entry = reinterpret_cast<T>(dlsym(module, name));
    return entry != nullptr;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool EndsWithDll(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".dll";
}

} // namespace

std::string CPluginHost::ProgramDir() const
{
    if (!m_strProgramDir.empty())
        return m_strProgramDir;
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    const std::string exe(path, static_cast<std::size_t>(length));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

void* CPluginHost::OpenLibrary(const std::string& fileName) const
{
    // Resolve everything now, so that a library that cannot run fails here and not in a call.
    const int flags = RTLD_NOW | RTLD_LOCAL;
    if (fileName.find('/') == std::string::npos) {
        const std::string dir = ProgramDir();
        // Beside the program (a build folder), then where an install puts plugins: <prefix>/bin
        // holds the program, <prefix>/lib/velmora the plugins, wherever the prefix is.
        for (const std::string& candidate : {dir + '/' + fileName, dir + "/../" VELMORA_PLUGIN_DIR "/" + fileName}) {
            if (!dir.empty() && IsRegularFile(candidate)) {
                if (void* module = dlopen(candidate.c_str(), flags))
                    return module;
            }
        }
    }
    return dlopen(fileName.c_str(), flags);
}

BOOL CPluginHost::Load(HWND hwndOwner, HWND hwndReceiver, const std::string& fileName)
{
    if (m_hModule)
        return TRUE;
    m_hwndOwner = hwndOwner;
    m_hwndReceiver = hwndReceiver;
    if (fileName.empty())
        return FALSE;
    m_hModule = OpenLibrary(fileName);
    if (!m_hModule && EndsWithDll(fileName))
        m_hModule = OpenLibrary(fileName.substr(0, fileName.size() - 4) + ".so");
    if (!m_hModule) {
        Unload();
        return FALSE;
    }
    const bool bound = Bind(m_hModule, "TarnPlginGetName", m_pfnGetName) &&
                       Bind(m_hModule, "TarnPlginGetDescription", m_pfnGetDescription) &&
                       Bind(m_hModule, "TarnPlginInit", m_pfnInit) && Bind(m_hModule, "TarnPlginOpen", m_pfnOpen) &&
                       Bind(m_hModule, "TarnPlginClose", m_pfnClose) && Bind(m_hModule, "TarnPlginQuit", m_pfnQuit) &&
                       Bind(m_hModule, "TarnPlginWriteProfile", m_pfnWriteProfile) &&
                       Bind(m_hModule, "TarnPlginReadProfile", m_pfnReadProfile) &&
                       Bind(m_hModule, "TarnPlginSetup", m_pfnSetup) &&
                       Bind(m_hModule, "TarnPlginIsOpen", m_pfnIsOpen) && Bind(m_hModule, "TarnPlginSend", m_pfnSend) &&
                       Bind(m_hModule, "TarnPlginGetCaption", m_pfnGetCaption);
    if (!bound) {
        Unload();
        return FALSE;
    }
    return TRUE;
}

void CPluginHost::Unload()
{
    if (m_hModule) {
        dlclose(m_hModule);
        m_hModule = nullptr;
    }
    m_pfnGetName = nullptr;
    m_pfnGetDescription = nullptr;
    m_pfnInit = nullptr;
    m_pfnOpen = nullptr;
    m_pfnClose = nullptr;
    m_pfnQuit = nullptr;
    m_pfnWriteProfile = nullptr;
    m_pfnReadProfile = nullptr;
    m_pfnSetup = nullptr;
    m_pfnIsOpen = nullptr;
    m_pfnSend = nullptr;
    m_pfnGetCaption = nullptr;
}

BOOL CPluginHost::Init() { return m_hModule ? m_pfnInit(m_hwndOwner, m_hwndReceiver, m_hModule) : FALSE; }
BOOL CPluginHost::Open() { return m_hModule ? m_pfnOpen(m_hwndOwner) : FALSE; }
BOOL CPluginHost::Close() { return m_hModule ? m_pfnClose(m_hwndOwner) : FALSE; }
BOOL CPluginHost::Quit() { return m_hModule ? m_pfnQuit(m_hwndOwner) : FALSE; }
BOOL CPluginHost::IsOpen() { return m_hModule ? m_pfnIsOpen(m_hwndOwner) : FALSE; }

void CPluginHost::WriteProfile(const std::string& iniPath)
{
    if (m_hModule)
        m_pfnWriteProfile(m_hwndOwner, iniPath.c_str());
}

void CPluginHost::ReadProfile(const std::string& iniPath)
{
    if (m_hModule)
        m_pfnReadProfile(m_hwndOwner, iniPath.c_str());
}
