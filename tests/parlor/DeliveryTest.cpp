// What each client and the host receive, with clients on socket pairs so the bytes are exact.
#include "ParlorExports.h"
#include "ParlorTestSupport.h"
#include "SocketEvents.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace {

std::string Drain(int socket)
{
    std::string text;
    char buf[4096];
    ssize_t got;
    while ((got = recv(socket, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        text.append(buf, static_cast<std::size_t>(got));
    return text;
}

const std::string kMark = Cp("<改行>");

// An instance whose first clients are socket pairs; the far ends are the terminals.
class DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(TarnPlginInit(&owner, &receiver, nullptr));
        instance = InstanceOf(&owner);
        // Any open socket makes the instance serving.
        instance->listenSocket = socket(AF_INET, SOCK_STREAM, 0);
    }
    void TearDown() override
    {
        TarnPlginQuit(&owner);
        for (int far : terminals)
            close(far);
    }

    ClientSlot& AddClient()
    {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        ClientSlot& slot = instance->clients[instance->clientCount++];
        slot.clientSocket = pair[0];
        terminals.push_back(pair[1]);
        return slot;
    }
    std::string Terminal(std::size_t i) { return Drain(terminals.at(i)); }
    std::vector<std::string> HostTexts()
    {
        std::vector<std::string> texts;
        texts.swap(receiver.texts);
        return texts;
    }

    QObject owner;
    CRecordingWindow receiver;
    ServerInstance* instance = nullptr;
    std::vector<int> terminals;
};

} // namespace

TEST_F(DeliveryTest, SendTextConvertsLineEnds)
{
    AddClient();
    const struct {
        const char* text;
        BOOL mark;
        std::string expected;
    } rows[] = {
        {"plain", FALSE, "plain"},
        {"a\r\nb\r", FALSE, "a\r\nb\r\n"},
        {"a\r\nb\r", TRUE, "a" + kMark + "\r\nb" + kMark + "\r\n"},
        {"\n\nx\n", TRUE, "x"},
        {"\r\r", FALSE, "\r\n\r\n"},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(SendText(instance->clients[0].clientSocket, row.text, row.mark)) << row.text;
        EXPECT_EQ(Terminal(0), row.expected) << row.text;
    }
    EXPECT_FALSE(SendText(INVALID_SOCKET, "x", FALSE));
}

