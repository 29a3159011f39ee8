// The private folder that holds the command service's sockets, chosen so that no other local user
// can take it first or swap it: every folder on the way must belong to root or to the user and be
// writable by nobody else (a sticky folder such as /tmp excepted, where others cannot rename what
// is ours), and the folder itself must be the user's, a real folder, with no access for others.
#pragma once

#include <string>
#include <sys/types.h>

namespace cmdwire {

// The service makes its folder before it listens; a client only looks for it.
enum class FolderAccess { Find, Create };

// "$XDG_RUNTIME_DIR/velmora" when that variable names an absolute folder owned by uid, else
// "<fallbackRoot>/velmora-<uid>". Links on the way are resolved and the real path is checked and
// returned. With Create the folder (and a missing fallbackRoot) is made 0700, and the folder is
// narrowed to 0700 when it is wider. Empty, with error saying why, when any folder on the way
// fails the rules above. With Find a missing folder is no error: its path comes back, so that
// a client's connect finds nothing there.
std::string RuntimeFolder(const char* xdgRuntimeDir, const std::string& fallbackRoot, uid_t uid,
                          FolderAccess access, std::string* error = nullptr);
// The same for this process: its XDG_RUNTIME_DIR, its cache folder ($XDG_CACHE_HOME, else
// ~/.cache) as the fallback root, and its effective uid. Never a shared folder such as /tmp,
// where another user could create the name first.
std::string RuntimeFolder(FolderAccess access, std::string* error = nullptr);

} // namespace cmdwire
