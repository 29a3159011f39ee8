// Slash commands typed by participants of a room: what each participant receives, byte for
// byte, and what changes for the lines and messages after a command.
#include "ParlorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The reply quotes the word as typed, up to the first space: "/Xyz   a b" is answered with "/Xyz".
// The word is inserted without Cp(), so it must already be in the room's encoding.
std::string Unknown(const std::string& word)
{
    return Cp("【\"") + word + Cp("\"というコマンドはありません。】\r\n");
}

// One paged line as a participant sees it, without the notice that precedes it. The text is not
// passed through Cp() either.
std::string Page(const std::string& text) { return Cp("〉") + text + "\r\n"; }

const std::string kSyntaxError = Cp("【構文エラー】\r\n");
const std::string kOwnDisplayMode = Cp("【表示用モードなので、変更できません。】\r\n");
const std::string kCannotUndo = Cp("【UNDOはできません。】\r\n");

// Has to stay above kStatusOfTwo, which is built from it: constants in one source file are
// initialized in the order they are written.
const std::string kStatusHeader =
    Cp("【番号|IPアドレス     |名前                |空行のみ改行|<改行>|SMesg|表示用|】\r\n");

// Two fresh clients, as number 1 sees them.
const std::string kStatusOfTwo =
    kStatusHeader + Cp("〉*  1|127.0.0.1      |                    |OFF         |OFF   |ON   |OFF   |\r\n") +
    Cp("〉   2|127.0.0.1      |                    |OFF         |OFF   |ON   |OFF   |\r\n") +
    Cp("【合計2クライアント】\r\n");

// Compared byte for byte, so the padding spaces count. The capitals show the shortest form that is
// accepted: "/DIsp" needs two letters, so "/di" works and "/D" is unknown, while "/BYE" needs all
// three.
const std::string kHelp = Cp("〉コマンドの小文字部分は省略可能で、大文字小文字は区別されません。\r\n"
                             "〉(\"/Help\"でも\"/H\"でも\"/h\"でも同じ)\r\n"
                             "〉\r\n"
                             "〉[個別設定]    他の端末を設定変更するには、「/コマンド 番号 何々」とします。\r\n"
                             "〉/Name                    名前を表示する\r\n"
                             "〉/Name 名前               名前を設定する\r\n"
                             "〉/Format                  「空行のみ改行」の設定を表示する\r\n"
                             "〉/Format ON|OFF           「空行のみ改行」を設定・解除する\r\n"
                             "〉/SNewline                <改行>の表示の有無\r\n"
                             "〉/SNewline ON|OFF         <改行>の表示の有無を設定\r\n"
                             "〉/SMessage               【システムメッセージ】の表示の有無\r\n"
                             "〉/SMessage ON|OFF        【システムメッセージ】の表示の有無を設定\r\n"
                             "〉/DIsp                    「表示用モード」の設定を表示する\r\n"
                             "〉/DIsp ON|OFF             「表示用モード」を設定・解除する\r\n"
                             "〉\r\n"
                             "〉[単純コマンド]\r\n"
                             "〉/Help                    コマンドの説明を表示(\"/?\"でも同じ)\r\n"
                             "〉/Status                  接続している端末の一覧を表示(\"/List\"でも同じ)\r\n"
                             "〉/Page メッセージ         全員宛てのメッセージ送信\r\n"
                             "〉/Page 番号 メッセージ    番号で指定した端末へのメッセージ送信\r\n"
                             "〉//                       UNDOする\r\n"
                             "〉/TIme                    現在時刻の表示\r\n"
                             "〉/BYE                     切断する(\"/QUIT\"でも同じ)\r\n");

// A receiver with UNDO: it withdraws the last line it was given, without its CR, or answers 0
// when it holds none. With fillBuffer it writes every byte of the buffer instead.
class CWithdrawingReceiver : public CRecordingWindow {
public:
    bool fillBuffer = false;
    std::vector<WPARAM> undoSizes; // wParam of every WM_CHAT_UNDO
    bool buffersZeroed = true;     // every buffer arrived cleared

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_CHAT_UNDO)
            return CRecordingWindow::WindowProc(message, wParam, lParam);
        // The base class is bypassed for this message, so it has to be recorded here for tests
        // that look at messages.
        messages.push_back(message);
        undoSizes.push_back(wParam);
        char* buffer = reinterpret_cast<char*>(lParam);
        // Looked at before anything is written to the buffer. wParam is the buffer's size and
        // lParam its address; once a buffer has failed the check, the flag stays false.
        buffersZeroed = buffersZeroed && std::all_of(buffer, buffer + wParam, [](char c) { return c == '\0'; });
        if (fillBuffer) {
            // Fills the buffer to its last byte and leaves no terminator, so the room has to bound
            // the text itself.
            std::memset(buffer, 'x', wParam);
            return 1;
        }
        // 0 means that there is nothing to withdraw. An empty line is a different case: it is held
        // as "\r", becomes "" below and is answered with 1.
        if (texts.empty())
            return 0;
        std::string line = texts.back();
        texts.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The extra byte copies the terminator, so the room reads "hello" from a line held as
        // "hello\r".
        std::memcpy(buffer, line.c_str(), line.size() + 1);
        return 1;
    }
};

