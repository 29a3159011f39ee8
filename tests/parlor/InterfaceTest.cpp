/*
 * Exercises the plugin's exported calls and its string table inside the test process, without a
 * server that listens. Texts are compared as code page 932 bytes, since that is the form the
 * plugin hands out. The instance tests create the application first, attach an instance to an
 * owner with TarnPlginInit, look straight into the ServerInstance found through that owner, and
 * end with TarnPlginQuit. The profile tests pass settings through a real file in a temporary
 * directory and compare both the instance's fields and the file's exact contents.
 */
#include "ParlorExports.h"
#include "ParlorStrings.h"
#include "ParlorTestSupport.h"

#include "MessageBox.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty string rather than an error, so a comparison with
// the expected contents is what reports it.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole file. The stream is flushed and closed by its destructor, so the text is on
// disk before the plugin is asked to read it.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

struct RecordedBox {
    std::string text;
    std::string caption;
    UINT type;
};

// Takes the place of the message box for its own lifetime and puts the previous handler back at
// the end. The installed lambda holds this object's address, so the recorder must stay where it
// was constructed.
class CBoxRecorder {
public:
    CBoxRecorder()
    {
        // Answering IDOK at once means no modal loop starts, so the calling test cannot hang on a
        // box that nobody closes.
        m_old = SetMessageBoxHandler([this](const std::string& text, const std::string& caption, UINT type) {
            boxes.push_back({text, caption, type});
            return IDOK;
        });
    }
    ~CBoxRecorder() { SetMessageBoxHandler(m_old); }
    std::vector<RecordedBox> boxes;

private:
    MessageBoxHandler m_old;
};

} // namespace

TEST(ParlorStrings, TextsAreCodePage932Bytes)
{
    // Byte rows written out independently of the table's own conversion.
    const struct {
        UINT id;
        std::string bytes;
    } rows[] = {
        {2, "Parlor"},
        {33, "<\x89\xFC\x8D\x73>"},
        {55, "\x81\x72|\r\n"},
        {17, "\x81\x79\x83\x54\x81\x5B\x83\x6F\x81\x5B\x82\xAA\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\x81\x7A\r\n"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LoadParlorString(row.id), row.bytes) << "string " << row.id;

    // These rows go through Cp and so rely on its conversion; the rows above, given as raw bytes,
    // do not.
    const struct {
        UINT id;
        const char* utf8;
    } texts[] = {
        {1, "設定はありません。"},
        {16, "【申し訳ありません。すでに%dクライアントが接続しています。】\r\n"},
        {18, "【%sが切断しました。】\r\n"},
        {19, "【%sが接続しました。】\r\n"},
        {20, "ｻｰﾋﾞｽを開始できませんでした。\r\n・同じﾎﾟｰﾄ番号がすでに使われていないか？\r\n"
             "・ﾈｯﾄﾜｰｸの設定に異常はないか？\r\nなどを確認してください。"},
        {34, "【\"|\"というコマンドはありません。】\r\n"},
        {102, "〉/BYE                     切断する(\"/QUIT\"でも同じ)\r\n"},
    };
    for (const auto& row : texts)
        EXPECT_EQ(LoadParlorString(row.id), Cp(row.utf8)) << "string " << row.id;

    // Identifiers have gaps: a number without an entry gives a null pointer, not an empty text.
    EXPECT_EQ(FindParlorString(4), nullptr);
    EXPECT_EQ(FormatParlorString(16, 20), Cp("【申し訳ありません。すでに20クライアントが接続しています。】\r\n"));
}

TEST(ParlorInterface, NameAndDescription)
{
    char buf[256];
    ASSERT_TRUE(TarnPlginGetName(buf));
    EXPECT_STREQ(buf, "Parlor");
    ASSERT_TRUE(TarnPlginGetDescription(buf));
    EXPECT_EQ(std::string(buf), Cp("最大20クライアントまでのチャットサーバーです。telnetやBrindleで接続してください。"
                                   "「空行のみ改行」もできます。"));
}

TEST(ParlorInterface, SetupShowsItsBoxAndFails)
{
    CBoxRecorder recorder;
    EXPECT_FALSE(TarnPlginSetup(nullptr));
    // Fatal on purpose, because the lines below index the first box.
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, Cp("設定はありません。"));
    EXPECT_EQ(recorder.boxes[0].caption, "Tarn plugin for Parlor");
    EXPECT_EQ(recorder.boxes[0].type, MB_ICONINFORMATION);
}

