// Telnet-style clients on loopback against a serving instance: admission, reception, telnet
// refusal, line assembly over real sockets, and every way of leaving.
#include "ParlorExports.h"
#include "ParlorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts non-overlapping matches, since each search resumes after the whole of the last one:
// "aaaa" holds "aa" twice. The part must not be empty: an empty one matches without moving on, and
// the loop would never end.
int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

int CountMessages(const std::vector<UINT>& messages, UINT message)
{
    return static_cast<int>(std::count(messages.begin(), messages.end(), message));
}

// Tests use two views of the same people: clients holds the test's sockets in order of connecting,
// and instance->room the server's slots, counted from 0. Index i means the same person in both
// only while nobody has left and had their slot taken again.
class ConnectionTest : public CServingTest {
protected:
    // Connects one more client and waits until it and everyone before it have heard of it.
    CTestClient& Connect()
    {
        auto client = std::make_unique<CTestClient>(port);
        // Count plus one is the right number only while the taken slots run from 1 without a gap.
        // With number 1 gone and number 2 still there, the next client gets 1, not 2, so such a
        // case has to create its CTestClient directly.
        const int number = instance->room.Count() + 1;
        EXPECT_TRUE(client->WaitFor(Welcome(number))) << "client " << number;
        clients.push_back(std::move(client));
        for (std::size_t i = 0; i < clients.size(); ++i) {
            // A client hears its own join and every later one. With three clients, index 0 needs 3
            // notices and index 2 needs 1. The counts are cumulative, so once a received buffer
            // has been cleared this method can't be used for another client.
            const int expected = static_cast<int>(clients.size() - i);
            EXPECT_TRUE(PumpUntil([&] {
                clients[i]->Poll();
                return Count(clients[i]->received, JoinNotice()) >= expected;
            })) << "client " << i + 1;
        }
        return *clients.back();
    }
    void ConnectAndForget(int n)
    {
        for (int i = 0; i < n; ++i)
            Connect();
        // Cleared only after the last Connect, which has waited for the notices due to everyone,
        // so that none of them turns up later in a test's comparison. owner.messages is left
        // alone; tests that count posts afterwards compare with an earlier count.
        for (auto& client : clients)
            client->received.clear();
        receiver.texts.clear();
    }
    // Waits until every client has as many bytes as expected, then compares them.
    void ExpectReceived(const std::vector<std::string>& expected)
    {
        // Goes by the expected list, so that must not be longer than clients; clients beyond its
        // end are not looked at.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            CTestClient& client = *clients[i];
            // The result is ignored on purpose: after a timeout the comparison below still runs
            // and shows what did arrive.
            PumpUntil([&] {
                client.Poll();
                return client.received.size() >= expected[i].size();
            });
            // Gives surplus bytes time to arrive. Where "" is expected the wait above ends at
            // once, so this is the only chance for an unwanted text to show up.
            PumpFor(20);
            client.Poll();
            EXPECT_EQ(client.received, expected[i]) << "client " << i + 1;
            // Lets the next call compare only what arrives after this one.
            client.received.clear();
        }
    }
    bool WaitHost(std::size_t count)
    {
        // The count covers everything in texts since it was last cleared, not just new arrivals,
        // so successive waits in a test use rising numbers.
        return PumpUntil([&] { return receiver.texts.size() >= count; });
    }
};

} // namespace