// Participants in memory: what a line typed by one of them sends to each, byte for byte.
class CommandTest : public CRoomTest {
protected:
    // Seats n participants, numbers 1 to n, then forgets what they have received so far.
    void Connect(int n)
    {
        for (int i = 0; i < n; ++i)
            Join(i + 1);
        // Those who joined earlier have been sent the notices of those who joined later; with
        // three seated, number 1 holds two of them. Without this they would show up in the first
        // Expect().
        Forget();
    }
    // One more participant, which gets the given number; the others' bytes are left for Expect.
    void Join(int number)
    {
        // The qualified call reaches the fixture's own Join(), which this one hides. The check
        // pins the number, so a test that refills a freed seat, as with number 3 after Close(3),
        // notices when another seat is used.
        ASSERT_EQ(CRoomTest::Join(), number);
        // Takes the newcomer's bytes at once: its own join notice and then the welcome. That is
        // why its entry in the Expect() after a Join() is empty.
        EXPECT_EQ(Take(number), JoinNotice() + Welcome(number));
        // The highest number seated so far, not a count of those present: a seat that is filled
        // again does not raise it, and one that was left still needs its entry in Expect().
        terminals = std::max(terminals, number);
    }
    // Participant number hangs up: its connection's close makes it leave, and its terminal is gone.
    void Close(int number)
    {
        // The room counts seats from 0 and the tests count participants from 1, so number 3 is
        // seat 2.
        room.Leave(number - 1);
        // Drops what the leaver was sent, its own leave notice included, so the next Expect() has
        // "" for it.
        Take(number);
    }

    // Every participant seated so far (in number order) must have received exactly the expected
    // bytes; then they are forgotten.
    void Expect(const std::vector<std::string>& expected, const std::string& what)
    {
        // Stops before the loop could index past a list that is too short, for instance when a
        // test forgets the entry of a participant who has left.
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(terminals)) << what;
        for (int number = 1; number <= terminals; ++number)
            EXPECT_EQ(Take(number), expected[static_cast<std::size_t>(number - 1)]) << what << ": client " << number;
    }
    // Participant i types the line; then every participant must have received exactly the expected bytes.
    void Check(int i, const std::string& line, const std::vector<std::string>& expected)
    {
        Type(i, line);
        Expect(expected, line);
    }
    // The same for the commanding participant's reply alone: the others get nothing.
    void CheckReply(int i, const std::string& line, const std::string& reply)
    {
        // Starts with an empty string for each participant and fills in just the commander's, so a
        // reply that leaks to someone else fails the check.
        std::vector<std::string> expected(static_cast<std::size_t>(terminals));
        expected.at(static_cast<std::size_t>(i - 1)) = reply;
        Check(i, line, expected);
    }

    int terminals = 0;
};

// One line typed by participant 1 and the reply that it alone receives, for use with CheckReply().
struct ReplyRow {
    const char* line;
    std::string reply;
};

} // namespace

TEST_F(CommandTest, PrefixesPickTheCommand)
{
    // The second participant is there to show that replies stay private, and to give the status
    // list a row besides the caller's.
    Connect(2);
    const std::string noName = Cp("【あなたの名前は設定されていません。】\r\n");
    // Only the leading letters decide, in either case, and what follows them is ignored: "/Nobody"
    // is taken as "/Name". "/sm" and "/sn" pick the two settings, and any other word starting with
    // "/s", such as "/Sx", means "/Status". Words shorter than the required letters, such as "/T",
    // "/by" or "/qui", are unknown.
    const ReplyRow rows[] = {
        {"/n", noName},
        {"/Name", noName},
        {"/Nobody", noName},
        {"/f", Cp("【「空行のみ改行」はOFFです。】\r\n")},
        {"/FORMAT", Cp("【「空行のみ改行」はOFFです。】\r\n")},
        {"/sm", Cp("【システムメッセージはONです。】\r\n")},
        {"/SMessage", Cp("【システムメッセージはONです。】\r\n")},
        {"/sn", Cp("【「<改行>の表示」はOFFです。】\r\n")},
        {"/SNewline", Cp("【「<改行>の表示」はOFFです。】\r\n")},
        {"/p", kSyntaxError},
        {"/Page   ", kSyntaxError},
        {"/s", kStatusOfTwo},
        {"/Sx", kStatusOfTwo},
        {"/Status", kStatusOfTwo},
        {"/l", kStatusOfTwo},
        {"/List", kStatusOfTwo},
        {"//", kCannotUndo},
        {"/di", Cp("【表示用モードはOFFです。】\r\n")},
        {"/DIsp", Cp("【表示用モードはOFFです。】\r\n")},
        {"/h", kHelp},
        {"/Help me", kHelp},
        {"/?", kHelp},
        {"/T", Unknown("/T")},
        {"/D", Unknown("/D")},
        {"/Q", Unknown("/Q")},
        {"/qui", Unknown("/qui")},
        {"/B", Unknown("/B")},
        {"/by", Unknown("/by")},
        {"/", Unknown("/")},
        {"/   ", Unknown("/")},
        {"/Dx yz", Unknown("/Dx")},
        {"/Xyz   a b", Unknown("/Xyz")},
        {"/ N", Unknown("/")},
    };
    for (const ReplyRow& row : rows)
        CheckReply(1, row.line, row.reply);
    EXPECT_TRUE(receiver.texts.empty()); // commands never reach the host
    EXPECT_EQ(room.Count(), 2);
}

