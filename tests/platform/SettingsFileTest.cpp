// Where settings are read and written, with real files: a read-only program folder, a read-only
// file, a linked file, temporaries of killed writes. Root ignores permission bits, so the checks
// that depend on them run in a child process as an ordinary user.
#include "Profile.h"
#include "SettingsFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <grp.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The chown command in AsUser spells out the same number, so the two must change together.
constexpr uid_t kNobody = 65534;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a link with a missing target still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

// Builds a small tree for each test: a program folder holding a dummy program file, and the name
// of a config folder. The config folder is deliberately not created, so tests can see whether the
// code under test makes it. Tests that count the entries of the program folder include the dummy
// file.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/velmora-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_prog = m_dir + "/prog";
        m_config = m_dir + "/config";
        ASSERT_EQ(mkdir(m_prog.c_str(), 0755), 0);
        Write(m_prog + "/velmora", "program");
    }
    void TearDown() override
    {
        // Write permission comes back first, because an ordinary user cannot delete entries from a
        // folder that a test has set to 0555.
        std::system(("chmod -R u+w '" + m_dir + "' 2>/dev/null; rm -rf '" + m_dir + "'").c_str());
    }

    // Runs fn in a child process as an ordinary user (the tree is given to that user first when
    // the test runs as root) and returns the lines fn wrote, so the parent can check them.
    std::string AsUser(const std::function<void(std::ostream&)>& fn)
    {
        if (geteuid() == 0 && std::system(("chown -R 65534:65534 '" + m_dir + "'").c_str()) != 0)
            return "chown failed";
        int fds[2];
        if (pipe(fds) != 0)
            return "pipe failed";
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // Groups go first and the user id last: once setuid has given up root, the process may
            // no longer change its groups.
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
                _exit(2);
            std::ostringstream out;
            // A failed gtest check in the child would not reach the parent's results, so fn
            // reports as text and the parent does the comparing.
            fn(out);
            const std::string text = out.str();
            (void)!write(fds[1], text.data(), text.size());
            // _exit skips the exit handlers and the flushing of stdio buffers inherited from the
            // parent, which could otherwise print pending test output twice.
            _exit(0);
        }
        // While the parent holds a write end open, the read loop below would never see end of
        // file.
        close(fds[1]);
        std::string text;
        char buffer[4096];
        ssize_t n;
        // The pipe is drained before waitpid; waiting first could hang both sides if the child
        // filled the pipe.
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that crashed or could not drop its rights yields a text that no expected output
        // matches.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
    }

    // Starts as the program would, writes a height and the version at exit, and reports what it
    // read and where it wrote.
    void RunOnce(std::ostream& out)
    {
        const CSettingsLocation where = ChooseSettingsLocation(m_prog + "/velmora", m_config);
        const CProfile profile = where.MakeProfile();
        // The temporary folder's random name is cut off so that expected lines can be fixed
        // strings. Since C++17 chained << operands are evaluated left to right, so the height
        // shown is the one read before 44 is written.
        out << "write=" << where.strWritePath.substr(m_dir.size()) << " new=" << where.bFallbackIsNew
            << " service=" << profile.GetProfileString("Velmora", "DdeServiceName", "-")
            << " height=" << profile.GetProfileInt("FontHorz", "Height", 0)
            << " wrote=" << profile.WriteProfileInt("FontHorz", "Height", 44) << "\n";
    }

    std::string m_dir;
    std::string m_prog;
    std::string m_config;
};

} // namespace

TEST_F(SettingsFileTest, BesideTheProgramWhenItsFolderCanBeWritten)
{
    // The first run finds no file and reports height 0; the second reads back the 44 that the
    // first one stored.
    EXPECT_EQ(AsUser([&](std::ostream& out) {
                  RunOnce(out);
                  RunOnce(out);
              }),
              "write=/prog/velmora.ini new=0 service=- height=0 wrote=1\n"
              "write=/prog/velmora.ini new=0 service=- height=44 wrote=1\n");
    EXPECT_FALSE(Exists(m_config)) << "no fallback folder is made when it is not needed";
    // The settings name follows the program name with its extension replaced: telop.bin gives
    // telop.ini.
    EXPECT_EQ(ChooseSettingsLocation(m_dir + "/telop.bin", m_config).strBesidePath, m_dir + "/telop.ini");
}

