// The pure pieces: the execute parser, the title, the service name's case and file name, the
// runtime folder rules and the peer check.
#include "CommandService.h"
#include "CommandWire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

// An empty string and nullopt differ: "[Data()]" must call the callback with empty text, while an
// ignored command must not call it at all.
struct ExecuteCase {
    std::string command;
    std::optional<std::string> delivered; // nullopt: ignored
};

} // namespace

// The argument is expected to run from the first "(" to the closing ")]" at the very end, with no
// nesting or splitting. That is why "[Data(a)][Data(b)]" is one execute with the argument
// "a)][Data(b". The name must match in case and spacing, and nothing may stand before or after the
// brackets.
TEST(HandleExecute, PassesOnlyTheArgumentOfData)
{
    const std::vector<ExecuteCase> cases = {
        {"[Data(Hello)]", "Hello"},
        {"[Data()]", ""},
        {"[Data(a(b)c)]", "a(b)c"},
        {"[Data(a)][Data(b)]", "a)][Data(b"},
        {"[data(x)]", std::nullopt},
        {"[ Data(x)]", std::nullopt},
        {"[DATA(x)]", std::nullopt},
        {"[Data (x)]", std::nullopt},
        {"[Data(x)] ", std::nullopt},
        {" [Data(x)]", std::nullopt},
        {"[Data]", std::nullopt},
        {"[(x)]", std::nullopt},
        {"[Data(x]", std::nullopt},
        {"[Data(x)", std::nullopt},
        {"Data(x)", std::nullopt},
        {"[Show(x)]", std::nullopt},
        {"[Dat(x)]", std::nullopt},
        {"[Datas(x)]", std::nullopt},
        {"[]", std::nullopt},
        {"[", std::nullopt},
        {"]", std::nullopt},
        {"", std::nullopt},
        {"[Data(first\r\nsecond)]", "first\r\nsecond"},
        {"[Data(x))]", "x)"},
        {"[Data(()]", "("},
        {"[Data(\x83\x65\x83\x58\x83\x67)]", "\x83\x65\x83\x58\x83\x67"},
    };
    for (const ExecuteCase& c : cases) {
        std::vector<std::string> got;
        // A new service for each case keeps results apart. The texts are collected in a vector so
        // that a callback made twice fails as well. The parser is called directly, without
        // Register, so no socket is involved.
        CCommandService service([&got](const std::string& text) { got.push_back(text); });
        service.HandleExecute(c.command);
        if (c.delivered)
            EXPECT_EQ(got, std::vector<std::string>{*c.delivered}) << c.command;
        else
            EXPECT_TRUE(got.empty()) << c.command;
    }
}

TEST(DecorateTitle, AppendsTheNameInBracketsUnlessSwitchedOff)
{
    EXPECT_EQ(CCommandService::DecorateTitle("Velmora", "VELMORA", FALSE), "Velmora [VELMORA]");
    EXPECT_EQ(CCommandService::DecorateTitle("Velmora", "VELMORA", TRUE), "Velmora");
    // The switch is a BOOL, so any non-zero value must count as on, not just TRUE.
    EXPECT_EQ(CCommandService::DecorateTitle("Velmora", "VELMORA", 2), "Velmora");
    // Brackets already in the title stay, and the double-byte name is appended byte for byte.
    EXPECT_EQ(CCommandService::DecorateTitle("a [b]", "\x83\x65\x83\x58\x83\x67", FALSE),
              "a [b] [\x83\x65\x83\x58\x83\x67]");
}

TEST(UpperServiceName, FoldsAsciiAndFullWidthLettersOnly)
{
    // When adding cases, mind that a \x escape takes in every hex digit that follows it; the
    // letters right after escapes here, x and z, are not hex digits.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Velmora", "VELMORA"},
        {"velmora-2_x", "VELMORA-2_X"},
        {"VELMORA", "VELMORA"},
        {"", ""},
        // full-width a, z become full-width A, Z
        {"\x82\x81\x82\x9A", "\x82\x60\x82\x79"},
        // katakana "so" has the trail byte 'a' (0x61): it stays as it is
        {"\x83\x61x", "\x83\x61X"},
        // half-width katakana and other bytes are not letters
        {"\xB1\xB2z", "\xB1\xB2Z"},
    };
    for (const auto& [name, upper] : cases)
        EXPECT_EQ(CCommandService::UpperServiceName(name), upper) << name;
}