TEST_F(CommandTest, OwnSettingsAreShownSetAndAnswered)
{
    Connect(2);
    // The rows run in order on one participant, and each query shows what the row before it set. A
    // trailing space is kept as part of a name but makes ON or OFF a syntax error.
    const ReplyRow rows[] = {
        {"/Name", Cp("【あなたの名前は設定されていません。】\r\n")},
        {"/Name Taro Yamada ", Cp("【あなたの名前を「Taro Yamada 」に設定しました。】\r\n")},
        {"/name", Cp("【あなたの名前は「Taro Yamada 」に設定されています。】\r\n")},
        {"/Format", Cp("【「空行のみ改行」はOFFです。】\r\n")},
        {"/Format on", Cp("【「空行のみ改行」をONに設定しました。】\r\n")},
        {"/Format", Cp("【「空行のみ改行」はONです。】\r\n")},
        {"/format Off", Cp("【「空行のみ改行」をOFFに設定しました。】\r\n")},
        {"/Format ON ", kSyntaxError},
        {"/Format yes", kSyntaxError},
        {"/SNewline On", Cp("【「<改行>の表示」をONに設定しました。】\r\n")},
        {"/sn", Cp("【「<改行>の表示」はONです。】\r\n")},
        {"/SNewline x", kSyntaxError},
        {"/SNewline OFF", Cp("【「<改行>の表示」をOFFに設定しました。】\r\n")},
        {"/SMessage OFF", Cp("【システムメッセージをOFFに設定しました。】\r\n")},
        {"/SMessage", Cp("【システムメッセージはOFFです。】\r\n")},
        {"/SMessage ON ", kSyntaxError},
        {"/SMessage on", Cp("【システムメッセージをONに設定しました。】\r\n")},
        {"/DIsp", Cp("【表示用モードはOFFです。】\r\n")},
        {"/DIsp ON", Cp("【表示用モードをONに設定しました。】\r\n")},
        {"/DIsp", Cp("【表示用モードはONです。】\r\n")},
        {"/DIsp maybe", kSyntaxError},
        {"/DIsp off", Cp("【表示用モードをOFFに設定しました。】\r\n")},
    };
    for (const ReplyRow& row : rows)
        CheckReply(1, row.line, row.reply);
    // The state left by the last successful setting of each kind; the rows that ended in a syntax
    // error must not have changed it.
    EXPECT_EQ(std::string(Seat(1).name), "Taro Yamada ");
    EXPECT_FALSE(Seat(1).blankLineMode);
    EXPECT_FALSE(Seat(1).showNewline);
    EXPECT_TRUE(Seat(1).systemMessages);
    EXPECT_FALSE(Seat(1).displayMode);
    EXPECT_TRUE(receiver.texts.empty());
}

TEST_F(CommandTest, TargetsAreResolvedBeforeTheValueIsRead)
{
    Connect(3);
    // The checks run in a fixed order: range of the number, then whether someone is seated there,
    // then the value. So "25 maybe" and "5 maybe" complain about the number, and only "2 maybe"
    // gives a syntax error. A number counts as a target only when a space and more text follow:
    // "/Name 5" sets the name "5", and "2x" is no number. "123456789" passes 32767 at its sixth
    // digit, so the reply says 123456.
    const struct {
        const char* line;
        std::string reply;  // to client 1
        std::string toTwo;  // to client 2
    } rows[] = {
        {"/Format 25 ON", Cp("【指定された番号(25)は範囲外です。】\r\n"), ""},
        {"/Format 0 ON", Cp("【指定された番号(0)は範囲外です。】\r\n"), ""},
        {"/Format 25 maybe", Cp("【指定された番号(25)は範囲外です。】\r\n"), ""},
        {"/Format 5 ON", Cp("【5番は未接続です。】\r\n"), ""},
        {"/Format 5 maybe", Cp("【5番は未接続です。】\r\n"), ""},
        {"/Name 007 Bond", Cp("【7番は未接続です。】\r\n"), ""},
        // Digits stop counting once the number has reached 32767.
        {"/Name 32767 x", Cp("【指定された番号(32767)は範囲外です。】\r\n"), ""},
        {"/Name 123456789 x", Cp("【指定された番号(123456)は範囲外です。】\r\n"), ""},
        {"/Format 2 maybe", kSyntaxError, ""},
        {"/Format 2 ON ", kSyntaxError, ""},
        {"/Format 1 ON", Cp("【「空行のみ改行」をONに設定しました。】\r\n"), ""},
        {"/Format 1 OFF", Cp("【「空行のみ改行」をOFFに設定しました。】\r\n"), ""},
        {"/Name 5", Cp("【あなたの名前を「5」に設定しました。】\r\n"), ""},
        {"/Name 2x Bob", Cp("【あなたの名前を「2x Bob」に設定しました。】\r\n"), ""},
        {"/Name 1  Me", Cp("【あなたの名前を「Me」に設定しました。】\r\n"), ""},
        {"/Format 2x ON", kSyntaxError, ""},
        {"/Name 2 3 Bob", Cp("【2番の名前を「3 Bob」に設定しました。】\r\n"),
         Cp("【1番が、あなたの名前を「3 Bob」に設定しました。】\r\n")},
        {"/Format 2   on", Cp("【2番の「空行のみ改行」をONに設定しました。】\r\n"),
         Cp("【1番が、あなたの「空行のみ改行」をONに設定しました。】\r\n")},
    };
    for (const auto& row : rows)
        Check(1, row.line, {row.reply, row.toTwo, ""});
    // The last of the names that number 1 gave itself. In "/Name 1  Me" the spaces between number
    // and value were skipped.
    EXPECT_EQ(std::string(Seat(1).name), "Me");
    // Only the first number is a target; the 3 belongs to the name.
    EXPECT_EQ(std::string(Seat(2).name), "3 Bob");
    EXPECT_FALSE(Seat(1).blankLineMode);
    EXPECT_TRUE(Seat(2).blankLineMode);
    EXPECT_FALSE(Seat(3).blankLineMode);
    EXPECT_TRUE(receiver.texts.empty());
}

