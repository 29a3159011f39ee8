#include "Profile.h"

#include "RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct CIniLine {
    std::string text;  // without its line end
    bool crlf = false; // the line ended with CR LF
};

struct CIniFile {
    std::vector<CIniLine> lines;
    bool endsWithNewline = true;
    bool useCrLf = false;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Far above any settings file; a file that is not a regular one (a FIFO, a device) reads as missing
// rather than blocking or filling memory.
constexpr std::size_t PROFILE_FILE_MAX = 16u * 1024u * 1024u;

std::optional<std::string> ReadAll(const std::string& path, ReadFileResult* result = nullptr)
{
    std::string data;
    const ReadFileResult r = ReadRegularFile(path, data, PROFILE_FILE_MAX);
    if (result)
        *result = r;
    if (r != ReadFileResult::Ok)
        return std::nullopt;
    return data;
}

CIniFile Parse(const std::string& data)
{
    CIniFile ini;
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t nl = data.find('\n', pos);
        CIniLine line;
        if (nl == std::string::npos) {
            line.text = data.substr(pos);
            ini.endsWithNewline = false;
            pos = data.size();
        } else {
            line.text = data.substr(pos, nl - pos);
            pos = nl + 1;
        }
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.crlf = true;
            ini.useCrLf = true;
        }
        ini.lines.push_back(std::move(line));
    }
    return ini;
}

// Section name of a header line, if the line is one.
std::optional<std::string> SectionOf(const std::string& text)
{
    const std::string t = Trim(text);
    if (t.empty() || t[0] != '[')
        return std::nullopt;
    const std::size_t close = t.find(']');
    return Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

// Key and value of an entry line, if the line is one.
bool SplitEntry(const std::string& text, std::string& key, std::string& value)
{
    const std::string t = Trim(text);
    if (t.empty() || t[0] == ';')
        return false;
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

// Index range [begin, end) of the body of the first section of that name; begin is the header.
bool FindSection(const CIniFile& ini, const std::string& section, std::size_t& header, std::size_t& end)
{
    for (std::size_t i = 0; i < ini.lines.size(); ++i) {
        auto name = SectionOf(ini.lines[i].text);
        if (!name || !SameName(*name, section))
            continue;
        header = i;
        end = i + 1;
        while (end < ini.lines.size() && !SectionOf(ini.lines[end].text))
            ++end;
        return true;
    }
    return false;
}

std::optional<std::string> Lookup(const std::string& section, const std::string& key, const std::string& file)
{
    auto data = ReadAll(file);
    if (!data)
        return std::nullopt;
    const CIniFile ini = Parse(*data);
    std::size_t header = 0;
    std::size_t end = 0;
    if (!FindSection(ini, section, header, end))
        return std::nullopt;
    for (std::size_t i = header + 1; i < end; ++i) {
        std::string k;
        std::string v;
        if (SplitEntry(ini.lines[i].text, k, v) && SameName(k, key)) {
            // A value enclosed in matching quotes comes back without them.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return std::nullopt;
}

std::string Serialize(const CIniFile& ini)
{
    std::string out;
    for (std::size_t i = 0; i < ini.lines.size(); ++i) {
        out += ini.lines[i].text;
        const bool last = i + 1 == ini.lines.size();
        if (last && !ini.endsWithNewline)
            break;
        out += ini.lines[i].crlf ? "\r\n" : "\n";
    }
    return out;
}

// The file a write really changes: the target of a link, so that a linked settings file stays a link.
std::string WriteTarget(const std::string& file)
{
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return file;
    char* real = ::realpath(file.c_str(), nullptr);
    if (!real)
        return std::string(); // a dangling link: nothing sound to write
    std::string target(real);
    std::free(real);
    return target;
}

std::string TemporaryPrefix(const std::string& file)
{
    return file + ".tmp-";
}

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces file by data so that a reader, a crash or a kill sees the old or the new content whole.
// The new content is written to a file without a name (O_TMPFILE) and named only just before the
// rename, so a kill leaves a named temporary only inside that short window; where the file system
// cannot make unnamed files, a named one carries the writer's pid, so that the next start can tell
// a dead writer's leftover from a live one's work.
bool WriteAtomically(const std::string& file, const std::string& data)
{
    const std::string target = WriteTarget(file);
    if (target.empty())
        return false;
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        // A file without write permission is not replaced, whoever runs the program.
        if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
            return false;
    }
    const mode_t mode = exists ? (st.st_mode & 07777) : 0644;
    std::string dir = target;
    const std::size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : dir.substr(0, slash));

    const std::string prefix = TemporaryPrefix(target) + std::to_string(::getpid()) + "-";
    std::string name;
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    const bool unnamed = fd >= 0;
    if (!unnamed) {
        std::string tmpl = prefix + "XXXXXX";
        fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        name = tmpl;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    if (exists && ok) // keeps the owner when root writes another user's file; others cannot and need not
        (void)!::fchown(fd, st.st_uid, st.st_gid);
    ok = ok && WriteAll(fd, data) && ::fsync(fd) == 0;
    if (ok && unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100 && name.empty(); ++attempt) {
            const std::string candidate = prefix + std::to_string(attempt);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
                name = candidate;
            else if (errno != EEXIST)
                break;
        }
        ok = !name.empty();
    }
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(name.c_str(), target.c_str()) == 0;
    if (!ok && !name.empty())
        ::unlink(name.c_str());
    return ok;
}

bool IsAllDigits(const std::string& s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool IsAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

namespace {

// Leading decimal number; anything else reads as 0; a missing or empty value gives the default.
int ParseProfileInt(const std::optional<std::string>& value, int nDefault)
{
    if (!value || value->empty())
        return nDefault;
    const std::string& s = *value;
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    unsigned int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        n = n * 10u + static_cast<unsigned>(s[i++] - '0');
    if (negative)
        n = 0u - n;
    return static_cast<int>(n);
}

std::string CutString(std::string value)
{
    if (value.size() > PROFILE_STRING_MAX)
        value.resize(PROFILE_STRING_MAX);
    return value;
}

} // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& strDefault,
                                    const std::string& file)
{
    return CutString(Lookup(section, key, file).value_or(strDefault));
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int nDefault, const std::string& file)
{
    return ParseProfileInt(Lookup(section, key, file), nDefault);
}

BOOL WritePrivateProfileString(const std::string& section, const char* key, const char* value, const std::string& file)
{
    CIniFile ini;
    ReadFileResult read = ReadFileResult::Ok;
    if (auto data = ReadAll(file, &read))
        ini = Parse(*data);
    else if (read != ReadFileResult::NotFound)
        return FALSE; // never replace what could not be read

    const bool crlf = ini.useCrLf;
    // An unterminated last line gets the file's line end once something follows it.
    if (!ini.endsWithNewline && !ini.lines.empty())
        ini.lines.back().crlf = crlf;

    std::size_t header = 0;
    std::size_t end = 0;
    const bool found = FindSection(ini, section, header, end);
    if (!key) {
        if (!found)
            return TRUE;
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(header),
                        ini.lines.begin() + static_cast<std::ptrdiff_t>(end));
        return WriteAtomically(file, Serialize(ini)) ? TRUE : FALSE;
    }

    const CIniLine entry{std::string(key) + "=" + (value ? value : ""), crlf};
    if (!found) {
        if (!value)
            return TRUE;
        if (!ini.lines.empty() && !ini.endsWithNewline)
            ini.endsWithNewline = true;
        if (!ini.lines.empty() && !Trim(ini.lines.back().text).empty())
            ini.lines.push_back(CIniLine{std::string(), crlf});
        ini.lines.push_back(CIniLine{"[" + section + "]", crlf});
        ini.lines.push_back(entry);
        ini.endsWithNewline = true;
        return WriteAtomically(file, Serialize(ini)) ? TRUE : FALSE;
    }

    std::size_t lastEntry = header;
    for (std::size_t i = header + 1; i < end; ++i) {
        std::string k;
        std::string v;
        if (!Trim(ini.lines[i].text).empty())
            lastEntry = i;
        if (SplitEntry(ini.lines[i].text, k, v) && SameName(k, key)) {
            if (value)
                ini.lines[i].text = entry.text;
            else
                ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(i));
            return WriteAtomically(file, Serialize(ini)) ? TRUE : FALSE;
        }
    }
    if (!value)
        return TRUE;
    if (lastEntry + 1 == ini.lines.size())
        ini.endsWithNewline = true;
    ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), entry);
    return WriteAtomically(file, Serialize(ini)) ? TRUE : FALSE;
}