TEST_F(SettingsFileTest, AReadOnlyFolderIsReadAndTheFallbackWrittenAndReadAheadOfIt)
{
    const std::string preinstalled = "[Velmora]\nDdeServiceName=STAGE\n[FontHorz]\nHeight=33\n";
    Write(m_prog + "/velmora.ini", preinstalled);
    // With mode 0555 no file can be created or renamed in the program folder, which forces the
    // fallback.
    ASSERT_EQ(chmod(m_prog.c_str(), 0555), 0);
    // The service name comes from the preinstalled file in both runs. The height goes from its 33
    // to 44 in the second run, because the fallback is looked up first, and new drops to 0 because
    // the fallback file now exists.
    EXPECT_EQ(AsUser([&](std::ostream& out) {
                  RunOnce(out);
                  RunOnce(out);
              }),
              "write=/config/velmora/velmora.ini new=1 service=STAGE height=33 wrote=1\n"
              "write=/config/velmora/velmora.ini new=0 service=STAGE height=44 wrote=1\n");
    EXPECT_EQ(Read(m_prog + "/velmora.ini"), preinstalled);
    // Only the written key is in the fallback; the preinstalled settings are not copied into it.
    EXPECT_EQ(Read(m_config + "/velmora/velmora.ini"), "[FontHorz]\nHeight=44\n");
}

