// Hostile peers against a serving instance on loopback: a line that never ends, a client that
// never reads, random bytes, connections that come and go. The others must go on being served
// without losing a line, and what the plugin holds for any one client must stay within its limits.
#include "ParlorExports.h"
#include "ParlorTestSupport.h"
#include "SocketEvents.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// How long a flood may run before the test gives up on the server reacting to it: a guard
// against a hang, long enough for a sanitizer build on a loaded machine, where the kernel's own
// socket buffers (several megabytes) must fill before the server's queue does.
constexpr int FLOOD_BUDGET_MS = 180000;
// How long readers may take to catch up with a flood once it stops.
constexpr int CATCH_UP_MS = 60000;

class HostileInputTest : public CServingTest {
protected:
    // Connects a client and waits until it has its number; receiveBuffer as for CTestClient.
    CTestClient& Connect(int receiveBuffer = 0)
    {
        const int before = instance->room.Count();
        int number = 1;
        while (number <= MAX_CLIENTS && instance->clients[number - 1].clientSocket != INVALID_SOCKET)
            ++number;
        clients.push_back(std::make_unique<CTestClient>(port, receiveBuffer));
        CTestClient& client = *clients.back();
        EXPECT_TRUE(client.WaitFor(Welcome(number))) << "client " << number;
        EXPECT_TRUE(PumpUntil([&] { return instance->room.Count() == before + 1; }));
        return client;
    }
    // Lets every notice arrive, then forgets what everyone has received so far.
    void Forget()
    {
        PumpFor(20);
        for (auto& client : clients) {
            client->Poll();
            client->received.clear();
        }
        receiver.texts.clear();
    }
    // Polls every client that is still open (a client that does not read is never polled).
    void PollAll(std::initializer_list<CTestClient*> readers)
    {
        for (CTestClient* client : readers)
            client->Poll();
    }
};

// The text with the first copy of part taken out (a notice that may fall between any two lines).
std::string Without(std::string text, const std::string& part)
{
    const std::size_t at = text.find(part);
    if (at != std::string::npos)
        text.erase(at, part.size());
    return text;
}

std::string Numbered(char who, int i, std::size_t length)
{
    std::string line = who + std::to_string(i) + ' ';
    line.resize(std::max(length, line.size()), static_cast<char>('a' + i % 26));
    return line;
}

} // namespace

// A line of the longest allowed length still goes through; one byte more and the client that
// sends it is dropped through the normal leaving steps, while the others see only its leaving.
TEST_F(HostileInputTest, TextWithoutCrIsHeldUpToItsLimit)
{
    CTestClient& other = Connect();
    const struct {
        const char* name;
        std::size_t length;
        bool kept;
    } rows[] = {
        {"at the limit", static_cast<std::size_t>(MAX_PENDING_TEXT), true},
        {"one byte over", static_cast<std::size_t>(MAX_PENDING_TEXT) + 1, false},
    };
    for (const auto& row : rows) {
        CTestClient& sender = Connect();
        ServerInstance* const serving = instance;
        const Connection& slot = serving->clients[1];
        const Participant& seat = serving->room.At(1);
        Forget();
        const std::string text(row.length, 'a');
        std::size_t sent = 0;
        ASSERT_TRUE(PumpUntil([&] {
            sent += sender.TrySend(text.data() + sent, text.size() - sent);
            sender.Poll();
            return sender.closed || (sent == text.size() && seat.pending.size() == text.size());
        })) << row.name;

        if (row.kept) {
            EXPECT_FALSE(sender.closed) << row.name;
            EXPECT_EQ(seat.pending.size(), row.length) << row.name;
            sender.Send("\r");
            ASSERT_TRUE(PumpUntil([&] { return !receiver.texts.empty(); })) << row.name;
            EXPECT_EQ(receiver.texts, std::vector<std::string>{text + "\r"}) << row.name;
            EXPECT_TRUE(other.WaitFor(text + "\r\n")) << row.name;
            EXPECT_TRUE(seat.pending.empty()) << row.name;
            sender.Close();
        } else {
            EXPECT_TRUE(sender.WaitClosed()) << row.name;
            ASSERT_TRUE(other.WaitFor(LeaveNotice())) << row.name;
            EXPECT_EQ(other.received, LeaveNotice()) << row.name;
            EXPECT_TRUE(receiver.texts.empty()) << row.name;
        }
        ASSERT_TRUE(PumpUntil([&] { return instance->room.Count() == 1; })) << row.name;
        EXPECT_EQ(slot.clientSocket, INVALID_SOCKET) << row.name;
        EXPECT_EQ(seat.pending.capacity(), std::string().capacity()) << row.name;
    }
}

