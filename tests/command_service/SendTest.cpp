// velmora-send as a user runs it, against a service registered in this process.
#include "ServiceFixture.h"

#include "CodePage.h"
#include "Profile.h"
#include "TelopDoc.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>

using namespace std::string_literals;

namespace {

class SendFixture : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        service = MakeService();
        ASSERT_TRUE(service->Register("Velmora"));
    }
    // The reason velmora-send gives is one line.
    static bool OneLine(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

    std::unique_ptr<CCommandService> service;
};

} // namespace

TEST_F(SendFixture, RawDataCommandDeliversItsTextSilently)
{
    const SendResult run = RunSend({"--raw", "[Data(Hello)]"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(texts, std::vector<std::string>{"Hello"});
}

TEST_F(SendFixture, TheDocumentQueuesALineBreakingTextUpToItsFirstBreak)
{
    const CProfile profile(m_strDir + "/velmora.ini");
    CTelopDoc doc(profile);
    std::vector<std::string> delivered;
    service->SetTextCallback([&](const std::string& text) {
        delivered.push_back(text);
        doc.OnDdeText(text);
    });
    const SendResult run = RunSend({"--raw", "[Data(first\r\nsecond)]"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(delivered, std::vector<std::string>{"first\r\nsecond"});
    EXPECT_EQ(std::vector<std::string>(doc.GetQueue().begin(), doc.GetQueue().end()),
              std::vector<std::string>{"first"});

    // With DDE input off the command is still acknowledged, and the document drops the text.
    doc.OnDdeIn();
    ASSERT_FALSE(doc.m_bDdeIn);
    EXPECT_EQ(RunSend({"--raw", "[Data(dropped)]"}).exitCode, 0);
    EXPECT_EQ(delivered.size(), 2u);
    EXPECT_EQ(doc.GetQueueLength(), 1u);
}

TEST_F(SendFixture, CommandsOtherThanDataAreAcknowledgedAndDeliverNothing)
{
    for (const std::string& command : {"[Show(x)]"s, "[data(x)]"s, "[Data(x)] "s, "plain text"s, ""s}) {
        const SendResult run = RunSend({"--raw", command});
        EXPECT_EQ(run.exitCode, 0) << command << ": " << run.err;
        EXPECT_EQ(run.err, "") << command;
    }
    EXPECT_TRUE(texts.empty());
}

TEST_F(SendFixture, TextsAreWrappedAndConvertedToTheCodePage)
{
    const SendResult run = RunSend({"Hello", "テスト", "a(b)c", ".tc(Red)", ""});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(texts, (std::vector<std::string>{"Hello", "\x83\x65\x83\x58\x83\x67", "a(b)c", ".tc(Red)", ""}));
}

TEST_F(SendFixture, OptionsEndAtADoubleDash)
{
    const SendResult run = RunSend({"--raw", "--", "--raw", "-h"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Both texts went raw, neither is a [Data(...)] command.
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(RunSend({"--", "--service"}).exitCode, 0);
    EXPECT_EQ(texts, std::vector<std::string>{"--service"});
}

TEST_F(SendFixture, WithoutTextEveryLineOfStandardInputIsOneCommand)
{
    const SendResult run = RunSend({}, "one\ntwo\r\n\nテスト\nlast");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "", "\x83\x65\x83\x58\x83\x67", "last"}));

    texts.clear();
    const SendResult raw = RunSend({"--raw"}, "[Data(a)]\n[Skip(b)]\n[Data(c)]\n");
    EXPECT_EQ(raw.exitCode, 0) << raw.err;
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "c"}));

    texts.clear();
    EXPECT_EQ(RunSend({}, "").exitCode, 0); // nothing to send is no failure
    EXPECT_TRUE(texts.empty());
}

TEST_F(SendFixture, TheServiceNameMayBeSpelledInAnyCase)
{
    for (const std::string& name : {"velmora"s, "VELMORA"s, "Velmora"s}) {
        const SendResult run = RunSend({"--service", name, name});
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
    }
    EXPECT_EQ(RunSend({"--service=vElMoRa", "x"}).exitCode, 0);
    EXPECT_EQ(texts, (std::vector<std::string>{"velmora", "VELMORA", "Velmora", "x"}));
}