TEST_F(SettingsFileTest, AFileWithoutWritePermissionIsNeverReplaced)
{
    const std::string preinstalled = "[FontHorz]\nHeight=33\n";
    Write(m_prog + "/velmora.ini", preinstalled);
    // The folder stays writable here, so replacing the file by a rename would be possible. The
    // file's own mode has to be what prevents it.
    ASSERT_EQ(chmod((m_prog + "/velmora.ini").c_str(), 0444), 0);
    // Not even by root, whom permission bits do not stop.
    EXPECT_FALSE(WritePrivateProfileString("FontHorz", "Height", "1", m_prog + "/velmora.ini"));
    EXPECT_EQ(AsUser([&](std::ostream& out) { RunOnce(out); }),
              "write=/config/velmora/velmora.ini new=1 service=- height=33 wrote=1\n");
    EXPECT_EQ(Read(m_prog + "/velmora.ini"), preinstalled);
    struct stat st {};
    ASSERT_EQ(stat((m_prog + "/velmora.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(SettingsFileTest, ALinkedFileIsWrittenThroughTheLink)
{
    const std::string shared = m_dir + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    Write(shared + "/stage.ini", "[Velmora]\nDdeServiceName=STAGE\n");
    ASSERT_EQ(chmod((shared + "/stage.ini").c_str(), 0640), 0);
    // A relative link target is resolved from the folder holding the link, so this leads from prog
    // to the sibling folder shared.
    ASSERT_EQ(symlink("../shared/stage.ini", (m_prog + "/velmora.ini").c_str()), 0);
    EXPECT_EQ(AsUser([&](std::ostream& out) { RunOnce(out); }),
              "write=/prog/velmora.ini new=0 service=STAGE height=0 wrote=1\n");
    struct stat st {};
    // lstat looks at the link itself; the stat call further down follows it to the target, whose
    // mode is then checked.
    ASSERT_EQ(lstat((m_prog + "/velmora.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(Read(shared + "/stage.ini"), "[Velmora]\nDdeServiceName=STAGE\n\n[FontHorz]\nHeight=44\n");
    ASSERT_EQ(stat((shared + "/stage.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the target keeps its mode";
    EXPECT_EQ(std::system(("test $(ls -A '" + shared + "' | wc -l) -eq 1").c_str()), 0) << "no temporary beside it";
}

TEST_F(SettingsFileTest, AFifoInPlaceOfTheFileReadsAsMissingWithoutBlocking)
{
    alarm(30); // a blocking open fails the test instead of hanging it
    ASSERT_EQ(mkfifo((m_prog + "/velmora.ini").c_str(), 0644), 0);
    const CSettingsLocation where = ChooseSettingsLocation(m_prog + "/velmora", m_config);
    EXPECT_TRUE(where.bFallback);
    // The FIFO counts as missing and the fallback does not exist either, so the caller's default 7
    // comes back.
    EXPECT_EQ(where.MakeProfile().GetProfileInt("FontHorz", "Height", 7), 7);
    EXPECT_FALSE(WritePrivateProfileString("FontHorz", "Height", "1", m_prog + "/velmora.ini"));
    alarm(0);
}

TEST_F(SettingsFileTest, TemporariesOfGoneWritersAreRemovedAtStart)
{
    // A child that exits at once and has been waited for leaves a process id that belonged to a
    // real process but is no longer in use.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string base = m_prog + "/velmora.ini";
    // Two name forms count as temporaries: one carrying the writer's process id, here a dead one,
    // and one with a random suffix of six characters.
    const std::string stale[] = {base + ".tmp-" + std::to_string(gone) + "-3", base + ".Ab12Cd"};
    // Each of these misses by one detail: a process id that is still running, a different suffix,
    // five characters instead of six, and another file's base name.
    const std::string kept[] = {base + ".tmp-" + std::to_string(getpid()) + "-3", base + ".bak", base + ".Ab12C",
                                m_prog + "/other.ini.Ab12Cd"};
    for (const std::string& path : stale)
        Write(path, "x");
    for (const std::string& path : kept)
        Write(path, "x");
    ChooseSettingsLocation(m_prog + "/velmora", m_config);
    for (const std::string& path : stale)
        EXPECT_FALSE(Exists(path)) << path;
    for (const std::string& path : kept)
        EXPECT_TRUE(Exists(path)) << path << " is a live writer's or not ours";
}

TEST_F(SettingsFileTest, AKillDuringTheWriteLeavesOneWholeVersionAndNoTemporaryAfterTheNextStart)
{
    // A big file makes the write window wide enough to be hit.
    const std::string file = m_prog + "/velmora.ini";
    const std::string padding(256 * 1024, 'p');
    Write(file, "[A]\nPad=" + padding + "\nCount=0\n");
    // The fixed seed repeats the same series of delays on every run, although where each kill
    // lands still depends on scheduling.
    std::mt19937 rng(13);
    int leftovers = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t writer = fork();
        if (writer == 0) {
            // The loop has no end of its own; the writer runs until the parent kills it.
            for (int i = 1;; ++i)
                WritePrivateProfileString("A", "Count", std::to_string(i).c_str(), file);
        }
        // Waits between 1000 and 20999 microseconds, so that kills fall at different points of the
        // write.
        usleep(1000 + rng() % 20000);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        const std::string text = Read(file);
        // The count may be any value the writer reached, but everything before it must be
        // complete. The final newline checked next shows that the last line was not cut.
        ASSERT_EQ(text.rfind("[A]\nPad=" + padding + "\nCount=", 0), 0u) << "round " << round;
        ASSERT_EQ(text.back(), '\n') << "round " << round;
        // Two entries are expected, the program and its settings file. A further one is a
        // temporary from the killed write, which is allowed here and only counted for the message
        // below.
        leftovers += std::system(("test $(ls -A '" + m_prog + "' | wc -l) -eq 2").c_str()) != 0;
    }
    ChooseSettingsLocation(m_prog + "/velmora", m_config);
    EXPECT_EQ(std::system(("test $(ls -A '" + m_prog + "' | wc -l) -eq 2").c_str()), 0)
        << "temporaries outlived a start (" << leftovers << " rounds left one)";
}