TEST_F(ConnectionTest, ClientsAreNumberedAndToldOfEachOther)
{
    // The reference stays good when clients grows, because the vector moves the unique_ptr and not
    // the client it points to.
    CTestClient& first = Connect();
    // A newcomer is told of its own joining before it is welcomed.
    EXPECT_EQ(first.received, JoinNotice() + Welcome(1));
    EXPECT_EQ(instance->room.Count(), 1);
    // Waiting for "at least" and then checking for "exactly" keeps a surplus post from passing
    // unnoticed.
    PumpUntil([&] { return CountMessages(owner.messages, WM_CHAT_CLIENTS) >= 1; });
    EXPECT_EQ(CountMessages(owner.messages, WM_CHAT_CLIENTS), 1);

    CTestClient& second = Connect();
    EXPECT_EQ(second.received, JoinNotice() + Welcome(2));
    EXPECT_EQ(first.received, JoinNotice() + Welcome(1) + JoinNotice());

    char caption[300];
    TarnPlginGetCaption(&owner, caption);
    // The last figure is the number of clients, 2 at this point. The middle one is 0 although the
    // clients connect through the real port.
    EXPECT_EQ(std::string(caption), "Parlor(" + std::string(instance->hostAddress) + ":0:2)");

    // Number 1 leaves gracefully: everyone left hears of it, and the next client takes number 1.
    first.received.clear();
    second.received.clear();
    first.Close();
    ASSERT_TRUE(second.WaitFor(LeaveNotice()));
    EXPECT_EQ(second.received, LeaveNotice());
    EXPECT_EQ(instance->room.Count(), 1);
    EXPECT_EQ(instance->clients[0].clientSocket, INVALID_SOCKET);
    // Two joins and one leave make three posts.
    PumpUntil([&] { return CountMessages(owner.messages, WM_CHAT_CLIENTS) >= 3; });
    EXPECT_EQ(CountMessages(owner.messages, WM_CHAT_CLIENTS), 3);

    CTestClient third(port);
    EXPECT_TRUE(third.WaitFor(Welcome(1)));
    EXPECT_TRUE(receiver.texts.empty()); // notices never reach the host
}

TEST_F(ConnectionTest, ChatLinesAreRelayedToEveryoneAndTheHost)
{
    ConnectAndForget(3);
    instance->room.At(1).showNewline = TRUE;
    instance->room.At(2).showNewline = TRUE;
    instance->room.At(2).displayMode = TRUE; // a display terminal gets no marks
    const std::string line = Cp("こんにちは、ABC");
    const std::string mark = Cp("<改行>");

    clients[0]->Send(line + "\r\n");
    ASSERT_TRUE(WaitHost(1));
    // The line goes out with CR LF, but the host gets it with the CR alone; the clients get both
    // bytes back.
    EXPECT_EQ(receiver.texts, std::vector<std::string>{line + "\r"});
    // One line comes out three ways: plain for client 1, with the mark before the line end for
    // client 2, and plain for client 3, whose displayMode overrides its showNewline.
    ExpectReceived({line + "\r\n", line + mark + "\r\n", line + "\r\n"});

    // A line sent by a display terminal still reaches the host and everyone, the sender too.
    clients[2]->Send("from display\r");
    ASSERT_TRUE(WaitHost(2));
    EXPECT_EQ(receiver.texts.back(), "from display\r");
    ExpectReceived({"from display\r\n", "from display" + mark + "\r\n", "from display\r\n"});
}

TEST_F(ConnectionTest, BlankLineModeJoinsLinesIntoParagraphs)
{
    ConnectAndForget(2);
    instance->room.At(0).showNewline = TRUE;
    instance->room.At(1).blankLineMode = TRUE;
    const std::string mark = Cp("<改行>");
    const std::string a = Cp("あいう");
    const std::string b = Cp("えお");

    // In blank line mode a single line end doesn't finish the paragraph, so the host gets the bare
    // text without a CR.
    clients[1]->Send(a + "\r\n");
    ASSERT_TRUE(WaitHost(1));
    // This makes two host texts: the second piece, then a lone "\r" for the blank line that ends
    // the paragraph. With the first piece that is three.
    clients[1]->Send(b + "\r\n\r\n");
    ASSERT_TRUE(WaitHost(3));
    EXPECT_EQ(receiver.texts, (std::vector<std::string>{a, b, "\r"}));
    // Both pieces arrive as one line. Only the first client has showNewline, so only it sees the
    // mark, once, at the end of the paragraph.
    ExpectReceived({a + b + mark + "\r\n", a + b + "\r\n"});

    // A paragraph left open is closed by the next normal line, before it.
    clients[1]->Send("x\r");
    ASSERT_TRUE(WaitHost(4));
    // Adds two host texts to the four already there: the "\r" that closes the open "x", then
    // "ABC\r".
    clients[0]->Send("ABC\r");
    ASSERT_TRUE(WaitHost(6));
    EXPECT_EQ(std::vector<std::string>(receiver.texts.begin() + 3, receiver.texts.end()),
              (std::vector<std::string>{"x", "\r", "ABC\r"}));
    ExpectReceived({"x" + mark + "\r\nABC" + mark + "\r\n", "x\r\nABC\r\n"});
}

