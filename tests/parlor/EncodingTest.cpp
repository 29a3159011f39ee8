// Chat clients that speak UTF-8 next to ones that speak code page 932, and the settings that
// say where the server listens and how it greets; start failures that name their cause.
#include "ParlorExports.h"
#include "ParlorTestSupport.h"

#include "CodePage.h"
#include "MessageBox.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Turns expected code page 932 text into what a UTF-8 client should receive, and makes that text
// readable in failure messages.
std::string Utf8(const std::string& cp) { return cp932::ToUtf8(cp); }

// Runs one plugin instance per test, with real clients on loopback and message boxes collected in
// boxes. Call Settings before Open, because the address is used when listening starts, and Open
// before Connect, because Open fills in port.
class EncodingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        // Answers IDOK at once, so a failed start never waits for someone to press a button, and
        // keeps the text for comparison.
        m_oldBox = SetMessageBoxHandler([this](const std::string& text, const std::string&, UINT) {
            boxes.push_back(text);
            return IDOK;
        });
        ASSERT_TRUE(TarnPlginInit(&owner, &receiver, nullptr));
        instance = InstanceOf(&owner);
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it must be replaced before the fixture is
        // destroyed.
        SetMessageBoxHandler(m_oldBox);
        clients.clear();
        TarnPlginClose(&owner);
        TarnPlginQuit(&owner);
    }
    // Reads settings into the instance, as the host does before it opens the plugin.
    void Settings(const std::string& parlor)
    {
        const std::string ini = dir.filePath("velmora.ini").toStdString();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the profile is read. Each call truncates the file, so no key from an earlier call stays
        // in it.
        std::ofstream(ini) << "[Parlor]\n" << parlor;
        TarnPlginReadProfile(&owner, ini.c_str());
    }
    void Open()
    {
        // Port 0 lets the system pick a free port; the number actually bound is read back
        // afterwards.
        ASSERT_TRUE(OpenWithPort(&owner, "0"));
        port = ListeningPort(&owner);
    }
    CTestClient& Connect(const std::string& welcome)
    {
        clients.push_back(std::make_unique<CTestClient>(port));
        // Waiting for the numbered welcome here seats clients in the order of the Connect calls.
        EXPECT_TRUE(clients.back()->WaitFor(welcome)) << clients.back()->received;
        return *clients.back();
    }
    // Sends a line and waits until the host has it; the host's copy.
    std::string Say(CTestClient& client, const std::string& bytes)
    {
        // Counted before sending, so a text the host already had cannot pass for this one.
        const std::size_t before = receiver.texts.size();
        client.Send(bytes + "\r\n");
        EXPECT_TRUE(PumpUntil([&] { return receiver.texts.size() > before; })) << bytes;
        return receiver.texts.empty() ? std::string() : receiver.texts.back();
    }

    QTemporaryDir dir;
    CRecordingWindow owner;
    CRecordingWindow receiver;
    ServerInstance* instance = nullptr;
    std::uint16_t port = 0;
    // Held by pointer so that references returned by Connect stay valid when the vector grows.
    std::vector<std::unique_ptr<CTestClient>> clients;
    std::vector<std::string> boxes;
    MessageBoxHandler m_oldBox;
};

} // namespace

TEST_F(EncodingTest, UTF8ClientsAreAnsweredInUTF8AndTheirTextReachesThePageConverted)
{
    Open();
    CTestClient& modern = Connect(Welcome(1)); // greeted in code page 932: it has said nothing yet
    CTestClient& old = Connect(Welcome(2));
    modern.received.clear();
    old.received.clear();

    // The order of the rows matters: a client's earlier lines settle how later bytes are read. C3
    // BD is also valid UTF-8 for a single character, so only the sender's history makes it two
    // katakana.
    struct Row {
        CTestClient* from;
        std::string sent;
        std::string host; // code page 932
    } rows[] = {
        {&modern, u8"こんにちは", Cp("こんにちは")},
        {&old, Cp("今晩は"), Cp("今晩は")},
        {&old, "\xC3\xBD", "\xC3\xBD"},                   // ﾃｽ from a code page 932 client stays ﾃｽ
        {&modern, u8"αβ", Cp("αβ")},                     // two-byte UTF-8 from a client known to speak it
        {&modern, "plain ASCII", "plain ASCII"},
    };
    for (const Row& row : rows) {
        // The host gets the line with a bare CR, while both clients, the sender included, get CR
        // LF in their own encoding.
        EXPECT_EQ(Say(*row.from, row.sent), row.host + "\r") << Utf8(row.host);
        ASSERT_TRUE(modern.WaitFor(Utf8(row.host) + "\r\n")) << Utf8(row.host);
        ASSERT_TRUE(old.WaitFor(row.host + "\r\n")) << Utf8(row.host);
        modern.received.clear();
        old.received.clear();
    }

    // Replies to commands come in the client's encoding too.
    modern.Send("/Name " + std::string(u8"字幕係") + "\r\n");
    EXPECT_TRUE(modern.WaitFor(u8"【あなたの名前を「字幕係」に設定しました。】\r\n")) << modern.received;
    // The name is stored in code page 932 even though the client typed it in UTF-8.
    EXPECT_EQ(std::string(instance->room.At(0).name), Cp("字幕係"));
}