TEST_F(CommandTest, SettingAnotherTerminalTellsBoth)
{
    Connect(3);
    // The rows build on each other. Number 2 is not told of the name "Bob" because its messages
    // were switched off one row earlier, and hears of changes again from the row that switches
    // them on.
    const struct {
        const char* line;
        std::string reply;
        std::string toTwo;
    } rows[] = {
        {"/SNewline 2 ON", Cp("【2番の「<改行>の表示」をONに設定しました。】\r\n"),
         Cp("【1番が、あなたの「<改行>の表示」をONに設定しました。】\r\n")},
        // Told even while its messages are being switched off, and then silent.
        {"/SMessage 2 OFF", Cp("【2番のシステムメッセージをOFFに設定しました。】\r\n"),
         Cp("【1番が、あなたのシステムメッセージをOFFに設定しました。】\r\n")},
        {"/Name 2 Bob", Cp("【2番の名前を「Bob」に設定しました。】\r\n"), ""},
        {"/SMessage 2 on", Cp("【2番のシステムメッセージをONに設定しました。】\r\n"),
         Cp("【1番が、あなたのシステムメッセージをONに設定しました。】\r\n")},
        {"/Format 2 ON", Cp("【2番の「空行のみ改行」をONに設定しました。】\r\n"),
         Cp("【1番が、あなたの「空行のみ改行」をONに設定しました。】\r\n")},
        {"/DIsp 2 ON", Cp("【2番の表示用モードをONに設定しました。】\r\n"),
         Cp("【1番が、あなたの表示用モードをONに設定しました。】\r\n")},
        // A display terminal's options are locked for others too; its name and mode are not.
        {"/Format 2 OFF", Cp("【2番は表示用モードなので、変更できません。】\r\n"), ""},
        {"/SNewline 2 ON", Cp("【2番は表示用モードなので、変更できません。】\r\n"), ""},
        {"/SMessage 2 ON", Cp("【2番は表示用モードなので、変更できません。】\r\n"), ""},
        {"/SMessage 2 maybe", kSyntaxError, ""},
        {"/Name 2 Screen", Cp("【2番の名前を「Screen」に設定しました。】\r\n"), ""},
        {"/Page 2 hello", Cp("【2番はメッセージを受け取りません。】\r\n"), ""},
        {"/DIsp 2 OFF", Cp("【2番の表示用モードをOFFに設定しました。】\r\n"),
         Cp("【1番が、あなたの表示用モードをOFFに設定しました。】\r\n")},
    };
    for (const auto& row : rows) {
        Check(1, row.line, {row.reply, row.toTwo, ""});
        // Checked in the middle of the table because a later row switches display mode off again.
        // The line is made a std::string because comparing two char pointers would compare
        // addresses.
        if (std::string(row.line) == "/DIsp 2 ON") {
            // Display mode goes with every other option off.
            EXPECT_TRUE(Seat(2).displayMode);
            EXPECT_FALSE(Seat(2).systemMessages);
            EXPECT_FALSE(Seat(2).blankLineMode);
            EXPECT_FALSE(Seat(2).showNewline);
        }
    }
    // Leaving display mode brings system messages back, while the other two options stay off,
    // although "/SNewline 2 ON" and "/Format 2 ON" had been set before it.
    EXPECT_EQ(std::string(Seat(2).name), "Screen");
    EXPECT_FALSE(Seat(2).displayMode);
    EXPECT_TRUE(Seat(2).systemMessages);
    EXPECT_FALSE(Seat(2).blankLineMode);
    EXPECT_FALSE(Seat(2).showNewline);
    EXPECT_TRUE(receiver.texts.empty());
}

