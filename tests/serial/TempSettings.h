// A settings file in a fresh temporary folder, removed with the folder.
#pragma once

#include "Profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Lets a test check both sides of a settings file: Write and Read handle its raw bytes, while
// Profile and Int go through a CProfile built anew for each call.
class TempSettings {
public:
    TempSettings()
    {
        char tmpl[] = "/tmp/velmora-serial-XXXXXX";
        if (mkdtemp(tmpl))
            m_dir = tmpl;
        EXPECT_FALSE(m_dir.empty());
    }
    ~TempSettings()
    {
        // Permissions are given back first, because rm cannot empty a folder whose write bit a
        // test has taken away.
        if (!m_dir.empty())
            std::system(("chmod -R u+rwx '" + m_dir + "'; rm -rf '" + m_dir + "'").c_str());
    }
    // A copy would delete the same folder a second time, while the other object still uses it.
    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;

    const std::string& Dir() const { return m_dir; }
    std::string File() const { return m_dir + "/velmora.ini"; }
    CProfile Profile() const { return CProfile(File()); }

    void Write(const std::string& text) const { std::ofstream(File(), std::ios::binary) << text; }
    std::string Read() const
    {
        std::ifstream in(File(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    int Int(const char* key, int missing = -9999) const { return Profile().GetProfileInt("Serial", key, missing); }

private:
    std::string m_dir;
};
