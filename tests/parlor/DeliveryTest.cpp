// What each participant and the host receive: the room's delivery on participants in memory,
// and the socket edge's output queue on socket pairs, so the bytes are exact.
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

// A room of participants in memory, with what the host is handed.
class DeliveryTest : public CRoomTest {
protected:
    // Seats one more participant and forgets what its arrival sent anyone.
    Participant& AddClient()
    {
        const int number = Join();
        Forget();
        return Seat(number);
    }
    std::string Terminal(std::size_t i) { return Take(static_cast<int>(i) + 1); }
    std::vector<std::string> HostTexts()
    {
        std::vector<std::string> texts;
        texts.swap(receiver.texts);
        return texts;
    }
};

// An instance whose first clients are socket pairs; the far ends are the terminals.
class SocketDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(TarnPlginInit(&owner, &receiver, nullptr));
        instance = InstanceOf(&owner);
        // Not serving yet: the host's text goes nowhere.
        EXPECT_FALSE(TarnPlginSend(&owner, "x"));
        // Any open socket makes the instance serving.
        instance->listenSocket = socket(AF_INET, SOCK_STREAM, 0);
        instance->room.Open();
    }
    void TearDown() override
    {
        TarnPlginQuit(&owner);
        for (int far : terminals)
            close(far);
    }

    Connection& AddClient()
    {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        const int index = instance->room.FreeSeat();
        Connection& connection = instance->clients[index];
        connection.clientSocket = pair[0];
        instance->room.Join(index, "127.0.0.1", textenc::Encoding::CodePage932);
        terminals.push_back(pair[1]);
        for (int far : terminals)
            Drain(far); // the notices of its arrival
        return connection;
    }
    std::string Terminal(std::size_t i) { return Drain(terminals.at(i)); }
    void DeliverLine(const char* text) { instance->room.DeliverLine(text); }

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
        NewlineMark mark;
        std::string expected;
    } rows[] = {
        {"plain", NewlineMark::Off, "plain"},
        {"a\r\nb\r", NewlineMark::Off, "a\r\nb\r\n"},
        {"a\r\nb\r", NewlineMark::On, "a" + kMark + "\r\nb" + kMark + "\r\n"},
        {"\n\nx\n", NewlineMark::On, "x"},
        {"\r\r", NewlineMark::Off, "\r\n\r\n"},
    };
    for (const auto& row : rows) {
        room.SendText(0, row.text, row.mark);
        EXPECT_EQ(Terminal(0), row.expected) << row.text;
    }
    // A refused connection has no seat: one plain send on its socket.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(SendText(pair[0], "full\r"));
    EXPECT_EQ(Drain(pair[1]), "full\r\n");
    close(pair[0]);
    close(pair[1]);
    EXPECT_FALSE(SendText(INVALID_SOCKET, "x"));
}

TEST_F(DeliveryTest, ChatReachesEveryoneSystemMessagesOnlyThoseWhoTakeThem)
{
    AddClient();                       // plain
    AddClient().showNewline = TRUE;    // asks for marks
    Participant& display = AddClient(); // display terminal: its options do not count
    display.displayMode = TRUE;
    display.showNewline = TRUE;
    AddClient().systemMessages = FALSE;

    room.DeliverLine("hi\r");
    EXPECT_EQ(HostTexts(), std::vector<std::string>{"hi\r"});
    const std::array<std::string, 4> chat = {"hi\r\n", "hi" + kMark + "\r\n", "hi\r\n", "hi\r\n"};
    for (std::size_t i = 0; i < chat.size(); ++i)
        EXPECT_EQ(Terminal(i), chat[i]) << "client " << i + 1;

    room.BroadcastSystemMessage("note\r\n");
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
        {"piece", [&] { room.DeliverPiece(a.c_str()); }, {a}, a, a, TRUE},
        {"second piece", [&] { room.DeliverPiece(b.c_str()); }, {b}, b, b, TRUE},
        {"empty line", [&] { room.DeliverPiece(""); }, {"\r"}, kMark + "\r\n", "\r\n", FALSE},
        {"normal line", [&] { room.DeliverLine("ABC\r"); }, {"ABC\r"}, "ABC" + kMark + "\r\n", "ABC\r\n", FALSE},
    };
    for (const auto& row : rows) {
        row.act();
        EXPECT_EQ(HostTexts(), row.host) << row.step;
        EXPECT_EQ(Terminal(0), row.client1) << row.step;
        EXPECT_EQ(Terminal(1), row.client2) << row.step;
        EXPECT_EQ(room.paragraphOpen, row.open) << row.step;
        EXPECT_EQ(room.At(0).lineOpen, row.open) << row.step;
        EXPECT_EQ(room.At(5).lineOpen, row.open) << row.step; // every slot, free ones too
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
            room.DeliverPiece(piece);
        if (row.line)
            room.DeliverLine(row.line);
        EXPECT_EQ(HostTexts(), row.host) << row.name;
        EXPECT_EQ(Terminal(0), row.client) << row.name;
        EXPECT_FALSE(room.paragraphOpen) << row.name;
    }
}

