/*
 * Turns script names into file-system paths and finds the files they mean on a case-sensitive
 * system. FromScriptName only rewrites the text; FindNoCase then checks the disk, using
 * MatchInFolder to list a folder whenever a component is missing as spelled. Names are compared by
 * their Folded forms, while the path returned carries the spelling found on disk.
 */
#include "PathLookup.h"

#include "CodePage.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace pathlookup {

namespace {

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Upper and lower case letters fold to one value; a byte that is not valid UTF-8 stays itself,
// apart from every code point.
std::u32string Folded(std::string_view name)
{
    std::u32string out;
    std::size_t i = 0;
    while (i < name.size()) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Length 0 marks a byte that cannot start a sequence: a stray continuation byte, 0xC0 or
        // 0xC1.
        std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        char32_t cp = c;
        if (len > 1) {
            if (i + len > name.size())
                len = 0;
            // Keeps the lead byte's payload bits: for 0xC3 0x89 the mask is 0x1F, giving 3, and
            // the loop makes 0xC9, which folds to 0xE9.
            cp = c & (0xFF >> (len + 1));
            for (std::size_t k = 1; k < len; ++k) {
                const auto t = static_cast<unsigned char>(name[i + k]);
                if ((t & 0xC0) != 0x80) {
                    len = 0;
                    break;
                }
                cp = (cp << 6) | (t & 0x3F);
            }
        }
        if (len == 0) {
            out += static_cast<char32_t>(0x110000 + c);
            // Only this one byte is given up, so decoding starts afresh at the next.
            ++i;
            continue;
        }
        // These capitals lie 0x20 below their small letters, but 0x0400-0x040F lie 0x50 below.
        // 0x00D7 is the multiplication sign, not a letter.
        if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xFF21 && cp <= 0xFF3A) || (cp >= 0x0391 && cp <= 0x03A9) ||
            (cp >= 0x0410 && cp <= 0x042F) || (cp >= 0x00C0 && cp <= 0x00DE && cp != 0x00D7))
            cp += 0x20;
        else if (cp >= 0x0400 && cp <= 0x040F)
            cp += 0x50;
        out += cp;
        i += len;
    }
    return out;
}

// The entry of folder dir (empty: the current folder) equal to name without regard to case.
bool MatchInFolder(const std::string& dir, const std::string& name, std::string& entry)
{
    DIR* folder = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!folder)
        return false;
    const std::u32string wanted = Folded(name);
    std::vector<std::string> matches;
    while (const dirent* e = ::readdir(folder)) {
        if (Folded(e->d_name) == wanted)
            matches.emplace_back(e->d_name);
    }
    ::closedir(folder);
    if (matches.empty())
        return false;
    // readdir promises no order, so taking the smallest keeps the choice the same from run to run.
    entry = *std::min_element(matches.begin(), matches.end());
    return true;
}

} // namespace

std::string FromScriptName(std::string_view codePageName)
{
    std::string path = cp932::ToUtf8(codePageName);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool FindNoCase(const std::string& path, std::string& found)
{
    if (path.empty())
        return false;
    if (Exists(path)) {
        found = path;
        return true;
    }
    // base holds the part already resolved, in its on-disk spelling; for a relative path it starts
    // empty, which MatchInFolder reads as the current folder.
    std::string base = path[0] == '/' ? "/" : "";
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty())
            continue;
        std::string next = base + part;
        if (!Exists(next)) {
            std::string entry;
            if (part == "." || part == ".." || !MatchInFolder(base, part, entry))
                return false;
            next = base + entry;
        }
        base = next;
        // After a last component without a slash, pos is one past the size: "a/b" ends with pos 4
        // against size 3, so no '/' is added.
        if (pos <= path.size())
            base += '/';
    }
    // A trailing '/' is kept only when the path had one.
    if (!base.empty() && base.back() == '/' && path.back() != '/' && base.size() > 1)
        base.pop_back();
    found = base;
    return true;
}

} // namespace pathlookup