TEST_F(ConnectionTest, JoinNoticeBreaksAnOpenParagraphLine)
{
    ConnectAndForget(1);
    instance->room.At(0).blankLineMode = TRUE;
    clients[0]->Send("open\r");
    ASSERT_TRUE(WaitHost(1));
    CTestClient newcomer(port);
    ASSERT_TRUE(newcomer.WaitFor(Welcome(2)));
    EXPECT_EQ(newcomer.received, JoinNotice() + Welcome(2));
    // The open line is ended first, so that the notice starts on a line of its own. The newcomer
    // never saw "open" and gets no such line break before its notice.
    ExpectReceived({"open\r\n" + JoinNotice()});
}

TEST_F(ConnectionTest, ChunkWithSeveralLinesCommandAndPartialLine)
{
    ConnectAndForget(2);
    // One send carries a line, an unknown command, another line and the start of a fourth.
    clients[0]->Send("one\r\n/Dx yz\r\ntwo\r\nthr");
    ASSERT_TRUE(WaitHost(2));
    EXPECT_EQ(receiver.texts, (std::vector<std::string>{"one\r", "two\r"}));
    // Only the sender gets the reply, placed between its two lines in the order typed. It quotes
    // the command word "/Dx" without the "yz" after it.
    ExpectReceived({"one\r\n" + Cp("【\"/Dx\"というコマンドはありません。】\r\n") + "two\r\n", "one\r\ntwo\r\n"});
    EXPECT_EQ(instance->room.At(0).pending, "thr");
    EXPECT_EQ(PendingLength(instance, 0), 3);

    // Completes the waiting "thr", so the host sees "three" as a single line.
    clients[0]->Send("ee\r\n");
    ASSERT_TRUE(WaitHost(3));
    EXPECT_EQ(receiver.texts.back(), "three\r");
    EXPECT_EQ(PendingLength(instance, 0), 0);
}

TEST_F(ConnectionTest, CommandRepliesReachADisplayTerminalThatKeepsItsMode)
{
    ConnectAndForget(2);
    instance->room.At(0).displayMode = TRUE;
    clients[0]->Send("/Xyz here   \r");
    ExpectReceived({Cp("【\"/Xyz\"というコマンドはありません。】\r\n"), ""});
    EXPECT_TRUE(instance->room.At(0).displayMode);
    // Being closed to system messages doesn't keep command replies away: the reply above arrived
    // all the same.
    EXPECT_FALSE(EffectiveSystemMessages(instance->room.At(0)));
    EXPECT_TRUE(receiver.texts.empty());

    // With nothing but spaces after the slash, the reply quotes the slash alone.
    clients[1]->Send("/   \r");
    ExpectReceived({"", Cp("【\"/\"というコマンドはありません。】\r\n")});
}