TEST_F(CommandTest, DisplayTerminalKeepsItsOptionsButSeesEveryReply)
{
    Connect(2);
    // Switched on first so that display mode has something to switch off; the "/Format" query in
    // the table then reports OFF.
    CheckReply(1, "/Format ON", Cp("【「空行のみ改行」をONに設定しました。】\r\n"));
    CheckReply(1, "/DIsp ON", Cp("【表示用モードをONに設定しました。】\r\n"));
    // Number and value are checked before the lock: "/Format ON " is still a syntax error and
    // "/Format 9 ON" still reports an empty seat. Queries, names, pages and changes to others are
    // not locked, and the caller sees each reply although its system messages are off.
    const struct {
        int from;
        const char* line;
        std::string toOne;
        std::string toTwo;
    } rows[] = {
        {1, "/Format ON", kOwnDisplayMode, ""},
        {1, "/SNewline ON", kOwnDisplayMode, ""},
        {1, "/SMessage ON", kOwnDisplayMode, ""},
        {1, "/Format 1 ON", kOwnDisplayMode, ""},
        {1, "/Format ON ", kSyntaxError, ""},
        {1, "/Format 9 ON", Cp("【9番は未接続です。】\r\n"), ""},
        {1, "/Format", Cp("【「空行のみ改行」はOFFです。】\r\n"), ""},
        {1, "/SMessage", Cp("【システムメッセージはOFFです。】\r\n"), ""},
        {1, "/DIsp", Cp("【表示用モードはONです。】\r\n"), ""},
        {1, "/Name Screen", Cp("【あなたの名前を「Screen」に設定しました。】\r\n"), ""},
        {1, "/Page hi", Cp("【1番から全員へのメッセージです。】\r\n") + Page("hi"),
         Cp("【1番から全員へのメッセージです。】\r\n") + Page("hi")},
        {1, "/Format 2 ON", Cp("【2番の「空行のみ改行」をONに設定しました。】\r\n"),
         Cp("【1番が、あなたの「空行のみ改行」をONに設定しました。】\r\n")},
        {1, "/Status",
         kStatusHeader + Cp("〉*  1|127.0.0.1      |Screen              |OFF         |OFF   |OFF  |ON    |\r\n") +
             Cp("〉   2|127.0.0.1      |                    |ON          |OFF   |ON   |OFF   |\r\n") +
             Cp("【合計2クライアント】\r\n"),
         ""},
        {2, "/Format 1 ON", "", Cp("【1番は表示用モードなので、変更できません。】\r\n")},
        {2, "/SMessage 1 ON", "", Cp("【1番は表示用モードなので、変更できません。】\r\n")},
        {2, "/Format 1 bad", "", kSyntaxError},
        {2, "/Page 1 hi", "", Cp("【1番はメッセージを受け取りません。】\r\n")},
    };
    for (const auto& row : rows) {
        Check(row.from, row.line, {row.toOne, row.toTwo});
        // Checked after every row, so a reply that had to get through to the silenced caller
        // cannot leave its messages switched on or display mode off.
        EXPECT_TRUE(Seat(1).displayMode) << row.line;
        EXPECT_FALSE(EffectiveSystemMessages(Seat(1))) << row.line;
    }
    CheckReply(1, "/DIsp OFF", Cp("【表示用モードをOFFに設定しました。】\r\n"));
    EXPECT_FALSE(Seat(1).displayMode);
    EXPECT_TRUE(Seat(1).systemMessages);
    EXPECT_FALSE(Seat(1).blankLineMode); // switched off with display mode, not back on
    EXPECT_TRUE(receiver.texts.empty());
}

TEST_F(CommandTest, SystemMessagesOffSilencesNoticesAndPagesButNotChat)
{
    Connect(2);
    CheckReply(1, "/SMessage OFF", Cp("【システムメッセージをOFFに設定しました。】\r\n"));

    Join(3);
    // Number 1 is silent and gets nothing. Number 3 is empty because Join() has already taken its
    // notice.
    Expect({"", JoinNotice(), ""}, "join");
    const std::string toAll = Cp("【2番から全員へのメッセージです。】\r\n") + Page("hi all");
    // A page to all skips the silenced participant without telling the sender, whereas a page
    // addressed to it, as in the next line, is answered with a refusal.
    Check(2, "/Page hi all", {"", toAll, toAll});
    CheckReply(2, "/Page 1 psst", Cp("【1番はメッセージを受け取りません。】\r\n"));
    Check(2, "chat", {"chat\r\n", "chat\r\n", "chat\r\n"});
    EXPECT_EQ(receiver.texts, std::vector<std::string>{"chat\r"});
    // Its own replies and pages still reach it.
    CheckReply(1, "/SMessage", Cp("【システムメッセージはOFFです。】\r\n"));
    const std::string ownPage = Cp("【1番から全員へのメッセージです。】\r\n") + Page("me");
    Check(1, "/Page me", {ownPage, ownPage, ownPage});

    Close(3);
    Expect({"", LeaveNotice(), ""}, "leave");
    CheckReply(1, "/SMessage ON", Cp("【システムメッセージをONに設定しました。】\r\n"));
    Join(3);
    // Number 1 hears the notice again, which shows that the earlier silence came from the setting
    // alone.
    Expect({JoinNotice(), JoinNotice(), ""}, "join again");
}

TEST_F(CommandTest, DisplayModeDropsOptionsAndNoticesButNotChat)
{
    Connect(2);
    // Both options are on before display mode starts, so the chat below shows whether they were
    // really dropped.
    CheckReply(1, "/Format ON", Cp("【「空行のみ改行」をONに設定しました。】\r\n"));
    CheckReply(1, "/SNewline ON", Cp("【「<改行>の表示」をONに設定しました。】\r\n"));
    CheckReply(1, "/DIsp ON", Cp("【表示用モードをONに設定しました。】\r\n"));

    // Chat arrives without marks, and its own lines are whole lines again.
    Check(2, "a", {"a\r\n", "a\r\n"});
    // With "/Format ON" still in force this line would have stayed open and reached the host as
    // "b"; now it arrives as "b\r".
    Check(1, "b", {"b\r\n", "b\r\n"});
    EXPECT_EQ(receiver.texts, (std::vector<std::string>{"a\r", "b\r"}));
    Join(3);
    Expect({"", JoinNotice(), ""}, "join");
    const std::string page = Cp("【2番から全員へのメッセージです。】\r\n") + Page("x");
    Check(2, "/Page x", {"", page, page});

    CheckReply(1, "/DIsp OFF", Cp("【表示用モードをOFFに設定しました。】\r\n"));
    Close(3);
    Expect({LeaveNotice(), LeaveNotice(), ""}, "leave");
    Check(2, "c", {"c\r\n", "c\r\n", ""}); // the marks stay off
}

