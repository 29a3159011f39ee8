/*
 * Finds, and for the service creates, the private folder where the sockets live. The environment
 * gives a root folder, which is resolved to its real path and checked folder by folder; then the
 * program's own folder below it is made if asked, opened and checked through the descriptor. A
 * failure at any of these steps gives an empty path. The caller's access mode decides whether a
 * missing folder is created or merely named.
 */
#include "RuntimeFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmdwire {

namespace {

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// An empty result leaves errno as realpath set it, and RuntimeFolder reads it to tell a missing
// folder from other failures.
std::string RealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string result(real);
    std::free(real);
    return result;
}

// Whether another user could remove, rename or replace anything below this folder.
bool IsSafeOnTheWay(const struct stat& st, uid_t uid)
{
    if (!S_ISDIR(st.st_mode) || (st.st_uid != 0 && st.st_uid != uid))
        return false;
    // Mode 0755 passes, 0775 does not, and 1777 passes because in a sticky folder only an entry's
    // owner, the folder's owner or root may rename or remove it.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// Checks "/" and every folder of the real path realDir down to and including realDir.
bool CheckTheWay(const std::string& realDir, uid_t uid, std::string* error)
{
    std::size_t end = 0;
    do {
        end = realDir.find('/', end + 1);
        const std::string part = end == std::string::npos ? realDir : realDir.substr(0, std::max<std::size_t>(end, 1));
        struct stat st {};
        // The path has already been resolved, so lstat meeting a link means something changed
        // since; a link is not a directory and is refused.
        if (::lstat(part.c_str(), &st) != 0 || !IsSafeOnTheWay(st, uid)) {
            SetError(error, part + (st.st_uid != 0 && st.st_uid != uid ? " belongs to another user"
                                                                          : " is open to other users"));
            return false;
        }
    } while (end != std::string::npos);
    return true;
}

// Relative values are skipped and the next source is tried. An empty result makes RuntimeFolder
// report that there is no private folder.
std::string UserCacheHome()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        return cache;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.cache";
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return std::string(pw->pw_dir) + "/.cache";
    return std::string();
}

} // namespace

std::string RuntimeFolder(const char* xdgRuntimeDir, const std::string& fallbackRoot, uid_t uid,
                          FolderAccess access, std::string* error)
{
    const bool create = access == FolderAccess::Create;
    std::string root;
    std::string leaf;
    struct stat st {};
    // A variable that fails any of these tests leads to the fallback root. Once its folder is
    // accepted here, a later failure is final and the fallback is not tried.
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/' && ::stat(xdgRuntimeDir, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == uid) {
        root = RealPath(xdgRuntimeDir);
        leaf = "velmora";
    } else {
        if (fallbackRoot.empty() || fallbackRoot[0] != '/') {
            SetError(error, "no private folder for the service: neither XDG_RUNTIME_DIR nor a home folder is set");
            return {};
        }
        // Makes one level only: if the parent of the fallback root is missing too, this fails. An
        // existing folder is fine and is checked below.
        if (create && ::mkdir(fallbackRoot.c_str(), 0700) != 0 && errno != EEXIST) {
            SetError(error, "cannot create " + fallbackRoot + ": " + std::strerror(errno));
            return {};
        }
        root = RealPath(fallbackRoot);
        if (root.empty()) {
            // errno still comes from realpath here, so no call may be put in between.
            if (!create && errno == ENOENT)
                return fallbackRoot + "/velmora-" + std::to_string(uid); // nothing can be listening there
            SetError(error, fallbackRoot + " is not a usable folder: " + std::strerror(errno));
            return {};
        }
        // The fallback root may serve more than one uid, so the name carries it: uid 1000 gets
        // velmora-1000.
        leaf = "velmora-" + std::to_string(uid);
    }
    if (root.empty() || !CheckTheWay(root, uid, error))
        return {};
    const std::string folder = (root == "/" ? std::string() : root) + "/" + leaf;

    // Whatever already has this name also gives EEXIST; the open and the checks after it decide
    // whether it can be used.
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetError(error, "cannot create " + folder + ": " + std::strerror(errno));
        return {};
    }
    // Checked through a descriptor that refuses links, so what is checked is what is used.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (!create && errno == ENOENT)
            return folder; // nothing can be listening there
        SetError(error, folder + " is not a usable folder: " + std::strerror(errno));
        return {};
    }
    bool ok = ::fstat(fd, &st) == 0;
    // The owner is checked before the mode, so the mode of another user's folder is never changed.
    // A folder with mode 0755 leaves 055 under the mask: Create narrows it to 0700 and goes on,
    // Find refuses it.
    if (ok && st.st_uid != uid) {
        SetError(error, folder + " belongs to another user");
        ok = false;
    } else if (ok && (st.st_mode & 077) != 0 && !(create && ::fchmod(fd, 0700) == 0)) {
        SetError(error, folder + " is open to other users");
        ok = false;
    }
    ::close(fd);
    return ok ? folder : std::string();
}

std::string RuntimeFolder(FolderAccess access, std::string* error)
{
    // The environment is read on every call, so service and client meet at the same path only when
    // they see the same variables and run as the same user.
    return RuntimeFolder(std::getenv("XDG_RUNTIME_DIR"), UserCacheHome(), ::geteuid(), access, error);
}

} // namespace cmdwire