TEST_F(ConnectionTest, TelnetOptionRequestsAreRefusedAtTheFront)
{
    ConnectAndForget(1);
    const std::string IAC = "\xFF";
    // DO and DONT are answered with WONT, WILL and WONT with DONT, each repeating the option byte.
    // The "other command" row loses all three of its bytes without a reply. "\x01" and "a" stand
    // in separate literals because a hex escape would take the "a" as another digit.
    const struct {
        const char* name;
        std::string sent;
        std::string reply;
        std::string pending;
    } rows[] = {
        {"DO", IAC + "\xFD\x01", IAC + "\xFC\x01", ""},
        {"WILL", IAC + "\xFB\x03", IAC + "\xFE\x03", ""},
        {"DONT and WONT", IAC + "\xFE\x05" + IAC + "\xFC\x06", IAC + "\xFC\x05" + IAC + "\xFE\x06", ""},
        {"other command", IAC + "\xF1\x01", "", ""},
        // Fewer than three bytes left after a request: they wait for the next arrival.
        {"request then short text", IAC + "\xFB\x01" + "a\r", IAC + "\xFE\x01", "a\r"},
    };
    // The rows share one connection and what it has pending, so the row that leaves "a\r" behind
    // must stay last.
    for (const auto& row : rows) {
        clients[0]->Send(row.sent);
        // For rows with nothing pending this may hold before the bytes have even arrived; there
        // the waiting is done by ExpectReceived.
        PumpUntil([&] { return PendingLength(instance, 0) == static_cast<int>(row.pending.size()); });
        ExpectReceived({row.reply});
        EXPECT_EQ(instance->room.At(0).pending, row.pending)
            << row.name;
    }
    EXPECT_TRUE(receiver.texts.empty());

    // The next arrival lets the waiting line through; an IAC inside text is just a byte.
    clients[0]->Send("b" + IAC + "c\r");
    ASSERT_TRUE(WaitHost(2));
    EXPECT_EQ(receiver.texts, (std::vector<std::string>{"a\r", "b" + IAC + "c\r"}));
}

TEST_F(ConnectionTest, AZeroByteEndsThePendingText)
{
    ConnectAndForget(1);
    // The length is given because a string built from the bare literal would stop at the zero
    // byte. Everything from that byte on is dropped, the CR included, so "ab" stays pending and
    // the later "x\r" completes it as "abx\r".
    clients[0]->Send(std::string("ab\0cd\r", 6));
    PumpUntil([&] { return PendingLength(instance, 0) == 2; });
    EXPECT_TRUE(receiver.texts.empty());
    clients[0]->Send("x\r");
    ASSERT_TRUE(WaitHost(1));
    EXPECT_EQ(receiver.texts, std::vector<std::string>{"abx\r"});
}

TEST_F(ConnectionTest, ClientLeavingMidLineLeavesNoTrace)
{
    ConnectAndForget(2);
    clients[0]->Send("half a li");
    // Nine is the length of "half a li". The wait makes sure the server holds the partial line
    // before the client goes.
    PumpUntil([&] { return PendingLength(instance, 0) == 9; });
    clients[0]->Close();
    ASSERT_TRUE(clients[1]->WaitFor(LeaveNotice()));
    EXPECT_EQ(clients[1]->received, LeaveNotice());
    EXPECT_TRUE(receiver.texts.empty());
    EXPECT_EQ(instance->room.Count(), 1);
    EXPECT_EQ(instance->clients[0].clientSocket, INVALID_SOCKET);
    // Compared with a fresh string's capacity because clearing a string usually keeps a buffer
    // that has grown.
    EXPECT_EQ(instance->room.At(0).pending.capacity(), std::string().capacity());
}