TEST_F(DeliveryTest, ChatReachesEveryoneSystemMessagesOnlyThoseWhoTakeThem)
{
    AddClient();                       // plain
    AddClient().showNewline = TRUE;    // asks for marks
    ClientSlot& display = AddClient(); // display terminal: its options do not count
    display.displayMode = TRUE;
    display.showNewline = TRUE;
    AddClient().systemMessages = FALSE;

    DeliverLine(instance, "hi\r");
    EXPECT_EQ(HostTexts(), std::vector<std::string>{"hi\r"});
    const std::array<std::string, 4> chat = {"hi\r\n", "hi" + kMark + "\r\n", "hi\r\n", "hi\r\n"};
    for (std::size_t i = 0; i < chat.size(); ++i)
        EXPECT_EQ(Terminal(i), chat[i]) << "client " << i + 1;

    BroadcastSystemMessage(instance, "note\r\n");
    const std::array<std::string, 4> notes = {"note\r\n", "note\r\n", "", ""};
    for (std::size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ(Terminal(i), notes[i]) << "client " << i + 1;
    EXPECT_TRUE(HostTexts().empty());
}

// Client 1 normal with marks, client 2 in blank-line mode types あいう, えお, an empty line; then
// client 1 types ABC.
TEST_F(DeliveryTest, BlankLineParagraphWorkedExample)
{
    AddClient().showNewline = TRUE;
    AddClient().blankLineMode = TRUE;
    const std::string a = Cp("あいう");
    const std::string b = Cp("えお");

    const struct {
        const char* step;
        std::function<void()> act;
        std::vector<std::string> host;
        std::string client1;
        std::string client2;
        BOOL open;
    } rows[] = {
        {"piece", [&] { DeliverPiece(instance, a.c_str()); }, {a}, a, a, TRUE},
        {"second piece", [&] { DeliverPiece(instance, b.c_str()); }, {b}, b, b, TRUE},
        {"empty line", [&] { DeliverPiece(instance, ""); }, {"\r"}, kMark + "\r\n", "\r\n", FALSE},
        {"normal line", [&] { DeliverLine(instance, "ABC\r"); }, {"ABC\r"}, "ABC" + kMark + "\r\n", "ABC\r\n", FALSE},
    };
    for (const auto& row : rows) {
        row.act();
        EXPECT_EQ(HostTexts(), row.host) << row.step;
        EXPECT_EQ(Terminal(0), row.client1) << row.step;
        EXPECT_EQ(Terminal(1), row.client2) << row.step;
        EXPECT_EQ(instance->paragraphOpen, row.open) << row.step;
        EXPECT_EQ(instance->clients[0].lineOpen, row.open) << row.step;
        EXPECT_EQ(instance->clients[5].lineOpen, row.open) << row.step; // every slot, free ones too
    }
}

TEST_F(DeliveryTest, ParagraphEndings)
{
    AddClient();
    const struct {
        const char* name;
        std::vector<const char*> pieces; // "" is an empty blank-line-mode line
        const char* line;                // then a normal-mode line, if any
        std::vector<std::string> host;
        std::string client;
    } rows[] = {
        {"two empty lines", {"x", "", ""}, nullptr, {"x", "\r", "\r"}, "x\r\n\r\n"},
        {"normal line closes", {"x"}, "y\r", {"x", "\r", "y\r"}, "x\r\ny\r\n"},
        {"normal empty line closes once", {"x"}, "\r", {"x", "\r"}, "x\r\n"},
        {"normal empty line, nothing open", {}, "\r", {"\r"}, "\r\n"},
    };
    for (const auto& row : rows) {
        for (const char* piece : row.pieces)
            DeliverPiece(instance, piece);
        if (row.line)
            DeliverLine(instance, row.line);
        EXPECT_EQ(HostTexts(), row.host) << row.name;
        EXPECT_EQ(Terminal(0), row.client) << row.name;
        EXPECT_FALSE(instance->paragraphOpen) << row.name;
    }
}

TEST_F(DeliveryTest, SystemMessageBreaksAnOpenParagraphLine)
{
    AddClient();
    AddClient().systemMessages = FALSE;
    DeliverPiece(instance, "open");
    Terminal(0);
    Terminal(1);
    BroadcastSystemMessage(instance, "note\r\n");
    BroadcastSystemMessage(instance, "more\r\n");
    EXPECT_EQ(Terminal(0), "\r\nnote\r\nmore\r\n");
    EXPECT_EQ(Terminal(1), "");
    EXPECT_FALSE(instance->clients[0].lineOpen);
    EXPECT_TRUE(instance->clients[1].lineOpen); // it was not told anything
    EXPECT_TRUE(instance->paragraphOpen);
}

TEST_F(DeliveryTest, HostSendGoesStraightAfterAnOpenPiece)
{
    AddClient().showNewline = TRUE;
    DeliverPiece(instance, "open");
    Terminal(0);
    HostTexts();
    EXPECT_TRUE(TarnPlginSend(&owner, "from host\r\n"));
    EXPECT_EQ(Terminal(0), "from host" + kMark + "\r\n");
    EXPECT_EQ(HostTexts(), std::vector<std::string>{"from host\r\n"});
    EXPECT_TRUE(instance->paragraphOpen);

    instance->noSendCore = TRUE;
    EXPECT_TRUE(TarnPlginSend(&owner, "quiet\r"));
    EXPECT_EQ(Terminal(0), "quiet" + kMark + "\r\n");
    EXPECT_TRUE(HostTexts().empty());
}

TEST_F(DeliveryTest, PagesAreFramedSystemMessages)
{
    AddClient();
    AddClient().systemMessages = FALSE;
    SendPage(instance, nullptr, "hello");
    const std::string framed = Cp("〉") + "hello\r\n";
    EXPECT_EQ(Terminal(0), framed);
    EXPECT_EQ(Terminal(1), "");
    SendPage(nullptr, &instance->clients[0], "you");
    EXPECT_EQ(Terminal(0), Cp("〉") + "you\r\n");
    EXPECT_TRUE(HostTexts().empty());
}

TEST_F(DeliveryTest, NothingGoesOutWhileNotServing)
{
    AddClient();
    close(instance->listenSocket);
    instance->listenSocket = INVALID_SOCKET;
    BroadcastChat(instance, "chat\r");
    BroadcastSystemMessage(instance, "note\r\n");
    EXPECT_EQ(Terminal(0), "");
    EXPECT_FALSE(TarnPlginSend(&owner, "x"));
    ResetClient(instance->clients[0]);
}

// A terminal that reads slower than the chat runs: what its socket cannot take at once reaches it
// later, whole and in order.
TEST_F(DeliveryTest, TextsASocketCannotTakeAtOnceFollowInOrder)
{
    ClientSlot& slot = AddClient();
    const int small = 4096;
    setsockopt(slot.clientSocket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(terminals[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ServerInstance* found = nullptr;
    ASSERT_TRUE(AsyncSelect(slot.clientSocket, FindInstance(&owner, &found), instance->socketMessage));

    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string line = "line " + std::to_string(i) + " of the chat that runs ahead of its reader";
        DeliverLine(instance, (line + "\r").c_str());
        expected += line + "\r\n";
    }
    EXPECT_GT(slot.outputLength, 0);
    EXPECT_LE(slot.outputCapacity, MAX_QUEUED_OUTPUT);
    std::string got;
    PumpUntil([&] {
        got += Terminal(0);
        return got.size() >= expected.size();
    });
    EXPECT_EQ(got, expected);
    EXPECT_EQ(slot.outputLength, 0);
    EXPECT_FALSE(slot.leaving);
}

// A send that fails is the client's leaving: nothing more is sent or queued for it, and its close
// event runs the leaving steps.
TEST_F(DeliveryTest, ASendThatFailsMakesTheClientLeave)
{
    ClientSlot& gone = AddClient();
    AddClient();
    ServerInstance* found = nullptr;
    ASSERT_TRUE(AsyncSelect(gone.clientSocket, FindInstance(&owner, &found), instance->socketMessage));
    shutdown(gone.clientSocket, SHUT_WR); // the socket refuses every send from now on
    DeliverLine(instance, "first\r");
    EXPECT_TRUE(gone.leaving);
    EXPECT_EQ(gone.outputLength, 0);
    DeliverLine(instance, "second\r");
    EXPECT_EQ(Terminal(1), "first\r\nsecond\r\n");

    ASSERT_TRUE(PumpUntil([&] { return gone.clientSocket == INVALID_SOCKET; }));
    EXPECT_EQ(instance->clientCount, 1);
    EXPECT_FALSE(gone.leaving);
    EXPECT_EQ(Terminal(0), ""); // its half of the pair saw nothing after the failure
}
