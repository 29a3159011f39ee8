/*
 * Asks Linux's /proc for the running executable, and cuts folder parts from paths by text alone.
 */
#include "ModulePath.h"

#include <climits>
#include <unistd.h>

std::string GetModuleFileName()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    // readlink writes no terminating zero, so the length comes from n.
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}
