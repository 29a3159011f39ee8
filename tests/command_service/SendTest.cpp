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
        doc.OnServiceText(text);
    });
    const SendResult run = RunSend({"--raw", "[Data(first\r\nsecond)]"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(delivered, std::vector<std::string>{"first\r\nsecond"});
    EXPECT_EQ(std::vector<std::string>(doc.GetQueue().begin(), doc.GetQueue().end()),
              std::vector<std::string>{"first"});

    // With service input off the command is still acknowledged, and the document drops the text.
    doc.OnServiceIn();
    ASSERT_FALSE(doc.m_bServiceIn);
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

// Characters with no code page 932 form are not sent as '?' behind the user's back: the text is
// refused with the character named and its own exit status, unless --lossy asks for '?'.
TEST_F(SendFixture, UnmappableCharactersAreRefusedUnlessLossy)
{
    const struct {
        const char* text;
        const char* named;
        const char* lossy;
    } rows[] = {
        {"café", "U+00E9", "caf?"},       {"5€", "U+20AC", "5?"},   {"ok😀", "U+1F600", "ok?"},
        {"한국", "U+D55C", "??"},          {"简体", "U+7B80", "?\x91\xCC"},
    };
    for (const auto& row : rows) {
        const SendResult refused = RunSend({row.text});
        EXPECT_EQ(refused.exitCode, 4) << row.text;
        EXPECT_NE(refused.err.find(row.named), std::string::npos) << refused.err;
        EXPECT_EQ(refused.err.find("usage:"), std::string::npos) << refused.err;
        EXPECT_TRUE(texts.empty()) << row.text;

        const SendResult lossy = RunSend({"--lossy", row.text});
        EXPECT_EQ(lossy.exitCode, 0) << row.text << ": " << lossy.err;
        EXPECT_EQ(texts, std::vector<std::string>{row.lossy}) << row.text;
        texts.clear();
    }
    // A question mark of the user's own is no loss.
    EXPECT_EQ(RunSend({"why?"}).exitCode, 0);
    texts.clear();

    // Arguments are all checked before any is sent; standard input stops at the line, after
    // sending the lines before it.
    EXPECT_EQ(RunSend({"first", "ünd"}).exitCode, 4);
    EXPECT_TRUE(texts.empty());
    const SendResult lines = RunSend({}, "ok\nbad é\nnever\n");
    EXPECT_EQ(lines.exitCode, 4);
    EXPECT_NE(lines.err.find("line 2"), std::string::npos) << lines.err;
    EXPECT_EQ(texts, std::vector<std::string>{"ok"});
    texts.clear();

    // Bytes that are not UTF-8 at all (only standard input can carry them here).
    const SendResult latin1 = RunSend({}, "\xE9t\xE9\n");
    EXPECT_EQ(latin1.exitCode, 4);
    EXPECT_NE(latin1.err.find("0xE9, which is not UTF-8"), std::string::npos) << latin1.err;
    EXPECT_EQ(RunSend({"--lossy"}, "\xE9t\xE9\n").exitCode, 0);
    EXPECT_EQ(texts, std::vector<std::string>{"?t?"});
}

// --raw texts are commands typed in the same terminal: they are converted like any other.
TEST_F(SendFixture, RawCommandsAreConvertedToTheCodePage)
{
    const SendResult run = RunSend({"--raw", "[Data(日本語)]"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(texts, std::vector<std::string>{cp932::FromUtf8("日本語")});
    EXPECT_EQ(RunSend({"--raw", "[Data(é)]"}).exitCode, 4);
}

// The limit is on the bytes sent: a line of double-byte characters is measured in code page 932
// (two bytes each), not in UTF-8 (three).
TEST_F(SendFixture, StandardInputLinesAreMeasuredAsSent)
{
    const std::size_t fits = (cmdwire::MAX_EXECUTE_PAYLOAD - 8) / 2; // "[Data(" and ")]" around it
    std::string line;
    for (std::size_t i = 0; i < fits; ++i)
        line += "あ";
    const SendResult run = RunSend({}, line + "\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].size(), 2 * fits);

    const SendResult over = RunSend({}, line + "あ\n");
    EXPECT_EQ(over.exitCode, 2);
    EXPECT_NE(over.err.find("line 1"), std::string::npos) << over.err;
    EXPECT_EQ(texts.size(), 1u);
}

// GNU conventions: short and long options anywhere before "--", values joined or apart,
// --help and --version on standard output with exit 0, errors on standard error with a usage
// line and exit 2, and every exit status listed in the help.
TEST_F(SendFixture, CommandLineConventions)
{
    for (const std::string& option : {"--version"s, "-V"s}) {
        const SendResult run = RunSend({option});
        EXPECT_EQ(run.exitCode, 0) << option;
        EXPECT_EQ(run.out.rfind("velmora-send ", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "") << option;
    }
    const SendResult help = RunSend({"-h"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* line : {"  0  ", "  1  ", "  2  ", "  3  the service is busy", "  4  ", "--lossy", "--version"})
        EXPECT_NE(help.out.find(line), std::string::npos) << line << " in\n" << help.out;

    const std::vector<std::vector<std::string>> good = {
        {"-s", "velmora", "a"}, {"--service=velmora", "b"}, {"c", "--timeout=3000"},
        {"-t", "3000", "-r", "[Data(d)]"}, {"-l", "e"}, {"-rl", "[Data(f)]"},
    };
    for (const auto& args : good) {
        const SendResult run = RunSend(args);
        EXPECT_EQ(run.exitCode, 0) << args[0] << ": " << run.err;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--lossy=1", "x"}, {"-q", "x"}, {"x", "-s"}, {"--serv"}, {"--version=2"}}) {
        const SendResult run = RunSend(args);
        EXPECT_EQ(run.exitCode, 2) << args[0];
        EXPECT_EQ(run.out, "") << args[0];
        EXPECT_EQ(run.err.rfind("velmora-send: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("\nusage: velmora-send"), std::string::npos) << run.err;
    }
}

// Standard input may rest longer than the service keeps an idle connection: the next line goes
// over a new one.
TEST_F(SendFixture, StandardInputMayRestLongerThanTheIdleLimit)
{
    service->Shutdown();
    service = MakeService();
    service->SetIdleLimit(300);
    ASSERT_TRUE(service->Register("Velmora"));
    QProcess process;
    process.setProgram(QStringLiteral(VELMORA_SEND));
    process.start();
    process.write("one\n");
    ASSERT_TRUE(SpinUntil([&] { return texts.size() == 1; }));
    ASSERT_TRUE(SpinUntil([&] { return service->GetConnectionCount() == 0; })) << "closed while idle";
    process.write("two\n");
    process.closeWriteChannel();
    ASSERT_TRUE(SpinUntil([&] { return process.state() == QProcess::NotRunning; }));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
}