// 10 MB without a CR from one client while another chats: the chatter loses nothing, the
// flooder is dropped once its text passes the limit, and its pending text never holds more.
TEST_F(HostileInputTest, TenMegabytesWithoutCrDropOnlyTheSender)
{
    CTestClient& chatter = Connect();
    CTestClient& flooder = Connect();
    Forget();
    const Participant& flooded = instance->room.At(1);
    const std::string flood(10 * 1024 * 1024, 'x');
    std::string expected;
    std::vector<std::string> expectedHost;
    int largest = 0;
    std::size_t sent = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; !flooder.closed && sent < flood.size() && timer.elapsed() < FLOOD_BUDGET_MS; ++i) {
        sent += flooder.TrySend(flood.data() + sent, std::min<std::size_t>(64 * 1024, flood.size() - sent));
        if (i % 16 == 0) {
            const std::string line = Numbered('w', i, 20);
            chatter.Send(line + "\r");
            expected += line + "\r\n";
            expectedHost.push_back(line + "\r");
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        largest = std::max(largest, static_cast<int>(flooded.pending.capacity()));
        chatter.Poll();
        flooder.Poll();
    }
    EXPECT_TRUE(flooder.WaitClosed()) << sent << " bytes sent, largest pending " << largest;
    EXPECT_LE(largest, MAX_PENDING_TEXT + RECV_BUFFER_SIZE);
    ASSERT_TRUE(chatter.WaitFor(LeaveNotice()));
    ASSERT_TRUE(PumpUntil(
        [&] {
            chatter.Poll();
            return chatter.received.size() >= expected.size() + LeaveNotice().size();
        },
        CATCH_UP_MS));
    EXPECT_EQ(Without(chatter.received, LeaveNotice()), expected);
    EXPECT_EQ(receiver.texts, expectedHost);
    EXPECT_EQ(instance->room.Count(), 1);

    chatter.received.clear();
    chatter.Send("after\r");
    EXPECT_TRUE(chatter.WaitFor("after\r\n"));
}

// A client that reads nothing while the others chat: the others get every line, and the one
// that does not read is dropped once the bytes waiting for it pass the output limit.
TEST_F(HostileInputTest, ClientThatNeverReadsIsDroppedOthersLoseNothing)
{
    CTestClient& speaker = Connect();
    CTestClient& listener = Connect();
    Connect(4096); // never read
    Forget();
    const Connection& stuck = instance->clients[2];
    std::string expected;
    QElapsedTimer timer;
    timer.start();
    bool dropped = false;
    int largest = 0;
    for (int i = 0; !dropped && expected.size() < 64u * 1024 * 1024 && timer.elapsed() < FLOOD_BUDGET_MS;) {
        std::string batch;
        for (int k = 0; k < 128; ++k, ++i) {
            const std::string line = Numbered('s', i, 200);
            batch += line + "\r";
            expected += line + "\r\n";
        }
        speaker.Send(batch);
        // The speaker waits for its own lines, as a person reading the chat would.
        PumpUntil([&] {
            PollAll({&speaker, &listener});
            largest = std::max(largest, static_cast<int>(stuck.output.capacity()));
            return speaker.received.size() + 64 * 1024 >= expected.size();
        });
        dropped = stuck.clientSocket == INVALID_SOCKET;
    }
    EXPECT_TRUE(dropped) << expected.size() << " bytes relayed";
    EXPECT_GT(largest, 0); // it was the queue, not the system's buffers, that ran full
    EXPECT_LE(largest, MAX_QUEUED_OUTPUT);
    EXPECT_EQ(stuck.output.capacity(), std::string().capacity());
    for (CTestClient* reader : {&speaker, &listener}) {
        ASSERT_TRUE(PumpUntil(
            [&] {
                reader->Poll();
                return reader->received.size() >= expected.size() + LeaveNotice().size();
            },
            CATCH_UP_MS));
        EXPECT_EQ(Without(reader->received, LeaveNotice()), expected);
    }
    EXPECT_EQ(instance->room.Count(), 2);
}

// A client that stops reading for a while (less than the output limit) gets every byte once it
// reads again, in order.
TEST_F(HostileInputTest, SlowReaderCatchesUpWithoutLoss)
{
    CTestClient& speaker = Connect();
    CTestClient& slow = Connect(4096);
    Forget();
    std::string expected;
    for (int i = 0; expected.size() < 300u * 1024; ) {
        std::string batch;
        for (int k = 0; k < 32; ++k, ++i) {
            const std::string line = Numbered('s', i, 100);
            batch += line + "\r";
            expected += line + "\r\n";
        }
        speaker.Send(batch);
        PumpUntil([&] {
            speaker.Poll();
            return speaker.received.size() >= expected.size();
        });
    }
    EXPECT_EQ(speaker.received, expected);
    ASSERT_TRUE(slow.WaitFor(expected.substr(expected.size() - 200)));
    EXPECT_EQ(slow.received, expected);
    EXPECT_TRUE(instance->clients[1].output.empty());
    EXPECT_EQ(instance->room.Count(), 2);
}