// Every client that was announced is announced leaving exactly once, whatever way it goes; lines
// it finished before it went still reach the host.
TEST_F(ConnectionTest, EveryWayOfLeavingGivesExactlyOneNotice)
{
    ConnectAndForget(1);
    CTestClient& watcher = *clients[0];
    // The watcher holds slot 0, so each row's client takes slot 1 and is welcomed as number 2.
    const struct {
        const char* name;
        bool readsWelcome;        // reads its welcome first (else it closes with unread input: a reset)
        const char* sends;        // before it goes
        // nullptr where the test itself doesn't close the socket and the command alone has to end
        // the connection.
        void (CTestClient::*end)();
        // A text must arrive as the only one, "" means that nothing may arrive, and nullptr
        // accepts either outcome.
        const char* hostGets;     // nullptr: not looked at
    } rows[] = {
        {"closes", true, "", &CTestClient::Close, ""},
        {"resets", true, "", &CTestClient::Reset, ""},
        {"closes with its welcome unread", false, "", &CTestClient::Close, ""},
        {"sends a line and closes", true, "bye all\r", &CTestClient::Close, "bye all\r"},
        {"sends a line and closes with its welcome unread", false, "last\r", &CTestClient::Close, nullptr},
        {"sends a line and resets", true, "gone\r", &CTestClient::Reset, nullptr},
        {"leaves by command", true, "/BYE\r", nullptr, ""},
        {"leaves by command and closes at once", true, "/QUIT\r", &CTestClient::Close, ""},
    };
    for (const auto& row : rows) {
        auto client = std::make_unique<CTestClient>(port);
        ASSERT_TRUE(watcher.WaitFor(JoinNotice())) << row.name;
        // Rows that skip the welcome have no other sign that their client was admitted before it
        // goes.
        ASSERT_TRUE(PumpUntil([&] { return instance->room.Count() == 2; })) << row.name;
        if (row.readsWelcome) {
            ASSERT_TRUE(client->WaitFor(Welcome(2))) << row.name;
        }
        // Also drops the join notice, so that the next row's wait can only be met by a new one.
        watcher.received.clear();
        receiver.texts.clear();
        client->Send(row.sends);
        if (row.end)
            ((*client).*row.end)();
        ASSERT_TRUE(PumpUntil([&] { return instance->room.Count() == 1; })) << row.name;
        // The count has already dropped; the extra time lets a second leave notice or a late host
        // text show itself.
        PumpFor(30);
        watcher.Poll();
        EXPECT_EQ(Count(watcher.received, LeaveNotice()), 1) << row.name;
        if (row.hostGets && *row.hostGets) {
            EXPECT_EQ(receiver.texts, std::vector<std::string>{row.hostGets}) << row.name;
        } else if (row.hostGets) {
            EXPECT_TRUE(receiver.texts.empty()) << row.name;
        }
        EXPECT_EQ(instance->clients[1].clientSocket, INVALID_SOCKET) << row.name;
    }
}

// TCP urgent data (telnet's "send synch", or any urgent byte) is out of band: the client stays,
// and the text around the urgent byte is one line as typed.
TEST_F(ConnectionTest, UrgentDataKeepsTheClientAndItsLine)
{
    ConnectAndForget(2);
    clients[0]->Send("Hel");
    // Makes sure "Hel" was taken in before the urgent byte is sent, so the line really is
    // interrupted halfway.
    ASSERT_TRUE(PumpUntil([&] { return PendingLength(instance, 0) == 3; }));
    clients[0]->SendUrgent('!');
    PumpFor(30);
    clients[0]->Send("lo\r");
    ASSERT_TRUE(WaitHost(1));
    EXPECT_EQ(receiver.texts, std::vector<std::string>{"Hello\r"});
    ExpectReceived({"Hello\r\n", "Hello\r\n"});
    EXPECT_EQ(instance->room.Count(), 2);
}

TEST_F(ConnectionTest, TheTwentyFirstClientIsTurnedAway)
{
    ConnectAndForget(MAX_CLIENTS);
    EXPECT_EQ(instance->room.Count(), MAX_CLIENTS);
    const int posts = CountMessages(owner.messages, WM_CHAT_CLIENTS);

    CTestClient extra(port);
    ASSERT_TRUE(extra.WaitClosed());
    // The expected text spells out 20 instead of being built from MAX_CLIENTS.
    EXPECT_EQ(extra.received, Cp("【申し訳ありません。すでに20クライアントが接続しています。】\r\n"));
    EXPECT_EQ(instance->room.Count(), MAX_CLIENTS);
    // The refusal also posts one message, though the number of clients stays the same.
    PumpUntil([&] { return CountMessages(owner.messages, WM_CHAT_CLIENTS) > posts; });
    EXPECT_EQ(CountMessages(owner.messages, WM_CHAT_CLIENTS), posts + 1);

    // The others noticed nothing: the next thing they see is a chat line.
    clients[0]->Send("hello\r");
    ASSERT_TRUE(WaitHost(1));
    // The buffers have been empty since ConnectAndForget, so a join or leave notice about the
    // refused client would show up before "hello".
    ExpectReceived(std::vector<std::string>(MAX_CLIENTS, "hello\r\n"));
}