TEST_F(CommandTest, PagesGoWhereSystemMessagesCount)
{
    Connect(3);
    // The silenced participant shows who is left out: pages from others skip it, yet its own page
    // to all in the last row reaches it.
    CheckReply(3, "/SMessage OFF", Cp("【システムメッセージをOFFに設定しました。】\r\n"));
    const std::string fromOne = Cp("【1番から全員へのメッセージです。】\r\n");
    // A number with nothing after it is the message itself, so "/Page 7" goes to all. Spaces
    // inside and at the end of a message are kept. Whoever pages itself gets both sides, first the
    // message as its receiver and then the confirmation as its sender.
    const struct {
        int from;
        const char* line;
        std::vector<std::string> expected;
    } rows[] = {
        {1, "/Page hello all", {fromOne + Page("hello all"), fromOne + Page("hello all"), ""}},
        {1, "/Page hi  ", {fromOne + Page("hi  "), fromOne + Page("hi  "), ""}},
        {1, "/Page 7", {fromOne + Page("7"), fromOne + Page("7"), ""}},
        {1,
         "/Page 2 psst  there",
         {Cp("【2番へメッセージを送りました。】\r\n") + Page("psst  there"),
          Cp("【1番からのメッセージです。】\r\n") + Page("psst  there"), ""}},
        {1,
         "/Page 1 memo",
         {Cp("【1番からのメッセージです。】\r\n") + Page("memo") + Cp("【1番へメッセージを送りました。】\r\n") +
              Page("memo"),
          "", ""}},
        {1, "/Page 3 hi", {Cp("【3番はメッセージを受け取りません。】\r\n"), "", ""}},
        {1, "/Page 25 x", {Cp("【指定された番号(25)は範囲外です。】\r\n"), "", ""}},
        {1, "/Page 9 x", {Cp("【9番は未接続です。】\r\n"), "", ""}},
        {3,
         "/Page from three",
         {Cp("【3番から全員へのメッセージです。】\r\n") + Page("from three"),
          Cp("【3番から全員へのメッセージです。】\r\n") + Page("from three"),
          Cp("【3番から全員へのメッセージです。】\r\n") + Page("from three")}},
    };
    for (const auto& row : rows)
        Check(row.from, row.line, row.expected);
    EXPECT_TRUE(receiver.texts.empty()); // pages never reach the host
}

TEST_F(CommandTest, PageBreaksAnOpenParagraphLineFirst)
{
    Connect(2);
    CheckReply(2, "/Format ON", Cp("【「空行のみ改行」をONに設定しました。】\r\n"));
    // With "/Format ON" a typed line does not end the paragraph, so "open" is sent without a line
    // break and both screens stand in the middle of a line.
    Check(2, "open", {"open", "open"});
    const std::string page = Cp("【1番から全員へのメッセージです。】\r\n") + Page("p");
    // The break goes out before the notice, to the one who paged as well, since the open line is
    // on its screen too.
    Check(1, "/Page p", {"\r\n" + page, "\r\n" + page});
    // The host sees neither the page nor the break that was put in for it; its paragraph is still
    // open.
    EXPECT_EQ(receiver.texts, std::vector<std::string>{"open"});
}

TEST_F(CommandTest, StatusListsOccupiedSlotsWithNamesAndOptions)
{
    Connect(4);
    CheckReply(1, "/Name Alice", Cp("【あなたの名前を「Alice」に設定しました。】\r\n"));
    CheckReply(1, "/Format ON", Cp("【「空行のみ改行」をONに設定しました。】\r\n"));
    CheckReply(1, "/SNewline ON", Cp("【「<改行>の表示」をONに設定しました。】\r\n"));
    CheckReply(2, Cp("/Name 表示"), Cp("【あなたの名前を「表示」に設定しました。】\r\n"));
    CheckReply(2, "/DIsp ON", Cp("【表示用モードをONに設定しました。】\r\n"));
    // "A" and ten kana make 21 bytes. Cutting at 20 would split the last character, so 19 bytes
    // are kept, and the status row below pads the name with one space to fill its column of 20.
    CheckReply(4, Cp("/Name Aあいうえおかきくけこ"), Cp("【あなたの名前を「Aあいうえおかきくけ」に設定しました。】\r\n"));
    CheckReply(4, "/SMessage OFF", Cp("【システムメッセージをOFFに設定しました。】\r\n"));
    // Leaves a gap in the numbering: the list has to skip number 3 and count three participants,
    // not the highest number.
    Close(3);
    // Only number 1 is told: number 2 is a display terminal, number 4 has switched its messages
    // off, and Close() has taken what number 3 got.
    Expect({LeaveNotice(), "", "", ""}, "leave");

    // The caller is the display terminal: its own row shows the values it had before the command.
    CheckReply(2, "/Status",
               kStatusHeader + Cp("〉   1|127.0.0.1      |Alice               |ON          |ON    |ON   |OFF   |\r\n") +
                   Cp("〉*  2|127.0.0.1      |表示                |OFF         |OFF   |OFF  |ON    |\r\n") +
                   Cp("〉   4|127.0.0.1      |Aあいうえおかきくけ |OFF         |OFF   |OFF  |OFF   |\r\n") +
                   Cp("【合計3クライアント】\r\n"));
    // Listing the others must not alter the caller's own options, even though the reply reached it
    // with its messages off.
    EXPECT_TRUE(Seat(2).displayMode);
    EXPECT_FALSE(Seat(2).systemMessages);
    EXPECT_TRUE(receiver.texts.empty());
}