TEST(SocketFileName, SafeBytesStayOthersAreEscapedLongNamesHashed)
{
    // The room of 80 is ample for these names, so each shows the escaped form. "%" itself becomes
    // %25, which keeps a name containing "%20" apart from one containing a space.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"VELMORA", "VELMORA"},
        {"velmora", "VELMORA"},
        {"A/B", "A%2FB"},
        {"..", "%2E%2E"},
        {"a b%", "A%20B%25"},
        {"\x83\x65", "%83%65"},
        {"\x82\x81", "%82%60"}, // full-width a folds to full-width A
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(cmdwire::SocketFileName(name, 80), file) << name;

    EXPECT_EQ(cmdwire::SocketFileName("", 80), "");
    // One byte over MAX_NAME is refused although 300 would hold it; the 255-byte name below needs
    // no escapes and comes back whole.
    EXPECT_EQ(cmdwire::SocketFileName(std::string(256, 'A'), 300), "");
    EXPECT_EQ(cmdwire::SocketFileName(std::string(255, 'A'), 300), std::string(255, 'A'));

    // Too long once escaped: '#' and the hash of the folded name, the same for any case.
    const std::string longName(40, '\x83');
    // Each of the 40 bytes takes three characters when escaped, 120 in all, which is over 80. The
    // hashed form is 1 + 64 = 65 characters.
    const std::string hashed = cmdwire::SocketFileName(longName, 80);
    ASSERT_EQ(hashed.size(), 65u);
    EXPECT_EQ(hashed[0], '#');
    // The search starts at 1 to skip the '#'. Hash digits are lower case, unlike the upper-case
    // digits of the escapes.
    EXPECT_EQ(hashed.find_first_not_of("0123456789abcdef", 1), std::string::npos);
    // Names a running service already listens on: the hash of the folded name must never change.
    EXPECT_EQ(hashed, "#a1c4aa25efe27d7a2be7714d3a9612c3c9d64be87c9cfd52d21e191a4f67ef4e");
    // The 30 pairs escape to 180 characters and "VELMORA" adds 7, so this name is hashed too. The
    // digest holds only if both kinds of letters are folded first.
    std::string mixed;
    for (int i = 0; i < 30; ++i)
        mixed += "\x82\x81"; // full-width a, folded before hashing
    EXPECT_EQ(cmdwire::SocketFileName(mixed + "velmora", 80),
              "#7dc9c5e9a355a9246d8ecdd6df2787a834d122655cddff053f9e6548cfb605a3");
    EXPECT_EQ(cmdwire::SocketFileName(std::string(100, 'a'), 80), cmdwire::SocketFileName(std::string(100, 'A'), 80));
    // Names differing only in length past the room must get different files, which cutting them
    // off at 80 would not give.
    EXPECT_NE(cmdwire::SocketFileName(std::string(100, 'A'), 80), cmdwire::SocketFileName(std::string(101, 'A'), 80));
    EXPECT_EQ(cmdwire::SocketFileName(longName, 64), ""); // not even the hash fits
}

TEST(Wire, ConnectRoundTripAndMalformedPayloads)
{
    std::string service;
    std::string topic;
    const std::string frame = cmdwire::EncodeConnect("VELMORA", "Command");
    // The payload is 7 + 1 + 7 = 15 bytes, hence 0x0F in the last length byte. The s suffix keeps
    // the zero bytes; a plain literal would end at the first one.
    ASSERT_EQ(frame.substr(0, 5), "\x01\0\0\0\x0F"s);
    ASSERT_TRUE(cmdwire::DecodeConnect(frame.substr(5), service, topic));
    EXPECT_EQ(service, "VELMORA");
    EXPECT_EQ(topic, "Command");
    // In turn: no separator, an empty service, an empty topic, a second zero byte inside the
    // topic, and a service name one byte too long.
    for (const std::string& bad : {"VELMORA"s, "\0Command"s, "VELMORA\0"s, "A\0B\0C"s,
                                   std::string(256, 'A') + "\0Command"s}) {
        EXPECT_FALSE(cmdwire::DecodeConnect(bad, service, topic)) << bad;
    }
    EXPECT_EQ(cmdwire::EncodeAck(cmdwire::ACK_POSITIVE), "\x81\0\0\0\x02\x80\0"s);
}

// Gives each test a new folder of its own, removed afterwards, to act as runtime folder or
// fallback root. RuntimeFolder returns resolved paths, so the comparisons with dir need /tmp to be
// a real folder and not a link.
class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this array, so it cannot be a constant string.
        char tmpl[] = "/tmp/velmora-rt-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    // Does not follow links, and returns 0 for a path that does not exist, which a test below uses
    // to show that nothing was made.
    static mode_t Mode(const std::string& path)
    {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    std::string dir;
    const uid_t uid = geteuid();
};