TEST(ParlorInterface, OneInstancePerOwner)
{
    EnsureApp();
    QObject first;
    QObject second;
    CRecordingWindow receiver;
    ASSERT_TRUE(TarnPlginInit(&first, &receiver, nullptr));
    ASSERT_TRUE(TarnPlginInit(&second, &receiver, nullptr));

    ServerInstance* a = nullptr;
    ServerInstance* b = nullptr;
    // A QPointer turns null when its object is destroyed, which lets the checks after
    // TarnPlginQuit prove the deletion without touching a dangling pointer.
    QPointer<QObject> windowA = FindInstance(&first, &a);
    QPointer<QObject> windowB = FindInstance(&second, &b);
    ASSERT_TRUE(windowA && windowB && a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(windowA->parent(), &first);
    EXPECT_EQ(windowB->parent(), &second);
    EXPECT_EQ(windowA->objectName(), "Tarn plugin for Parlor");
    // The link from owner to instance is a property on the owner that holds the window. Replacing
    // or removing it changes what FindInstance can reach.
    EXPECT_EQ(GetProp(&first, "ParlorWndClass"), windowA.data());
    EXPECT_EQ(a->hwndOwner, &first);
    EXPECT_EQ(a->room.hwndReceiver, &receiver);
    // No profile has been read yet, so these are the values an instance starts with.
    EXPECT_EQ(a->port, 23);
    EXPECT_EQ(a->listenSocket, INVALID_SOCKET);
    EXPECT_EQ(a->socketMessage, 0x8003u);
    EXPECT_EQ(RECV_BUFFER_SIZE, 1024); // the receive scratch: at most 1023 bytes per read
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        EXPECT_EQ(a->clients[i].clientSocket, INVALID_SOCKET);
        EXPECT_TRUE(a->room.At(i).systemMessages);
    }

    // From here on the pointer a must not be dereferenced; only the window's QPointer and the
    // owner's property are examined.
    EXPECT_TRUE(TarnPlginQuit(&first));
    EXPECT_TRUE(windowA.isNull());
    EXPECT_EQ(GetProp(&first, "ParlorWndClass"), nullptr);
    EXPECT_EQ(InstanceOf(&first), nullptr);
    EXPECT_EQ(InstanceOf(&second), b); // the other owner's instance is untouched
    EXPECT_TRUE(TarnPlginQuit(&second));
    EXPECT_TRUE(windowB.isNull());
}

TEST(ParlorInterface, InitAgainLeavesTheEarlierWindowToItsOwner)
{
    EnsureApp();
    CRecordingWindow receiver;
    QPointer<QObject> earlier;
    {
        // The inner scope ends the owner before the last check, while receiver and earlier live on
        // outside it.
        QObject owner;
        ASSERT_TRUE(TarnPlginInit(&owner, &receiver, nullptr));
        ServerInstance* instance = nullptr;
        earlier = FindInstance(&owner, &instance);
        // The second start makes a new window and points the owner's property at it. The first
        // window can no longer be found through the owner but remains its child.
        ASSERT_TRUE(TarnPlginInit(&owner, &receiver, nullptr));
        QPointer<QObject> later = FindInstance(&owner, &instance);
        ASSERT_TRUE(later);
        EXPECT_NE(later.data(), earlier.data());
        EXPECT_EQ(GetProp(&owner, "ParlorWndClass"), later.data());

        EXPECT_TRUE(TarnPlginQuit(&owner));
        EXPECT_TRUE(later.isNull());
        EXPECT_FALSE(earlier.isNull()); // idle until its owner goes
        EXPECT_EQ(InstanceOf(&owner), nullptr);
    }
    // QObject deletes its children along with itself, and that is what finally removes the earlier
    // window.
    EXPECT_TRUE(earlier.isNull());
}

TEST(ParlorInterface, CallsWithoutAnInstanceAreHarmless)
{
    EnsureApp();
    QObject owner;
    QObject stranger; // a property that does not point at an instance window
    SetProp(&stranger, "ParlorWndClass", &owner);
    // Covers both ways of having no instance: a missing property, and one that leads to a plain
    // QObject. Opening and sending report failure, whereas closing and quitting report success
    // because nothing is left to end.
    for (QObject* hwnd : {&owner, &stranger}) {
        EXPECT_FALSE(TarnPlginOpen(hwnd));
        EXPECT_TRUE(TarnPlginClose(hwnd));
        EXPECT_EQ(TarnPlginReadProfile(hwnd, "/nonexistent/parlor.ini"), 0);
        TarnPlginWriteProfile(hwnd, "/nonexistent/parlor.ini");
        EXPECT_FALSE(TarnPlginIsOpen(hwnd));
        EXPECT_FALSE(TarnPlginSend(hwnd, "text\r"));
        char caption[300];
        // Without an instance the caption is the bare name, with no address or port after it.
        EXPECT_TRUE(TarnPlginGetCaption(hwnd, caption));
        EXPECT_STREQ(caption, "Parlor");
        EXPECT_TRUE(TarnPlginQuit(hwnd));
        EXPECT_EQ(GetProp(hwnd, "ParlorWndClass"), nullptr);
    }
    EXPECT_FALSE(TarnPlginInit(nullptr, nullptr, nullptr));
}