TEST_F(CommandTest, NamesKeepTwentyBytesAndWholeCharacters)
{
    Connect(1);
    // Thirty letters are cut to 20. Eleven kana are 22 bytes and lose exactly one character, while
    // single-byte kana are cut at 20 characters. Trailing spaces survive.
    const struct {
        const char* typed;
        const char* stored;
    } rows[] = {
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrst"},
        {"あいうえおかきくけこさ", "あいうえおかきくけこ"},
        {"Aあいうえおかきくけこ", "Aあいうえおかきくけ"}, // byte 20 would be half of こ
        {"ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆ", "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄ"}, // single-byte kana
        {"名前  ", "名前  "},
    };
    for (const auto& row : rows) {
        CheckReply(1, "/Name " + Cp(row.typed),
                   Cp("【あなたの名前を「") + Cp(row.stored) + Cp("」に設定しました。】\r\n"));
        EXPECT_EQ(std::string(Seat(1).name), Cp(row.stored)) << row.typed;
    }
}

TEST(SetClientName, NeverEndsInHalfACharacter)
{
    // In the last row 18 letters and a two-byte character fill the 20 bytes exactly, so the
    // character stays and only the "z" is dropped.
    const struct {
        std::string text;
        std::string stored;
    } rows[] = {
        {"", ""},
        {"abc\x82", "abc"},                                    // a lone lead byte at the end
        {std::string(19, 'a') + "\x82\xA0", std::string(19, 'a')}, // the character straddles byte 20
        {std::string(18, 'a') + "\x82\xA0z", std::string(18, 'a') + "\x82\xA0"},
    };
    for (const auto& row : rows) {
        Participant participant;
        // Fills the name with more than may be stored, so that anything left over from the old
        // value would show in the comparison.
        participant.name = std::string(NAME_MAX_BYTES + 1, '#');
        SetClientName(participant, row.text.c_str());
        EXPECT_EQ(participant.name, row.stored) << row.text;
    }
}

TEST_F(CommandTest, TimeIsTheLocalDateAndClock)
{
    Connect(1);
    // A fixed zone nine hours ahead shows that local time, not UTC, is reported.
    const char* oldZone = std::getenv("TZ");
    // Copied before setenv(), which may invalidate the pointer that getenv() returned.
    const std::string savedZone = oldZone ? oldZone : "";
    // POSIX zones count hours west of UTC as positive, so "JST-9" lies nine hours east. tzset()
    // makes the C library take up the change.
    setenv("TZ", "JST-9", 1);
    tzset();
    const auto stamp = [] {
        // Works out the expected time without the zone setting: nine hours are added and the
        // result is formatted as UTC, so 20:00 UTC becomes 05:00 of the next day.
        const std::time_t now = std::time(nullptr) + 9 * 3600;
        std::tm utc{};
        gmtime_r(&now, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &utc);
        return Cp("【") + text + Cp("】\r\n");
    };
    // The clock may tick while the command runs. Taking a stamp on either side lets the reply
    // match one of them when a single second boundary falls in between.
    const std::string before = stamp();
    Type(1, "/TIme");
    const std::string after = stamp();
    // The zone is put back before the reply is checked, and a variable that was not set is removed
    // rather than left empty, so later tests see the environment as it was.
    if (oldZone)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    const std::string reply = Take(1);
    EXPECT_TRUE(reply == before || reply == after) << reply;
}

// Leaving by command is a request to the connection, without a reply; the leaving itself (and
// its notice) comes from the connection's close, as for a client that hangs up.
TEST_F(CommandTest, ByeAndQuitAskTheConnectionToClose)
{
    Connect(2);
    // Here too the leading letters are enough: "/Byebye" and "/QUITTING now" count as "/BYE" and
    // "/QUIT".
    for (const char* line : {"/BYE", "/quit", "/Byebye", "/QUITTING now"}) {
        edge.leaveRequests.clear();
        Check(2, line, {"", ""});
        // The request names the seat, counted from 0, so participant 2 appears as 1. The list is
        // cleared for each line, so it must hold exactly one request.
        EXPECT_EQ(edge.leaveRequests, std::vector<int>{1}) << line;
        EXPECT_EQ(room.Count(), 2) << line;
    }
    // Its connection closes only after the notice: the leaver is told like everyone else.
    room.Leave(1);
    Expect({LeaveNotice(), LeaveNotice()}, "leave");
    EXPECT_EQ(room.Count(), 1);
    EXPECT_FALSE(Seat(2).present);
    EXPECT_TRUE(receiver.texts.empty());
}

TEST_F(CommandTest, UndoWithThisHostIsRefused)
{
    Connect(2);
    Check(2, "line", {"line\r\n", "line\r\n"});
    CheckReply(1, "//", kCannotUndo);
    // The refusal comes from the host's answer: it is asked exactly once, and the line it was
    // given stays where it is.
    EXPECT_EQ(std::count(receiver.messages.begin(), receiver.messages.end(), WM_CHAT_UNDO), 1);
    EXPECT_EQ(receiver.texts, std::vector<std::string>{"line\r"});
}