// Random bytes (telnet requests, zero bytes, commands and all) from one client while another
// chats: the chatter's lines all reach the host and every client, in order.
TEST_F(HostileInputTest, RandomBytesDoNotDisturbTheOthers)
{
    CTestClient& chatter = Connect();
    CTestClient& noisy = Connect();
    Forget();
    std::mt19937 random(20240611);
    std::string noise(1024 * 1024, '\0');
    for (char& c : noise)
        c = static_cast<char>(random() & 0xFF);
    std::vector<std::string> lines;
    std::size_t sent = 0;
    for (int i = 0; sent < noise.size(); ++i) {
        sent += noisy.TrySend(noise.data() + sent, std::min<std::size_t>(4096, noise.size() - sent));
        if (i % 8 == 0) {
            lines.push_back(Numbered('w', i, 16));
            chatter.Send(lines.back() + "\r");
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        PollAll({&chatter, &noisy});
        ASSERT_LE(static_cast<int>(instance->room.At(1).pending.capacity()), MAX_PENDING_TEXT + RECV_BUFFER_SIZE);
    }
    lines.push_back("last");
    chatter.Send("last\r");
    ASSERT_TRUE(chatter.WaitFor("\r\nlast\r\n", FLOOD_BUDGET_MS));
    // Each of the chatter's lines, in order, between whatever the noise made of itself.
    const std::string seen = "\n" + chatter.received;
    std::size_t hostAt = 0;
    std::size_t clientAt = 0;
    for (const std::string& line : lines) {
        const auto found = std::find(receiver.texts.begin() + static_cast<std::ptrdiff_t>(hostAt), receiver.texts.end(),
                                     line + "\r");
        ASSERT_NE(found, receiver.texts.end()) << line;
        hostAt = static_cast<std::size_t>(found - receiver.texts.begin()) + 1;
        clientAt = seen.find("\n" + line + "\r\n", clientAt);
        ASSERT_NE(clientAt, std::string::npos) << line;
    }
    EXPECT_NE(instance->clients[0].clientSocket, INVALID_SOCKET);
}

// Two hundred clients come and go in four ways beside one that stays: every slot they used is
// free and empty afterwards, and the one that stayed still chats.
TEST_F(HostileInputTest, ConnectDisconnectCyclesLeaveNothingBehind)
{
    CTestClient& stayer = Connect();
    Forget();
    for (int cycle = 0; cycle < 200; ++cycle) {
        const auto posts = std::count(owner.messages.begin(), owner.messages.end(), WM_CHAT_CLIENTS);
        CTestClient client(port);
        switch (cycle % 4) {
        case 0: // leaves politely after its welcome
            ASSERT_TRUE(client.WaitFor(Welcome(2))) << cycle;
            client.Close();
            break;
        case 1: // resets after its welcome
            ASSERT_TRUE(client.WaitFor(Welcome(2))) << cycle;
            client.Reset();
            break;
        case 2: // gone before the server has even accepted it
            client.Close();
            break;
        default: // leaves in the middle of a line
            ASSERT_TRUE(client.WaitFor(Welcome(2))) << cycle;
            client.Send("half a li");
            client.Close();
            break;
        }
        // One accept and one close notification each, whatever the way out.
        ASSERT_TRUE(PumpUntil([&] {
            stayer.Poll();
            return std::count(owner.messages.begin(), owner.messages.end(), WM_CHAT_CLIENTS) == posts + 2 &&
                   instance->room.Count() == 1;
        })) << cycle;
    }
    PumpFor(50);
    for (int i = 1; i < MAX_CLIENTS; ++i) {
        EXPECT_EQ(instance->clients[i].clientSocket, INVALID_SOCKET) << i;
        EXPECT_EQ(instance->room.At(i).pending.capacity(), std::string().capacity()) << i;
        EXPECT_EQ(instance->clients[i].output.capacity(), std::string().capacity()) << i;
    }
    EXPECT_EQ(WatchedSocketCount(), 2); // the listening socket and the one that stayed
    EXPECT_TRUE(receiver.texts.empty());
    stayer.received.clear();
    stayer.Send("still here\r");
    EXPECT_TRUE(stayer.WaitFor("still here\r\n"));
    EXPECT_EQ(receiver.texts, std::vector<std::string>{"still here\r"});
}

// Many long replies made by one chunk of input: they are gathered and sent per client, and still
// arrive whole and in order, without the client being taken for one that does not read.
TEST_F(HostileInputTest, ManyRepliesFromOneChunkArriveWhole)
{
    CTestClient& asker = Connect();
    Forget();
    asker.Send("/?\r/TIme\r");
    ASSERT_TRUE(asker.WaitFor(Cp("】\r\n"))); // the time, after the help text
    PumpFor(20);
    asker.Poll();
    const std::string help = asker.received.substr(0, asker.received.rfind(Cp("【")));
    ASSERT_GT(help.size(), 1000u);
    asker.received.clear();

    std::string chunk;
    for (int i = 0; i < 300; ++i)
        chunk += "/?\r";
    asker.Send(chunk + "done\r");
    ASSERT_TRUE(asker.WaitFor("done\r\n"));
    std::string expected;
    for (int i = 0; i < 300; ++i)
        expected += help;
    EXPECT_EQ(asker.received, expected + "done\r\n");
    EXPECT_EQ(instance->room.Count(), 1);
    EXPECT_TRUE(instance->clients[0].output.empty());
}

// Limits set in the settings file hold for the clients that connect after they were read: a line
// without CR one byte over MaxLineBytes drops its sender, and the queue of a client that does not
// read never grows past MaxQueuedBytes before it is dropped.
TEST_F(HostileInputTest, ClientLimitsFromTheSettingsHold)
{
    const std::string ini = "/tmp/velmora-parlor-limits-" + std::to_string(getpid()) + ".ini";
    {
        std::FILE* file = std::fopen(ini.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("[Parlor]\nPort=0\nMaxLineBytes=2000\nMaxQueuedBytes=65536\n", file);
        std::fclose(file);
    }
    TarnPlginReadProfile(&owner, ini.c_str());
    std::remove(ini.c_str());

    CTestClient& reader = Connect();
    CTestClient& liner = Connect();
    Forget();
    liner.Send(std::string(2000, 'a'));
    ASSERT_TRUE(PumpUntil([&] { return PendingLength(instance, 1) == 2000; }));
    PumpFor(20);
    EXPECT_NE(instance->clients[1].clientSocket, INVALID_SOCKET) << "at the limit it stays";
    liner.Send("a");
    EXPECT_TRUE(liner.WaitClosed()) << "one byte over it is dropped";
    ASSERT_TRUE(reader.WaitFor(LeaveNotice()));

    Connect(4096); // never reads
    const Connection& stuck = instance->clients[1];
    int largest = 0;
    const std::string text(8000, 'q');
    QElapsedTimer timer;
    timer.start();
    while (stuck.clientSocket != INVALID_SOCKET && timer.elapsed() < FLOOD_BUDGET_MS) {
        TarnPlginSend(&owner, text.c_str());
        largest = std::max(largest, static_cast<int>(stuck.output.capacity()));
        PumpFor(1);
        reader.Poll();
        reader.received.clear();
    }
    EXPECT_EQ(stuck.clientSocket, INVALID_SOCKET) << "the client that does not read was dropped";
    EXPECT_GT(largest, 0);
    EXPECT_LE(largest, 65536);
}

// With no descriptor left for a new connection, each waiting connection is refused once (closed
// unanswered) instead of leaving the listening socket ready on every turn of the event loop.
TEST_F(HostileInputTest, AcceptWithoutDescriptorsRefusesInsteadOfSpinning)
{
    CTestClient& stayer = Connect();
    Forget();
    // The waiting clients' own sockets are made first; then the process gets no descriptor more.
    std::vector<std::unique_ptr<CTestClient>> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(std::make_unique<CTestClient>(port));
    int lowestFree = 0;
    while (fcntl(lowestFree, F_GETFD) != -1)
        ++lowestFree;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const auto posts = [&] { return std::count(owner.messages.begin(), owner.messages.end(), WM_CHAT_CLIENTS); };
    const auto before = posts();
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    PumpFor(300);
    const auto during = posts() - before;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_GE(during, 3) << "every waiting connection was taken up";
    EXPECT_LE(during, 4) << "one accept event per waiting connection, not one per turn of the loop";
    for (auto& client : waiting) {
        EXPECT_TRUE(client->WaitClosed());
        EXPECT_EQ(client->received, "");
    }
    EXPECT_EQ(instance->room.Count(), 1);
    CTestClient& later = Connect();
    stayer.Send("still here\r");
    EXPECT_TRUE(later.WaitFor("still here\r\n"));
}
