// Finds the installed font file for a LOGFONT face name with fontconfig. Windows Japanese face
// names that scripts and settings use are first mapped to installed Japanese families by one
// small table; the face name itself is never changed. Remembers its answers.
#pragma once

#include "WinTypes.h"

#include <map>
#include <string>
#include <string_view>

struct CFontMatch {
    std::string file;            // empty: nothing found
    int index = 0;               // face index within the file
    bool syntheticBold = false;  // bold was asked for and the face is not bold
    bool syntheticItalic = false;
};

class CFontMatcher {
public:
    // face: code page 932 bytes, without the vertical "@".
    CFontMatch Match(std::string_view face, LONG weight, bool italic);

    // The family asked of fontconfig for a face name (UTF-8): the table's family for the
    // Windows names it knows (full-width or half-width Latin, any case), else the name itself.
    static std::string FamilyFor(std::string_view faceUtf8);

private:
    std::map<std::string, CFontMatch> m_cache;
};
