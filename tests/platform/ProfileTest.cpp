/*
 * Exercises reading and writing INI files, both through the free profile functions and through a
 * CProfile bound to one path. The fixture gives each test a fresh temporary folder, and a test
 * that needs a starting file writes its raw bytes there. Results are checked as looked-up values
 * or as the whole file text, so line endings, blank lines and comments count too. The failed-write
 * test also changes process-wide state, the file-size limit and the SIGXFSZ action, and has to put
 * both back.
 */
#include "Profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/velmora-profile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_file = m_dir + "/test.ini";
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    void Write(const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before the code under test opens it.
        std::ofstream(m_file, std::ios::binary) << text;
    }
    std::string Read() const
    {
        std::ifstream in(m_file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string m_dir;
    std::string m_file;
};

} // namespace

TEST_F(ProfileTest, MissingFileOrKeyGivesDefault)
{
    EXPECT_EQ(GetPrivateProfileInt("A", "x", 7, m_file), 7);
    EXPECT_EQ(GetPrivateProfileString("A", "x", "def", m_file), "def");
    Write("[A]\nx=1\n");
    EXPECT_EQ(GetPrivateProfileInt("A", "y", -3, m_file), -3);
    EXPECT_EQ(GetPrivateProfileInt("B", "x", 9, m_file), 9);
}

TEST_F(ProfileTest, ReadsWithIniSemantics)
{
    Write("; comment\r\n[Velmora]\r\nVersion = 2.1(32) \r\nempty=\r\n[fonthorz]\r\nHEIGHT=-18\r\n"
          "Weight=700px\r\nName=abc\r\nquoted=\"a b\"\r\n[Other]\r\nheight=5\r\n");
    EXPECT_EQ(GetPrivateProfileString("velmora", "version", "", m_file), "2.1(32)");
    EXPECT_EQ(GetPrivateProfileInt("FontHorz", "Height", 0, m_file), -18);
    // Integer parsing stops at the first character that is not a digit, so 700px gives 700. A
    // value with no leading number gives 0, not the default.
    EXPECT_EQ(GetPrivateProfileInt("FontHorz", "Weight", 0, m_file), 700);
    EXPECT_EQ(GetPrivateProfileInt("FontHorz", "Name", 4, m_file), 0);
    // An empty value counts as missing for an integer, which gives the default 4, but as a real
    // empty string for the string lookup below.
    EXPECT_EQ(GetPrivateProfileInt("Velmora", "empty", 4, m_file), 4);
    EXPECT_EQ(GetPrivateProfileString("Velmora", "empty", "d", m_file), "");
    EXPECT_EQ(GetPrivateProfileString("FontHorz", "quoted", "", m_file), "a b");
    EXPECT_EQ(GetPrivateProfileInt("Other", "Height", 0, m_file), 5);
}

TEST_F(ProfileTest, LongStringsAreCutAt259Bytes)
{
    Write("[S]\nk=" + std::string(400, 'x') + "\n");
    EXPECT_EQ(GetPrivateProfileString("S", "k", "", m_file).size(), 259u);
}

TEST_F(ProfileTest, WriteKeepsEveryOtherLine)
{
    const std::string before = "; keep me\n[Velmora]\nVersion=1\nUnknown=u\n\n[Other]\n# odd line\nx=1\n";
    Write(before);
    ASSERT_TRUE(WritePrivateProfileString("velmora", "VERSION", "2.1(32)", m_file));
    ASSERT_TRUE(WritePrivateProfileString("Velmora", "Window", "0,1", m_file));
    ASSERT_TRUE(WritePrivateProfileString("FontHorz", "Height", "24", m_file));
    // Section and key match without regard to case, and the replaced line takes the caller's
    // spelling. The new key goes after the section's last non-blank line, ahead of the blank
    // separator; a new section is appended after a blank line.
    EXPECT_EQ(Read(), "; keep me\n[Velmora]\nVERSION=2.1(32)\nUnknown=u\nWindow=0,1\n\n[Other]\n# odd line\nx=1\n"
                      "\n[FontHorz]\nHeight=24\n");
}

TEST_F(ProfileTest, WriteKeepsCrLfFilesAndRemovesKeys)
{
    // The last line has no line end on purpose: adding z must first finish y=2, and with CR LF
    // like the rest of the file.
    Write("[A]\r\nx=1\r\ny=2");
    ASSERT_TRUE(WritePrivateProfileString("A", "z", "3", m_file));
    ASSERT_TRUE(WritePrivateProfileString("A", "x", nullptr, m_file));
    EXPECT_EQ(Read(), "[A]\r\ny=2\r\nz=3\r\n");
    // A null key removes the whole section, header included, where a null value above removed one
    // key.
    ASSERT_TRUE(WritePrivateProfileString("A", nullptr, nullptr, m_file));
    EXPECT_EQ(Read(), "");
}

TEST_F(ProfileTest, FailedWriteLeavesTheOldFileWhole)
{
    Write("[A]\nx=1\n");
    // A file-size limit makes the write of the new content fail part-way, even for root.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit tight = old;
    // Only the soft limit is lowered, so the process may raise it again without privileges.
    tight.rlim_cur = 4;
    // Exceeding the limit raises SIGXFSZ, which by default kills the process. Ignored, it lets the
    // write return an error instead.
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const BOOL ok = WritePrivateProfileString("A", "x", "2222222222", m_file);
    // The limit is lifted before any check runs, since it applies to every file this process
    // writes, test reports included.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Read(), "[A]\nx=1\n");
    EXPECT_EQ(std::system(("test $(ls -A '" + m_dir + "' | wc -l) -eq 1").c_str()), 0) << "temporary file left behind";
}

TEST_F(ProfileTest, WriteIntoMissingFolderFails)
{
    EXPECT_FALSE(WritePrivateProfileString("A", "x", "1", m_dir + "/nope/x.ini"));
}

TEST_F(ProfileTest, ProfileObjectWritesDecimalIntegers)
{
    CProfile profile(m_file);
    ASSERT_TRUE(profile.WriteProfileInt("Window", "HideFrame", -5));
    EXPECT_EQ(profile.GetProfileInt("window", "hideframe", 0), -5);
    EXPECT_EQ(Read(), "[Window]\nHideFrame=-5\n");
}