TEST_F(SendFixture, NamesBeyondAsciiReachTheirService)
{
    // Configured names are code page 932; on the command line they are UTF-8. A long one is
    // served under a hashed file name, which both sides must agree on.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"テスト", "\x83\x65\x83\x58\x83\x67"},
        {"ｖｅｌｍｏｒａ", "\x82\x96\x82\x85\x82\x8C\x82\x8D\x82\x8F\x82\x92\x82\x81"},
        {std::string(), std::string()},
    };
    std::string longUtf8;
    std::string longCp932;
    for (int i = 0; i < 40; ++i) {
        longUtf8 += "字";
        longCp932 += cp932::FromUtf8("字");
    }
    for (auto [utf8, configured] : names) {
        if (utf8.empty()) {
            utf8 = longUtf8;
            configured = longCp932;
        }
        CCommandService named([this](const std::string& text) { texts.push_back(text); });
        ASSERT_TRUE(named.Register(configured)) << utf8;
        texts.clear();
        const SendResult run = RunSend({"--service", utf8, "x"});
        EXPECT_EQ(run.exitCode, 0) << utf8 << ": " << run.err;
        EXPECT_EQ(texts, std::vector<std::string>{"x"}) << utf8;
    }
    // Full-width letters fold as well: the lower-case spelling reaches the upper-case name.
    CCommandService upper([this](const std::string& text) { texts.push_back(text); });
    ASSERT_TRUE(upper.Register("\x82\x60\x82\x61")); // full-width A, B
    texts.clear();
    EXPECT_EQ(RunSend({"--service", "ａｂ", "y"}).exitCode, 0);
    EXPECT_EQ(texts, std::vector<std::string>{"y"});
}

TEST_F(SendFixture, NoServiceOfTheNameExitsWithOneAndAReason)
{
    const SendResult other = RunSend({"--service", "Other", "x"});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_TRUE(OneLine(other.err)) << other.err;
    EXPECT_NE(other.err.find("OTHER is not running"), std::string::npos) << other.err;

    service->Shutdown();
    const SendResult gone = RunSend({"x"});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_NE(gone.err.find("VELMORA is not running"), std::string::npos) << gone.err;
    EXPECT_EQ(gone.out, "");
    EXPECT_TRUE(texts.empty());

    // Standard input is not even read when nobody listens.
    EXPECT_EQ(RunSend({}, "line\n").exitCode, 1);
}

TEST_F(SendFixture, ARefusedConnectExitsWithOne)
{
    // A server at the name's socket that refuses every connect.
    QLocalServer fake;
    ASSERT_TRUE(fake.listen(QString::fromStdString(Folder() + "/REFUSER")));
    QObject::connect(&fake, &QLocalServer::newConnection, [&] {
        QLocalSocket* peer = fake.nextPendingConnection();
        QObject::connect(peer, &QLocalSocket::readyRead, [peer] {
            peer->readAll();
            const std::string nack = cmdwire::EncodeAck(cmdwire::ACK_NEGATIVE);
            peer->write(nack.data(), static_cast<qint64>(nack.size()));
            peer->disconnectFromServer();
        });
    });
    const SendResult run = RunSend({"--service", "refuser", "x"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(OneLine(run.err)) << run.err;
    EXPECT_NE(run.err.find("refused"), std::string::npos) << run.err;
}

TEST_F(SendFixture, APrivateFolderOpenToOthersIsNotTrusted)
{
    ASSERT_EQ(chmod(Folder().c_str(), 0755), 0);
    const SendResult run = RunSend({"x"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("open to other users"), std::string::npos) << run.err;
    EXPECT_TRUE(texts.empty());
}

TEST_F(SendFixture, BadArgumentsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--timeout"},
        {"--timeout", "0", "x"},
        {"--timeout", "abc", "x"},
        {"--timeout", "-5", "x"},
        {"--timeout", "99999999999", "x"},
        {"--service"},
        {"--service", "", "x"},
        {"--service", std::string(256, 'A'), "x"},
        {"--raw=1", "x"},
        {"--bogus", "x"},
        {"x", "--bogus"},
        {"--raw", std::string(cmdwire::MAX_EXECUTE_PAYLOAD + 1, 'x')},
        {std::string(cmdwire::MAX_EXECUTE_PAYLOAD - 7, 'x')}, // too long once wrapped
    };
    for (const auto& args : cases) {
        const SendResult run = RunSend(args);
        EXPECT_EQ(run.exitCode, 2) << args[0];
        EXPECT_NE(run.err.find("usage: velmora-send"), std::string::npos) << args[0];
    }
    const SendResult longLine = RunSend({"--raw"}, "ok\n" + std::string(cmdwire::MAX_EXECUTE_PAYLOAD + 1, 'x') + "\n");
    EXPECT_EQ(longLine.exitCode, 2);
    EXPECT_NE(longLine.err.find("line 2"), std::string::npos) << longLine.err;
    EXPECT_TRUE(texts.empty());

    // The longest texts that fit go through.
    EXPECT_EQ(RunSend({std::string(cmdwire::MAX_EXECUTE_PAYLOAD - 8, 'x')}).exitCode, 0);
    EXPECT_EQ(texts.size(), 1u);
}

TEST_F(SendFixture, HelpGoesToStandardOutput)
{
    const SendResult run = RunSend({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("usage: velmora-send", 0), 0u) << run.out;
    EXPECT_TRUE(texts.empty());
}
