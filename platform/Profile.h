// INI files with the semantics of the Windows private-profile functions.
//
// Section and key names match without regard to ASCII case; blanks around names and values are
// trimmed; strings come back with at most 259 bytes; a missing key or file gives the default.
// A write keeps every other line of the file as it was and replaces the file atomically
// (temporary file in the same folder, then rename), so a failed write leaves the old file whole.
// Values are code page 932 bytes, stored as they are.
#pragma once

#include "WinTypes.h"

#include <string>

constexpr std::size_t PROFILE_STRING_MAX = 259;

int GetPrivateProfileInt(const std::string& section, const std::string& key, int nDefault, const std::string& file);
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& strDefault,
                                    const std::string& file);
// value == nullptr removes the key; key == nullptr removes the whole section.
BOOL WritePrivateProfileString(const std::string& section, const char* key, const char* value, const std::string& file);

// The application's profile: one settings file that every part of the program reads and writes.
class CProfile {
public:
    CProfile() = default;
    explicit CProfile(std::string path) : m_strPath(std::move(path)) {}

    const std::string& GetPath() const { return m_strPath; }
    void SetPath(std::string path) { m_strPath = std::move(path); }

    int GetProfileInt(const std::string& section, const std::string& key, int nDefault) const;
    std::string GetProfileString(const std::string& section, const std::string& key,
                                 const std::string& strDefault = std::string()) const;
    BOOL WriteProfileInt(const std::string& section, const std::string& key, int value) const;
    BOOL WriteProfileString(const std::string& section, const std::string& key, const std::string& value) const;

private:
    std::string m_strPath;
};