TEST_F(DeliveryTest, SystemMessageBreaksAnOpenParagraphLine)
{
    AddClient();
    AddClient().systemMessages = FALSE;
    room.DeliverPiece("open");
    Terminal(0);
    Terminal(1);
    room.BroadcastSystemMessage("note\r\n");
    room.BroadcastSystemMessage("more\r\n");
    EXPECT_EQ(Terminal(0), "\r\nnote\r\nmore\r\n");
    EXPECT_EQ(Terminal(1), "");
    EXPECT_FALSE(room.At(0).lineOpen);
    EXPECT_TRUE(room.At(1).lineOpen); // it was not told anything
    EXPECT_TRUE(room.paragraphOpen);
}

TEST_F(DeliveryTest, HostSendGoesStraightAfterAnOpenPiece)
{
    AddClient().showNewline = TRUE;
    room.DeliverPiece("open");
    Terminal(0);
    HostTexts();
    room.FromHost("from host\r\n");
    EXPECT_EQ(Terminal(0), "from host" + kMark + "\r\n");
    EXPECT_EQ(HostTexts(), std::vector<std::string>{"from host\r\n"});
    EXPECT_TRUE(room.paragraphOpen);

    room.noSendCore = TRUE;
    room.FromHost("quiet\r");
    EXPECT_EQ(Terminal(0), "quiet" + kMark + "\r\n");
    EXPECT_TRUE(HostTexts().empty());
}

TEST_F(DeliveryTest, PagesAreFramedSystemMessages)
{
    AddClient();
    AddClient().systemMessages = FALSE;
    room.PageEveryone("hello");
    const std::string framed = Cp("〉") + "hello\r\n";
    EXPECT_EQ(Terminal(0), framed);
    EXPECT_EQ(Terminal(1), "");
    room.PageOne(0, "you");
    EXPECT_EQ(Terminal(0), Cp("〉") + "you\r\n");
    EXPECT_TRUE(HostTexts().empty());
}

TEST_F(DeliveryTest, NothingGoesOutWhileNotServing)
{
    // A room that was never opened, with a participant seated all the same.
    CChatRoom closed(edge);
    closed.hwndReceiver = &receiver;
    closed.Join(0, "127.0.0.1", textenc::Encoding::CodePage932);
    Forget();
    closed.BroadcastChat("chat\r");
    closed.BroadcastSystemMessage("note\r\n");
    closed.FromHost("x");
    EXPECT_EQ(Terminal(0), "");
    EXPECT_TRUE(HostTexts().empty());
    // Stopping closes the room: what was sent before stopping is the last of it.
    AddClient();
    room.Stop();
    room.BroadcastChat("chat\r");
    room.FromHost("x");
    EXPECT_EQ(Terminal(0), Cp("【サーバーが終了しました。】\r\n"));
    EXPECT_TRUE(HostTexts().empty());
}

// A terminal that reads slower than the chat runs: what its socket cannot take at once reaches it
// later, whole and in order.
TEST_F(SocketDeliveryTest, TextsASocketCannotTakeAtOnceFollowInOrder)
{
    Connection& slot = AddClient();
    const int small = 4096;
    setsockopt(slot.clientSocket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(terminals[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ServerInstance* found = nullptr;
    ASSERT_TRUE(AsyncSelect(slot.clientSocket, FindInstance(&owner, &found), instance->socketMessage));

    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string line = "line " + std::to_string(i) + " of the chat that runs ahead of its reader";
        DeliverLine((line + "\r").c_str());
        expected += line + "\r\n";
    }
    EXPECT_GT(slot.output.size(), 0u);
    EXPECT_LE(slot.output.capacity(), static_cast<std::size_t>(MAX_QUEUED_OUTPUT));
    std::string got;
    PumpUntil([&] {
        got += Terminal(0);
        return got.size() >= expected.size();
    });
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(slot.output.empty());
    EXPECT_FALSE(instance->room.At(0).leaving);
}

// A send that fails is the client's leaving: nothing more is sent or queued for it, and its close
// event runs the leaving steps.
TEST_F(SocketDeliveryTest, ASendThatFailsMakesTheClientLeave)
{
    Connection& gone = AddClient();
    const Participant& goneSeat = instance->room.At(0);
    AddClient();
    ServerInstance* found = nullptr;
    ASSERT_TRUE(AsyncSelect(gone.clientSocket, FindInstance(&owner, &found), instance->socketMessage));
    shutdown(gone.clientSocket, SHUT_WR); // the socket refuses every send from now on
    DeliverLine("first\r");
    EXPECT_TRUE(goneSeat.leaving);
    EXPECT_TRUE(gone.output.empty());
    DeliverLine("second\r");
    EXPECT_EQ(Terminal(1), "first\r\nsecond\r\n");

    ASSERT_TRUE(PumpUntil([&] { return gone.clientSocket == INVALID_SOCKET; }));
    EXPECT_EQ(instance->room.Count(), 1);
    EXPECT_FALSE(goneSeat.leaving);
    EXPECT_EQ(Terminal(0), ""); // its half of the pair saw nothing after the failure
}