TEST_F(RuntimeFolderTest, UsesTheUsersRuntimeFolderAndMakesItsOwnPrivate)
{
    const std::string folder = cmdwire::RuntimeFolder(dir.c_str(), "/nonexistent", uid, cmdwire::FolderAccess::Create);
    EXPECT_EQ(folder, dir + "/velmora");
    EXPECT_EQ(Mode(folder), 0700u);
}

TEST_F(RuntimeFolderTest, FallsBackWhenTheVariableIsMissingRelativeOrNotOurs)
{
    // The folder is made by the first call; the later ones find it there and must accept it, so
    // they also cover the case of an existing folder.
    const std::string fallback = dir + "/velmora-" + std::to_string(uid);
    EXPECT_EQ(cmdwire::RuntimeFolder(nullptr, dir, uid, cmdwire::FolderAccess::Create), fallback);
    EXPECT_EQ(Mode(fallback), 0700u);
    EXPECT_EQ(cmdwire::RuntimeFolder("relative/run", dir, uid, cmdwire::FolderAccess::Create), fallback);
    EXPECT_EQ(cmdwire::RuntimeFolder((dir + "/missing").c_str(), dir, uid, cmdwire::FolderAccess::Create), fallback);
    // A folder of another user is no runtime folder of ours.
    EXPECT_EQ(cmdwire::RuntimeFolder(dir.c_str(), "/nonexistent", uid + 1, cmdwire::FolderAccess::Find),
              "/nonexistent/velmora-" + std::to_string(uid + 1));
}

TEST_F(RuntimeFolderTest, AWideFolderIsNarrowedByTheServiceRefusedByClients)
{
    const std::string folder = dir + "/velmora";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // chmod sets the mode exactly, since the mode given to mkdir is cut by the umask.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    std::string error;
    // Find has to come before Create here: Create narrows the folder to 0700, after which Find
    // would accept it.
    EXPECT_EQ(cmdwire::RuntimeFolder(dir.c_str(), "/nonexistent", uid, cmdwire::FolderAccess::Find, &error), "");
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
    EXPECT_EQ(cmdwire::RuntimeFolder(dir.c_str(), "/nonexistent", uid, cmdwire::FolderAccess::Create), folder);
    EXPECT_EQ(Mode(folder), 0700u);
}

TEST_F(RuntimeFolderTest, ALinkInPlaceOfTheFolderIsRefused)
{
    ASSERT_EQ(mkdir((dir + "/elsewhere").c_str(), 0700), 0);
    // The target belongs to the user and has mode 0700, so being a link is the only ground for
    // refusal. Find must refuse it as well, as the link exists and does not count as a missing
    // folder.
    ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (dir + "/velmora").c_str()), 0);
    std::string error;
    EXPECT_EQ(cmdwire::RuntimeFolder(dir.c_str(), "/nonexistent", uid, cmdwire::FolderAccess::Create, &error), "");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(cmdwire::RuntimeFolder(dir.c_str(), "/nonexistent", uid, cmdwire::FolderAccess::Find), "");
}

TEST_F(RuntimeFolderTest, AClientFindsNothingToCreateWhenTheFolderIsMissing)
{
    // Nothing is made; the path comes back so that connecting reports the service as not running.
    EXPECT_EQ(cmdwire::RuntimeFolder(dir.c_str(), "/nonexistent", uid, cmdwire::FolderAccess::Find), dir + "/velmora");
    EXPECT_EQ(Mode(dir + "/velmora"), 0u);
}

TEST_F(RuntimeFolderTest, AFolderOwnedByAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    const std::string folder = dir + "/velmora";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The mode stays 0700, so only the owner can cause the refusal. Root can still open the
    // folder, which lets the code get as far as the owner check.
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_EQ(cmdwire::RuntimeFolder(dir.c_str(), "/nonexistent", uid, cmdwire::FolderAccess::Create, &error), "");
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

TEST(PeerCheck, AcceptsOnlyTheGivenUser)
{
    // Both ends belong to this process, so the peer's uid is its own effective uid; the same
    // descriptor must then fail for uid + 1.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(CCommandService::IsPeerAllowed(pair[0], geteuid()));
    EXPECT_FALSE(CCommandService::IsPeerAllowed(pair[0], geteuid() + 1));
    close(pair[0]);
    close(pair[1]);

    // A pipe has no peer credentials to ask for, and the failed query must count as a refusal.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_FALSE(CCommandService::IsPeerAllowed(pipeFds[0], geteuid())); // not a socket
    close(pipeFds[0]);
    close(pipeFds[1]);
}
