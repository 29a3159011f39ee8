#include "Profile.h"

#include <cerrno>
#include <cstdio>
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

std::optional<std::string> ReadAll(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    std::string data;
    char buffer[8192];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.append(buffer, n);
    std::fclose(f);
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

bool WriteAtomically(const std::string& file, const std::string& data)
{
    std::string tmpl = file + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return false;
    struct stat st {};
    const mode_t mode = (::stat(file.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
    bool ok = fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(name.data(), file.c_str()) == 0;
    if (!ok)
        ::unlink(name.data());
    return ok;
}

} // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& strDefault,
                                    const std::string& file)
{
    std::string value = Lookup(section, key, file).value_or(strDefault);
    if (value.size() > PROFILE_STRING_MAX)
        value.resize(PROFILE_STRING_MAX);
    return value;
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int nDefault, const std::string& file)
{
    const auto value = Lookup(section, key, file);
    if (!value || value->empty())
        return nDefault;
    // Leading decimal number; anything else reads as 0.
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

BOOL WritePrivateProfileString(const std::string& section, const char* key, const char* value, const std::string& file)
{
    CIniFile ini;
    if (auto data = ReadAll(file))
        ini = Parse(*data);
    else if (errno != ENOENT)
        return FALSE;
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

int CProfile::GetProfileInt(const std::string& section, const std::string& key, int nDefault) const
{
    return GetPrivateProfileInt(section, key, nDefault, m_strPath);
}

std::string CProfile::GetProfileString(const std::string& section, const std::string& key,
                                       const std::string& strDefault) const
{
    return GetPrivateProfileString(section, key, strDefault, m_strPath);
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
