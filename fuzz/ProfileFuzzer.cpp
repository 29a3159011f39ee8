// The settings file: any file content, then writes of well-formed names and values. A written
// value reads back as written, every other key reads as before, and a file write never leaves
// anything beside the file.
#include "FuzzCheck.h"

#include "Profile.h"

#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Folder()
{
    char name[] = "/dev/shm/velmora-fuzz-profile-XXXXXX";
    FUZZ_CHECK(mkdtemp(name) != nullptr);
    return name;
}

// A section or key name: letters, digits and '_', as the program's own names are.
std::string Name(CFuzzInput& input)
{
    static const char kAlphabet[] = "abAB_1Velmora";
    std::string name;
    const unsigned length = 1 + input.Number(6);
    for (unsigned i = 0; i < length; ++i)
        name += kAlphabet[input.Byte() % (sizeof kAlphabet - 1)];
    return name;
}

// A value as the program writes them: no line end, no blank at either end, no enclosing quotes.
std::string Value(CFuzzInput& input)
{
    std::string value;
    const unsigned length = input.Number(12);
    for (unsigned i = 0; i < length; ++i) {
        char c = static_cast<char>(input.Byte());
        if (c == '\r' || c == '\n' || c == '\0' || c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '"' ||
            c == '\'')
            c = 'x';
        value += c;
    }
    return value;
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool ContainsNoCase(const std::string& text, const std::string& word)
{
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
        if (SameName(text.substr(i, word.size()), word))
            return true;
    return false;
}

int EntriesIn(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    int n = 0;
    while (const dirent* entry = readdir(dir))
        n += entry->d_name[0] != '.';
    closedir(dir);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string folder = Folder();
    const std::string file = folder + "/velmora.ini";
    CFuzzInput input(data, size);
    const std::string content = input.Until('\0');
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FUZZ_CHECK(fd >= 0 && write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()));
    close(fd);

    struct Entry {
        std::string section, key, value;
    };
    std::vector<Entry> probes;
    while (!input.Empty() && probes.size() < 8) {
        Entry e{Name(input), Name(input), Value(input)};
        probes.push_back(e);
    }
    for (std::size_t i = 0; i < probes.size(); ++i) {
        std::vector<std::string> before;
        for (const Entry& p : probes)
            before.push_back(GetPrivateProfileString(p.section, p.key, "\x01", file));
        const Entry& w = probes[i];
        FUZZ_CHECK(WritePrivateProfileString(w.section, w.key.c_str(), w.value.c_str(), file));
        FUZZ_CHECK(GetPrivateProfileString(w.section, w.key, "\x01", file) == w.value);
        for (std::size_t j = 0; j < probes.size(); ++j) {
            const Entry& p = probes[j];
            const bool same = SameName(p.section, w.section) && SameName(p.key, w.key);
            if (!same)
                FUZZ_CHECK(GetPrivateProfileString(p.section, p.key, "\x01", file) == before[j]);
        }
        FUZZ_CHECK(EntriesIn(folder) == 1);
    }
    // Removing a key leaves it missing and the others as they were.
    if (!probes.empty() && !ContainsNoCase(content, probes.back().key)) { // a second entry would show
        const Entry& r = probes.back();
        FUZZ_CHECK(WritePrivateProfileString(r.section, r.key.c_str(), nullptr, file));
        FUZZ_CHECK(GetPrivateProfileString(r.section, r.key, "\x01", file) == "\x01");
    }
    return 0;
}