TEST_F(ConnectionTest, StoppingTellsEveryoneAndClosesTheirConnections)
{
    ConnectAndForget(2);
    EXPECT_TRUE(TarnPlginClose(&owner));
    EXPECT_FALSE(TarnPlginIsOpen(&owner));
    EXPECT_EQ(instance->room.Count(), 0);
    for (auto& client : clients) {
        ASSERT_TRUE(client->WaitClosed());
        // The closing text is all they get; no leave notices for one another come with it.
        EXPECT_EQ(client->received, Cp("【サーバーが終了しました。】\r\n"));
    }
    CTestClient late(port);
    PumpFor(20);
    late.Poll();
    EXPECT_TRUE(late.closed); // nobody listens any more

    // Open again on another port: a clean start.
    ASSERT_TRUE(OpenWithPort(&owner, "0"));
    // Port "0" lets the system choose, so the number has to be asked for again; the fixture's port
    // belongs to the earlier opening.
    CTestClient again(ListeningPort(&owner));
    EXPECT_TRUE(again.WaitFor(Welcome(1)));
}

TEST_F(ConnectionTest, QuitWhileServingEndsConnectionsSilently)
{
    ConnectAndForget(2);
    EXPECT_TRUE(TarnPlginQuit(&owner));
    // The instance is gone from here on, so the rest looks only at the clients' own sockets.
    EXPECT_EQ(InstanceOf(&owner), nullptr);
    for (auto& client : clients) {
        ASSERT_TRUE(client->WaitClosed());
        EXPECT_EQ(client->received, "");
    }
}

TEST_F(ConnectionTest, HostTextGoesToClientsAndBackToTheHost)
{
    ConnectAndForget(1);
    EXPECT_TRUE(TarnPlginSend(&owner, "note\r\n"));
    // Host text comes back with its CR LF intact, whereas a line typed by a client reaches the
    // host with the CR alone.
    EXPECT_EQ(receiver.texts, std::vector<std::string>{"note\r\n"});
    ExpectReceived({"note\r\n"});
}

TEST_F(ConnectionTest, ByeAndQuitLeaveThroughTheClosePath)
{
    ConnectAndForget(1);
    CTestClient& stayer = *clients[0];
    const auto posts = [&] { return CountMessages(owner.messages, WM_CHAT_CLIENTS); };
    // Case doesn't matter, and the word only has to begin with the command: "/Byebye" and
    // "/QUITTING now" leave as well.
    for (const char* line : {"/BYE", "/quit", "/Byebye", "/QUITTING now"}) {
        clients.push_back(std::make_unique<CTestClient>(port));
        CTestClient& leaving = *clients.back();
        ASSERT_TRUE(leaving.WaitFor(Welcome(2))) << line;
        leaving.received.clear();
        ASSERT_TRUE(stayer.WaitFor(JoinNotice())) << line;
        stayer.received.clear();
        // Taken once the join has been seen, so that the one further post expected below is the
        // one for leaving.
        const auto postsBefore = posts();
        leaving.Send(std::string(line) + "\r\n");
        // Told like everyone else, then closed.
        ASSERT_TRUE(leaving.WaitClosed()) << line;
        // The leaving client gets its own leave notice before the connection closes.
        EXPECT_EQ(leaving.received, LeaveNotice()) << line;
        ASSERT_TRUE(stayer.WaitFor(LeaveNotice())) << line;
        EXPECT_EQ(stayer.received, LeaveNotice()) << line;
        stayer.received.clear();
        EXPECT_EQ(instance->room.Count(), 1) << line;
        EXPECT_EQ(instance->clients[1].clientSocket, INVALID_SOCKET) << line;
        PumpUntil([&] { return posts() > postsBefore; });
        EXPECT_EQ(posts(), postsBefore + 1) << line;
        // Destroys the client that leaving refers to, and leaves the stayer as the only entry for
        // the next round.
        clients.pop_back();
    }
    EXPECT_TRUE(receiver.texts.empty());
}