TEST_F(EncodingTest, CharactersWithoutACodePageFormAreToldToTheSender)
{
    Open();
    CTestClient& client = Connect(Welcome(1));
    CTestClient& other = Connect(Welcome(2));
    client.received.clear();
    EXPECT_EQ(Say(client, u8"字幕😀と①"), Cp("字幕と①") + "\r") << "a circled digit has a form, the emoji none";
    EXPECT_TRUE(client.WaitFor(u8"【コードページ932にない文字(U+1F600)を除きました。】\r\n")) << client.received;
    EXPECT_TRUE(other.WaitFor(Cp("字幕と①") + "\r\n"));
    // Searched in code page 932 because this client has sent nothing since its greeting in that
    // encoding; a UTF-8 pattern would miss a stray notice.
    EXPECT_EQ(other.received.find(Cp("【コードページ")), std::string::npos) << "only the sender is told";
}

TEST_F(EncodingTest, GreetingUtf8GreetsNewClientsInUTF8UntilTheyShowOtherwise)
{
    Settings("GreetingUtf8=1\n");
    Open();
    CTestClient& client = Connect(Utf8(Welcome(1)));
    EXPECT_EQ(client.received.find(Cp("【")), std::string::npos);
    client.received.clear();
    // The first byte of this name cannot begin a UTF-8 sequence, so the line itself shows which
    // encoding the client uses.
    client.Send(Cp("/Name 係") + "\r\n"); // code page 932 after all
    EXPECT_TRUE(client.WaitFor(Cp("【あなたの名前を「係」に設定しました。】\r\n"))) << Utf8(client.received);
}

TEST_F(EncodingTest, AddressNamesWhereTheServerListens)
{
    Settings("Address=127.0.0.1\n");
    Open();
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // Asks the system for the bound address instead of relying on the setting.
    ASSERT_EQ(getsockname(instance->listenSocket, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    char text[INET_ADDRSTRLEN] = {};
    EXPECT_STREQ(inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text), "127.0.0.1");
    char caption[300];
    TarnPlginGetCaption(&owner, caption);
    EXPECT_EQ(std::string(caption), "Parlor(127.0.0.1:0:0)");
    Connect(Welcome(1));
}

TEST_F(EncodingTest, StartFailuresNameTheirCause)
{
    const std::string head = Cp("ｻｰﾋﾞｽを開始できませんでした。\r\n・同じﾎﾟｰﾄ番号がすでに使われていないか？\r\n"
                                "・ﾈｯﾄﾜｰｸの設定に異常はないか？\r\nなどを確認してください。\n");
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // With address and port zero, this binds every interface on a port the system picks;
    // getsockname below then fetches that port for the first row. The socket stays open until the
    // rows are done, or the port would be free again.
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string busy = std::to_string(ntohs(address.sin_port));

    struct Row {
        std::string settings;
        std::string port;
        std::string cause;
        int error;
    } rows[] = {
        {"", busy, "ﾎﾟｰﾄ" + busy + "はすでに使われています。", EADDRINUSE},
        {"Address=192.0.2.1\n", "0", "ｱﾄﾞﾚｽ192.0.2.1はこのﾏｼﾝのｱﾄﾞﾚｽではありません。", EADDRNOTAVAIL},
        {"Address=studio\n", "0", "設定のAddress「studio」をIPv4ｱﾄﾞﾚｽとして読めません。", EINVAL},
    };
    for (const Row& row : rows) {
        Settings(row.settings);
        const std::size_t before = boxes.size();
        EXPECT_FALSE(OpenWithPort(&owner, QString::fromStdString(row.port))) << row.cause;
        ASSERT_EQ(boxes.size(), before + 1) << row.cause;
        char detail[32];
        // On Linux EADDRINUSE is 98, so the first row's box ends in (bind:00000062).
        std::snprintf(detail, sizeof detail, "\n(bind:%08x)", row.error);
        EXPECT_EQ(boxes.back(), head + Cp(row.cause.c_str()) + detail) << row.cause;
    }
    close(taken);

    // Ports below 1024 need privileges; the cause says so and suggests one above.
    instance->port = 23;
    // Calling the function directly checks the wording even when the tests run as root.
    EXPECT_EQ(BindFailureCause(instance, "bind", EACCES),
              Cp("ﾎﾟｰﾄ23は1024未満なので、管理者の権限がないと使えません。\r\n1024以上の番号(例えば2323)を指定してください。"));
    // The same error from a call other than bind gets no explanation.
    EXPECT_EQ(BindFailureCause(instance, "listen", EACCES), "");
    // Root may bind port 23, so the real attempt is made only by other users. The empty settings
    // first remove the Address left by the last row.
    if (geteuid() != 0) {
        Settings("");
        EXPECT_FALSE(OpenWithPort(&owner, "23"));
        EXPECT_NE(boxes.back().find(Cp("管理者の権限")), std::string::npos);
    }
}
