// Only regular files are scripts, and no open waits: what is not a file gets the "cannot open"
// message and the running script goes on.
#include "DocFixture.h"

#include "CodePage.h"
#include "ScriptFile.h"

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

// An open that blocks, or a read that never ends, fails the test instead of hanging it.
class Watchdog {
public:
    Watchdog() { alarm(30); }
    ~Watchdog() { alarm(0); }
};

} // namespace

TEST_F(DocFixture, WhatIsNotARegularFileIsRefusedAndTheScriptGoesOn)
{
    const Watchdog watchdog;
    const std::string fifo = m_dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = m_dir + "/sock";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(mkdir((m_dir + "/folder").c_str(), 0700), 0);

    const std::string reason = ScriptReadReason(ScriptReadResult::NotRegularFile);
    for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/urandom"), fifo, socketPath,
                                    m_dir + "/folder"}) {
        // Opened as the menu, the command line or a drop opens it.
        boxes.clear();
        Queue({"shown", ".ws(5000)", "queued"});
        Tick();
        EXPECT_FALSE(m_doc->OpenDocumentFile(path)) << path;
        ASSERT_EQ(boxes.size(), 1u) << path;
        EXPECT_EQ(boxes[0].text, path + "\n" + reason);
        EXPECT_EQ(m_doc->GetQueueLength(), 2u) << path;
        m_doc->OnStopScript();
        m_doc->m_displayList.RemoveAllLines();
        if (path == m_dir + "/folder")
            continue; // ".ld" finds no folder at all

        // Loaded by a script, which goes on with its next line.
        boxes.clear();
        m_doc->QueueLine(".ld(" + path + ")");
        Queue({"after"});
        Tick();
        EXPECT_EQ(Page(), (Texts{"after"})) << path;
        EXPECT_EQ(boxes.size(), 1u) << path;
        EXPECT_TRUE(m_doc->m_strScriptPath.empty()) << path;
        m_doc->m_displayList.RemoveAllLines();
    }
    close(listener);
}

TEST(ScriptRead, ReadsRegularFilesUpToTheLimitAndRefusesLarger)
{
    char tmpl[] = "/tmp/velmora-read-XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    close(fd);
    std::string data;
    EXPECT_EQ(ReadScriptFile(tmpl, data, 10), ScriptReadResult::Ok);
    EXPECT_EQ(data, "0123456789");
    EXPECT_EQ(ReadScriptFile(tmpl, data, 9), ScriptReadResult::TooLarge);
    EXPECT_TRUE(data.empty());
    unlink(tmpl);

    // Size 0 in its status, content when read: the size is no promise either way.
    EXPECT_EQ(ReadScriptFile("/proc/self/status", data), ScriptReadResult::Ok);
    EXPECT_NE(data.find("Name:"), std::string::npos);
    EXPECT_EQ(ReadScriptFile("/proc/self/status", data, 8), ScriptReadResult::TooLarge);

    EXPECT_EQ(ReadScriptFile("/nonexistent/x.txt", data), ScriptReadResult::NotFound);
}