TEST_F(CommandTest, UndoWithAReceiverThatWithdrawsTheLastLine)
{
    Connect(4);
    CWithdrawingReceiver withdrawing;
    // Takes the place of the fixture's receiver before any chat is typed, so receiver.texts has to
    // be empty at the end.
    room.hwndReceiver = &withdrawing;
    // Together with the next line this gives one participant of each kind: 1 commands, 2 is a
    // display terminal, 3 has its messages off and 4 is an ordinary one.
    CheckReply(2, "/DIsp ON", Cp("【表示用モードをONに設定しました。】\r\n"));
    CheckReply(3, "/SMessage OFF", Cp("【システムメッセージをOFFに設定しました。】\r\n"));
    const std::string undone = Cp("【1番が「hello」をUNDOしました。】\r\n");
    const std::string undoneEmpty = Cp("【1番が「」をUNDOしました。】\r\n");
    const std::string mark = "\x1D\r\n";

    // A null chat means that nobody types, so the host holds no line; "" means that an empty line
    // is typed, which can be withdrawn and is quoted as empty text. Number 3 gets neither notice
    // nor mark, since it takes no messages and is no display terminal.
    const struct {
        const char* name;
        const char* chat; // a line client 4 types first, if any
        int from;
        std::vector<std::string> expected;
    } rows[] = {
        // The line is withdrawn: everyone who takes messages is told, the commander gets the text
        // back behind the mark, other display terminals the mark alone.
        {"withdrawn", "hello", 1, {undone + "\x1D" + "hello\r\n", mark, "", undone}},
        {"nothing left", nullptr, 1, {kCannotUndo, "", "", ""}},
        {"an empty line", "", 1, {undoneEmpty, mark, "", undoneEmpty}},
        // The host has already withdrawn it when the display terminal is refused.
        {"from a display terminal", "hello", 2, {"", kOwnDisplayMode, "", ""}},
    };
    for (const auto& row : rows) {
        // Tests the pointer and not the text, so the row with "" does type its empty line.
        if (row.chat) {
            Check(4, row.chat, std::vector<std::string>(4, std::string(row.chat) + "\r\n"));
            // The host must hold just this line, otherwise the command would withdraw a different
            // one.
            ASSERT_EQ(withdrawing.texts.size(), 1u) << row.name;
        }
        Check(row.from, "//", row.expected);
        // Holds for the refused row as well: the display terminal is turned down, yet the line is
        // gone from the host.
        EXPECT_TRUE(withdrawing.texts.empty()) << row.name;
        EXPECT_TRUE(Seat(2).displayMode) << row.name;
        EXPECT_FALSE(Seat(2).systemMessages) << row.name;
        EXPECT_FALSE(Seat(3).systemMessages) << row.name;
    }
    // Parentheses make this four entries of 4096, one for each row: the host is asked even when it
    // holds nothing and when the request is refused afterwards.
    EXPECT_EQ(withdrawing.undoSizes, std::vector<WPARAM>(4, 4096));
    EXPECT_TRUE(withdrawing.buffersZeroed);
    EXPECT_TRUE(receiver.texts.empty());
}

TEST_F(CommandTest, UndoTextFillingTheWholeBufferIsCutAtItsEnd)
{
    Connect(1);
    CWithdrawingReceiver withdrawing;
    withdrawing.fillBuffer = true;
    room.hwndReceiver = &withdrawing;
    // The receiver writes "x" into every byte, so no terminator is left. The room keeps one byte
    // for it, and the text is one shorter than the buffer.
    const std::string text(UNDO_BUFFER_SIZE - 1, 'x');
    CheckReply(1, "//",
               Cp("【1番が「") + text + Cp("」をUNDOしました。】\r\n") + "\x1D" + text + "\r\n");
}

TEST_F(CommandTest, CommandInTheMiddleOfAChunkChangesTheLinesAfterIt)
{
    Connect(2);
    const std::string mark = Cp("<改行>");
    // All lines arrive in a single chunk, so each command has to take effect before the next line
    // is handled and must not touch those already sent.
    const std::string chunk = "a\r\n/Format ON\r\nb\r\n/SNewline ON\r\nc\r\n\r\n/Format OFF\r\nd\r\n";
    // Receive() only hands the bytes over and ProcessInput() works through them. Both take the
    // seat counted from 0, so this is participant 1.
    room.Receive(0, chunk.data(), chunk.size());
    room.ProcessInput(0);
    // Participant 1 sees "b" broken off because the reply to "/SNewline ON" needs a new line.
    // Participant 2 gets no reply, so its paragraph stays open: "b" and "c" run together until the
    // blank line ends them. The marks appear only for participant 1, who asked for them.
    Expect({"a\r\n" + Cp("【「空行のみ改行」をONに設定しました。】\r\n") + "b\r\n" +
                Cp("【「<改行>の表示」をONに設定しました。】\r\n") + "c" + mark + "\r\n" +
                Cp("【「空行のみ改行」をOFFに設定しました。】\r\n") + "d" + mark + "\r\n",
            "a\r\nbc\r\nd\r\n"},
           "chunk");
    // The host follows the paragraph setting too: "b" and "c" come without a CR, the blank line
    // brings it alone, and "d" is a whole line again after "/Format OFF".
    EXPECT_EQ(receiver.texts, (std::vector<std::string>{"a\r", "b", "c", "\r", "d\r"}));
}