std::optional<std::string> CProfile::Find(const std::string& section, const std::string& key) const
{
    auto value = Lookup(section, key, m_strPath);
    if (!value && !m_strReadBehindPath.empty())
        value = Lookup(section, key, m_strReadBehindPath);
    return value;
}

int CProfile::GetProfileInt(const std::string& section, const std::string& key, int nDefault) const
{
    return ParseProfileInt(Find(section, key), nDefault);
}

std::string CProfile::GetProfileString(const std::string& section, const std::string& key,
                                       const std::string& strDefault) const
{
    return CutString(Find(section, key).value_or(strDefault));
}

BOOL CProfile::WriteProfileInt(const std::string& section, const std::string& key, int value) const
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return WritePrivateProfileString(section, key.c_str(), buffer, m_strPath);
}

BOOL CProfile::WriteProfileString(const std::string& section, const std::string& key, const std::string& value) const
{
    return WritePrivateProfileString(section, key.c_str(), value.c_str(), m_strPath);
}

void RemoveStaleProfileTemporaries(const std::string& file)
{
    const std::string target = WriteTarget(file);
    if (target.empty())
        return;
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, std::max<std::size_t>(slash, 1));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    DIR* folder = ::opendir(dir.c_str());
    if (!folder)
        return;
    const std::string ours = base + ".tmp-";
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        bool stale = false;
        if (name.compare(0, ours.size(), ours) == 0) {
            // <file>.tmp-<pid>-<any>: stale once that writer is gone.
            const std::size_t dash = name.find('-', ours.size());
            const std::string pid = name.substr(ours.size(), dash == std::string::npos ? std::string::npos : dash - ours.size());
            stale = IsAllDigits(pid) && pid.size() < 10 && ::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 &&
                    errno == ESRCH;
        } else if (name.size() == base.size() + 7 && name.compare(0, base.size() + 1, base + ".") == 0) {
            // <file>.XXXXXX, as earlier versions named their temporaries.
            stale = true;
            for (std::size_t i = base.size() + 1; i < name.size(); ++i)
                stale = stale && IsAlnum(name[i]);
        }
        if (!stale)
            continue;
        struct stat st {};
        const std::string path = dir + "/" + name;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
    ::closedir(folder);
}