TEST(ParlorInterface, ProfileReadsPortAndNoSendCoreAndWritesOnlyThePort)
{
    EnsureApp();
    QTemporaryDir dir;
    const std::string ini = dir.filePath("velmora.ini").toStdString();
    QObject owner;
    CRecordingWindow receiver;
    ASSERT_TRUE(TarnPlginInit(&owner, &receiver, nullptr));
    ServerInstance* instance = InstanceOf(&owner);

    WriteFile(ini, "[Window]\nTopmost=1\n");
    // Any value other than the default would do; it shows that a file without a [Parlor] section
    // resets the port to 23 instead of keeping the old one.
    instance->port = 999;
    EXPECT_EQ(TarnPlginReadProfile(&owner, ini.c_str()), 0);
    EXPECT_EQ(instance->port, 23);

    WriteFile(ini, "[Window]\nTopmost=1\n[Parlor]\nPort=4321\nNoSendCore=1\n");
    EXPECT_EQ(TarnPlginReadProfile(&owner, ini.c_str()), 1);
    EXPECT_EQ(instance->port, 4321);
    EXPECT_TRUE(instance->room.noSendCore);

    // Only the digits after Port= may change, from 4321 to 5000. The foreign section and
    // NoSendCore have to survive in place, byte for byte.
    instance->port = 5000;
    TarnPlginWriteProfile(&owner, ini.c_str());
    EXPECT_EQ(ReadFile(ini), "[Window]\nTopmost=1\n[Parlor]\nPort=5000\nNoSendCore=1\n");
    // The settings file is the only file there.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"velmora.ini"});
    TarnPlginQuit(&owner);
}

// The client limits are settings with their defaults; nonsense gives the default, extremes are
// held within what the plugin can honour.
TEST(ParlorInterface, ClientLimitsComeFromTheSettings)
{
    EnsureApp();
    QTemporaryDir dir;
    const std::string ini = dir.filePath("velmora.ini").toStdString();
    QObject owner;
    CRecordingWindow receiver;
    ASSERT_TRUE(TarnPlginInit(&owner, &receiver, nullptr));
    ServerInstance* instance = InstanceOf(&owner);
    EXPECT_EQ(instance->maxLineBytes, 65536) << "before any settings are read";
    EXPECT_EQ(instance->maxQueuedBytes, 1048576);
    // Zero, negative and non-numeric values fall back to the defaults, while positive ones are
    // clamped: 10 rises to 1024 and 65536, and 2000000000 drops to 67108864 and 268435456.
    const struct {
        const char* lines;
        int maxLine;
        int maxQueued;
    } rows[] = {
        {"", 65536, 1048576},
        {"MaxLineBytes=2000\nMaxQueuedBytes=200000\n", 2000, 200000},
        {"MaxLineBytes=0\nMaxQueuedBytes=-5\n", 65536, 1048576},
        {"MaxLineBytes=abc\n", 65536, 1048576},
        {"MaxLineBytes=10\nMaxQueuedBytes=10\n", 1024, 65536},
        {"MaxLineBytes=2000000000\nMaxQueuedBytes=2000000000\n", 64 << 20, 256 << 20},
    };
    // One instance serves all rows, so the third row also shows that bad values bring back the
    // defaults rather than keeping the 2000 and 200000 of the row before.
    for (const auto& row : rows) {
        WriteFile(ini, std::string("[Parlor]\nPort=23\n") + row.lines);
        TarnPlginReadProfile(&owner, ini.c_str());
        EXPECT_EQ(instance->maxLineBytes, row.maxLine) << row.lines;
        EXPECT_EQ(instance->maxQueuedBytes, row.maxQueued) << row.lines;
    }
    // The file still holds the last row. Its 2000000000 must stay as typed although the instance
    // now works with the clamped numbers.
    TarnPlginWriteProfile(&owner, ini.c_str());
    EXPECT_EQ(ReadFile(ini), "[Parlor]\nPort=23\nMaxLineBytes=2000000000\nMaxQueuedBytes=2000000000\n")
        << "the limits are never written";
    TarnPlginQuit(&owner);
}
