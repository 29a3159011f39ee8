// INI files with the semantics of the Windows private-profile functions.
//
// Section and key names match without regard to ASCII case; blanks around names and values are
// trimmed; strings come back with at most 259 bytes; a missing key or file gives the default.
// A write keeps every other line of the file as it was and replaces the file atomically
// (temporary file in the same folder, then rename), so a failed or killed write leaves the old file
// whole. A linked file is written through the link (its target changes, the link stays); a file
// without write permission is never replaced, not even by root. A file that is not a regular one
// reads as missing and is not written. Values are code page 932 bytes, stored as they are.
#pragma once

#include "WinTypes.h"

#include <optional>
#include <string>

constexpr std::size_t PROFILE_STRING_MAX = 259;

int GetPrivateProfileInt(const std::string& section, const std::string& key, int nDefault, const std::string& file);
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& strDefault,
                                    const std::string& file);
// value == nullptr removes the key; key == nullptr removes the whole section.
BOOL WritePrivateProfileString(const std::string& section, const char* key, const char* value, const std::string& file);

// Removes the temporaries that writes of file left when their writer was killed: those of writers
// that are gone, and the <file>.XXXXXX names of earlier versions. Files of other users stay.
void RemoveStaleProfileTemporaries(const std::string& file);

// The application's profile: one settings file that every part of the program reads and writes,
// optionally read ahead of a second one that is only read (a key missing from the first comes
// from the second).
class CProfile {
public:
    CProfile() = default;
    explicit CProfile(std::string path, std::string readBehindPath = std::string())
        : m_strPath(std::move(path)), m_strReadBehindPath(std::move(readBehindPath)) {}

    // The file that is written (and read first); the plugin gets this one.
    const std::string& GetPath() const { return m_strPath; }
    const std::string& GetReadBehindPath() const { return m_strReadBehindPath; }
    void SetPath(std::string path) { m_strPath = std::move(path); }

    int GetProfileInt(const std::string& section, const std::string& key, int nDefault) const;
    std::string GetProfileString(const std::string& section, const std::string& key,
                                 const std::string& strDefault = std::string()) const;
    BOOL WriteProfileInt(const std::string& section, const std::string& key, int value) const;
    BOOL WriteProfileString(const std::string& section, const std::string& key, const std::string& value) const;

private:
    std::optional<std::string> Find(const std::string& section, const std::string& key) const;

    std::string m_strPath;
    std::string m_strReadBehindPath;
};
