/*
 * Decides whether settings go beside the program or into a per-user folder, and words the notice
 * for the second case. ChooseSettingsLocation builds both paths from one file name, and
 * CanWriteSettings probes the first through permissions alone, without opening the file. The
 * struct it returns carries both paths, from which Notice composes its message.
 */
#include "SettingsFile.h"

#include "ModulePath.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Program file name without its extension, plus ".ini".
std::string SettingsName(const std::string& programPath)
{
    const std::size_t slash = programPath.rfind('/');
    std::string name = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot is part of the name: "/opt/.tool" gives ".tool.ini", while "/opt/app.bin"
    // gives "app.ini".
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name + ".ini";
}

// An atomic replace creates a temporary and renames it, which needs write and search permission on
// the folder, not just on the file.
bool CanCreateIn(const std::string& dir)
{
    return !dir.empty() && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// Whether writes to path (an existing file, or one to create) can succeed and be atomic. Asked
// with access(), which also knows read-only mounts; a file without any write bit counts as
// read-only even for root, as the writer treats it.
bool CanWriteSettings(const std::string& path)
{
    struct stat st {};
    // lstat sees the link itself, so a dangling link is not taken for a missing file; it goes on
    // to realpath and fails there.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT && CanCreateIn(DirectoryOf(path));
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return false; // a dangling link
    const std::string target(real);
    std::free(real);
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0)
        return false;
    return ::access(target.c_str(), W_OK) == 0 && CanCreateIn(DirectoryOf(target));
}

} // namespace

std::string CSettingsLocation::Notice() const
{
    if (!bFallbackIsNew)
        return std::string();
    return "velmora: " + strBesidePath + u8" には書き込めないので、設定は " + strWritePath +
           u8" に保存します (次回からはこちらが優先されます)。";
}

std::string UserConfigHome()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.config";
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return std::string(pw->pw_dir) + "/.config";
    return std::string();
}

CSettingsLocation ChooseSettingsLocation(const std::string& programPath, const std::string& configHome)
{
    CSettingsLocation where;
    const std::string name = SettingsName(programPath);
    const std::string dir = DirectoryOf(programPath);
    where.strBesidePath = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
    where.strWritePath = where.strBesidePath;
    RemoveStaleProfileTemporaries(where.strBesidePath);
    // With no config folder there is nowhere to fall back to, so the path beside the program is
    // kept even when it cannot be written.
    if (CanWriteSettings(where.strBesidePath) || configHome.empty())
        return where;

    const std::string folder = configHome + "/velmora";
    ::mkdir(configHome.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    where.bFallback = true;
    where.strWritePath = folder + "/" + name;
    RemoveStaleProfileTemporaries(where.strWritePath);
    struct stat st {};
    where.bFallbackIsNew = ::lstat(where.strWritePath.c_str(), &st) != 0;
    return where;
}
