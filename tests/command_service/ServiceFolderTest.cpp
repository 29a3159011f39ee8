// The service's folder cannot be taken by another local user: never a shared place such as /tmp,
// and nothing on the way that someone else owns or may write.
#include "CommandService.h"
#include "CommandWire.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks which folder cmdwire::RuntimeFolder chooses, which ones it refuses and why, and that
// CCommandService::Register passes such a refusal on. The tests build small folder trees with
// MakeDir under a fresh temporary folder, then name them through the environment or hand the paths
// straight to RuntimeFolder. SetUp saves the three environment variables before a test changes
// them; TearDown puts them back and deletes the tree.
class ServiceFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/velmora-folder-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one set to an empty string, so that
            // TearDown unsets it again.
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string MakeDir(const std::string& name, mode_t mode)
    {
        const std::string path = dir + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        // The umask cuts the mode given to mkdir (0777 under umask 022 becomes 0755), so chmod
        // sets the exact bits.
        EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
        return path;
    }

    std::string dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    const uid_t uid = geteuid();
};

} // namespace

TEST_F(ServiceFolderTest, WithoutARuntimeFolderTheServiceLivesInTheUsersCacheNotInTmp)
{
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
    const std::string home = MakeDir("home", 0755);
    setenv("HOME", home.c_str(), 1);
    const std::string expected = home + "/.cache/velmora-" + std::to_string(uid);
    // Find has to come before Create, which makes the folder and would leave this check proving
    // nothing.
    EXPECT_EQ(cmdwire::RuntimeFolder(cmdwire::FolderAccess::Find), expected) << "a client finds the same place before it exists";
    EXPECT_EQ(cmdwire::RuntimeFolder(cmdwire::FolderAccess::Create), expected);
    struct stat st {};
    ASSERT_EQ(stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    unsetenv("HOME");
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    EXPECT_EQ(cmdwire::RuntimeFolder(cmdwire::FolderAccess::Create), home + "/cache/velmora-" + std::to_string(uid));
}

TEST_F(ServiceFolderTest, EveryFolderOnTheWayMustBeOursOrRootsAndClosedToOthers)
{
    MakeDir("open", 0777);     // anyone may rename what is in it
    MakeDir("group", 0770);
    MakeDir("sticky", 01777);  // like /tmp: others may add, not take ours away
    // Parents come first, as mkdir makes one level only. Both run folders are 0700, so only the
    // parent differs between them.
    MakeDir("sticky/run", 0700);
    MakeDir("open/run", 0700);
    struct Row {
        const char* xdg;      // relative to dir, or nullptr
        const char* fallback; // relative to dir
        bool usable;
    } rows[] = {
        {"open/run", "sticky", false},       // the runtime folder itself sits in an open folder
        {nullptr, "open/cache", false},      // so does the fallback
        {nullptr, "group", false},
        {"sticky/run", "open", true},
        {nullptr, "sticky", true},
    };
    for (const Row& row : rows) {
        const std::string xdg = row.xdg ? dir + "/" + row.xdg : std::string();
        std::string error;
        const std::string folder =
            cmdwire::RuntimeFolder(row.xdg ? xdg.c_str() : nullptr, dir + "/" + row.fallback, uid, cmdwire::FolderAccess::Create, &error);
        EXPECT_EQ(!folder.empty(), row.usable) << (row.xdg ? row.xdg : "-") << " " << row.fallback << ": " << error;
        if (!row.usable) {
            EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
        }
    }
}

TEST_F(ServiceFolderTest, AFolderOnTheWayOwnedByAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    const std::string theirs = MakeDir("theirs", 0755);
    // Mode 0755 gives nobody else write access, which leaves the owner as the only ground for
    // refusal.
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_EQ(cmdwire::RuntimeFolder(nullptr, theirs + "/cache", uid, cmdwire::FolderAccess::Create, &error), "");
    EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
}

TEST_F(ServiceFolderTest, TheServiceSaysWhyItCannotStart)
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives on for the other tests, as theirs does
    const std::string open = MakeDir("open", 0777);
    MakeDir("open/run", 0700);
    setenv("XDG_RUNTIME_DIR", (open + "/run").c_str(), 1);
    CCommandService service;
    CCommandService::RegisterFailure failure;
    EXPECT_FALSE(service.Register("VELMORA", &failure));
    EXPECT_EQ(failure.reason, CCommandService::RegisterFailure::NoFolder);
    // The detail must name the open parent, not the run folder inside it, which is 0700.
    EXPECT_NE(failure.detail.find(open + " is open to other users"), std::string::npos) << failure.detail;
}
