// The port dialog as the user sees it, and what the server does with what was typed.
#include "ParlorExports.h"
#include "ParlorTestSupport.h"

#include "MessageBox.h"
#include "SocketEvents.h"

#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Gives each test a fresh instance that is not yet serving, and collects message boxes instead of
// showing them. The handler captures the fixture, so TearDown puts the old one back before the
// fixture goes away.
class PortDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        m_old = SetMessageBoxHandler([this](const std::string& text, const std::string& caption, UINT type) {
            boxes.push_back({text, caption, type});
            return IDOK;
        });
        ASSERT_TRUE(TarnPlginInit(&owner, &receiver, nullptr));
        instance = InstanceOf(&owner);
    }
    void TearDown() override
    {
        // Close and quit come while the recorder is still installed, so a box raised during
        // shutdown would not block. A test may already have ended the instance; both calls accept
        // that.
        TarnPlginClose(&owner);
        TarnPlginQuit(&owner);
        SetMessageBoxHandler(m_old);
    }

    struct Box {
        std::string text;
        std::string caption;
        UINT type;
    };
    std::vector<Box> boxes;
    QObject owner;
    CRecordingWindow receiver;
    ServerInstance* instance = nullptr;

private:
    MessageBoxHandler m_old;
};

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// A socket listening on a free port of every address, so that starting on that port fails; -1 if
// none could be made.
int TakeAPort(int& port)
{
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero from the initialisation, so bind picks a free one and getsockname
    // reports which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    // The order matters: the socket has to be bound and listening before its port is read, and the
    // first failing step skips the rest and closes whatever was created.
    if (taken < 0 || bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(taken, 1) != 0 ||
        getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (taken >= 0)
            close(taken);
        return -1;
    }
    port = ntohs(address.sin_port);
    return taken;
}

} // namespace

TEST_F(PortDialogTest, ShowsThePortAndItsTexts)
{
    instance->port = 4321;
    QString shown;
    QStringList labels;
    QStringList buttons;
    QString title;
    // The lambda runs inside TarnPlginOpen below, while these locals are still alive, so capturing
    // them by reference is sound. It looks before the typed 0 replaces the number on display.
    AnswerPortDialog("0", DialogButton::Start, [&](QDialog* dialog) {
        title = dialog->windowTitle();
        shown = dialog->findChild<QAbstractSpinBox*>("port")->text();
        for (QLabel* label : dialog->findChildren<QLabel*>())
            labels << label->text();
        // Encodes each button as name:text, with a star for the one that Enter would press.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            buttons << button->objectName() + ":" + button->text() + (button->isDefault() ? "*" : "");
    });
    ASSERT_TRUE(TarnPlginOpen(&owner));
    EXPECT_EQ(title, Utf8("ﾎﾟｰﾄ番号の設定"));
    EXPECT_EQ(shown.toStdString(), "4321");
    EXPECT_TRUE(labels.contains(Utf8("ﾎﾟｰﾄ番号(&P) :")));
    EXPECT_TRUE(labels.contains(Utf8("ｻｰﾊﾞｰが使うﾎﾟｰﾄ番号を設定してください。\n各ｸﾗｲｱﾝﾄから、このﾎﾟｰﾄ番号に接続します。")));
    // Both lists are sorted so that the order in which findChildren returns the buttons does not
    // matter.
    buttons.sort();
    QStringList expected{Utf8("start:ｻｰﾋﾞｽ開始*"), Utf8("cancel:ｷｬﾝｾﾙ")};
    expected.sort();
    EXPECT_EQ(buttons, expected);
    // The field keeps the number as typed, not the port the system chose for it.
    EXPECT_EQ(instance->port, 0);
    EXPECT_TRUE(boxes.empty());

    // Serving: a second open shows no dialog and fails.
    EXPECT_FALSE(TarnPlginOpen(&owner));
    EXPECT_TRUE(TarnPlginIsOpen(&owner));
}

TEST_F(PortDialogTest, CancelLeavesEverythingAsItWas)
{
    instance->port = 4321;
    // A number is typed before cancelling, which shows that 77 is discarded and 4321 stays.
    AnswerPortDialog("77", DialogButton::Cancel);
    EXPECT_FALSE(TarnPlginOpen(&owner));
    EXPECT_FALSE(TarnPlginIsOpen(&owner));
    EXPECT_EQ(instance->port, 4321);
    EXPECT_EQ(instance->listenSocket, INVALID_SOCKET);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PortDialogTest, ArrowsStayInRangeTypingDoesNot)
{
    // The arrows clamp to 1 through 32767, but typing may leave that range. From 65535 one step
    // down lands on 32767 rather than 65534, and from 0 one step up gives 1.
    const struct {
        const char* start;
        Qt::Key key;
        const char* expected;
    } rows[] = {
        {"23", Qt::Key_Up, "24"},
        {"23", Qt::Key_Down, "22"},
        {"32767", Qt::Key_Up, "32767"},
        {"1", Qt::Key_Down, "1"},
        {"0", Qt::Key_Up, "1"},
        {"65535", Qt::Key_Down, "32767"},
    };
    for (const auto& row : rows) {
        std::string after;
        HandlePortDialog([&](QDialog* dialog) {
            auto* box = dialog->findChild<QAbstractSpinBox*>("port");
            auto* edit = box->findChild<QLineEdit*>();
            edit->selectAll();
            QTest::keyClicks(edit, row.start);
            // Digits go to the inner line edit, but the arrow key goes to the spin box, which does
            // the stepping.
            QTest::keyClick(box, row.key);
            after = box->text().toStdString();
            // Rejecting ends the modal loop, so TarnPlginOpen returns false and no server is
            // started between rows.
            dialog->reject();
        });
        EXPECT_FALSE(TarnPlginOpen(&owner));
        EXPECT_EQ(after, row.expected) << row.start;
    }

    // Five digits at most, and only digits.
    AnswerPortDialog("12a34567", DialogButton::Cancel, [&](QDialog* dialog) {
        // The letter is refused and input stops at five digits, so "12a34567" leaves "12345". The
        // helper then types the same text once more before it cancels.
        auto* edit = dialog->findChild<QAbstractSpinBox*>("port")->findChild<QLineEdit*>();
        edit->selectAll();
        QTest::keyClicks(edit, "12a34567");
        EXPECT_EQ(edit->text().toStdString(), "12345");
    });
    EXPECT_FALSE(TarnPlginOpen(&owner));
}

TEST_F(PortDialogTest, ValuesAboveTheShortRangeWrap)
{
    // 65536 binds to port 0, so the system chooses one.
    ASSERT_TRUE(OpenWithPort(&owner, "65536"));
    // 65536 is 0x10000, whose low 16 bits are zero; only those fit a TCP port. The instance and
    // the caption keep the full number, so the caption does not show the port really in use.
    EXPECT_EQ(instance->port, 65536);
    EXPECT_NE(ListeningPort(&owner), 0);
    char caption[300];
    TarnPlginGetCaption(&owner, caption);
    EXPECT_EQ(std::string(caption), "Parlor(" + std::string(instance->hostAddress) + ":65536:0)");
}

TEST_F(PortDialogTest, PortInUseShowsTheStepAndError)
{
    // The port is held by a real listening socket, so the bind step fails for certain and does not
    // depend on what else runs on the machine.
    int port = 0;
    const int taken = TakeAPort(port);
    ASSERT_GE(taken, 0);

    EXPECT_FALSE(OpenWithPort(&owner, QString::number(port)));
    EXPECT_FALSE(TarnPlginIsOpen(&owner));
    EXPECT_EQ(instance->listenSocket, INVALID_SOCKET);
    ASSERT_EQ(boxes.size(), 1u);
    char detail[32];
    // The error number is printed as eight hexadecimal digits: on Linux, where EADDRINUSE is 98,
    // the line reads "(bind:00000062)".
    std::snprintf(detail, sizeof detail, "\n(bind:%08x)", EADDRINUSE);
    EXPECT_EQ(boxes[0].text, Cp("ｻｰﾋﾞｽを開始できませんでした。\r\n・同じﾎﾟｰﾄ番号がすでに使われていないか？\r\n"
                                "・ﾈｯﾄﾜｰｸの設定に異常はないか？\r\nなどを確認してください。\nﾎﾟｰﾄ") +
                                 std::to_string(port) + Cp("はすでに使われています。") + detail);
    EXPECT_EQ(boxes[0].caption, "Tarn plugin for Parlor");
    EXPECT_EQ(boxes[0].type, MB_ICONHAND);
    close(taken);

    // The user can try again with another port.
    EXPECT_TRUE(OpenWithPort(&owner, "0"));
}

// The dialog and the failure box run the host's event loop, and the host may end the plugin from
// there (a signal closes the program from inside a modal box): the start then gives up without
// touching the ended instance or leaving a socket behind.
TEST_F(PortDialogTest, TheHostMayEndThePluginWhileTheDialogOrTheFailureBoxIsUp)
{
    int port = 0;
    const int taken = TakeAPort(port);
    ASSERT_GE(taken, 0);
    const QString takenPort = QString::number(port);

    const struct {
        const char* when;
        QString typed;
        bool quitInDialog;
    } cases[] = {
        {"in the dialog, then Start", "0", true},
        {"in the failure box", takenPort, false},
    };
    // Taken before the first case, so a socket still being watched after an abandoned start shows
    // up as a higher count.
    const int watchedBefore = WatchedSocketCount();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.when);
        // The first case uses the fixture's instance and ends it, so the second needs a new one.
        // The fixture's instance pointer is stale from then on and is not used here.
        if (!InstanceOf(&owner)) {
            ASSERT_TRUE(TarnPlginInit(&owner, &receiver, nullptr));
        }
        int boxesShown = 0;
        // Replaces the fixture's recorder for this case only; the returned handler is put back
        // after the open call. Quitting from inside it imitates a host that ends the plugin while
        // the failure box is up.
        const MessageBoxHandler recorder = SetMessageBoxHandler([&](const std::string&, const std::string&, UINT) {
            ++boxesShown;
            TarnPlginQuit(&owner);
            return IDOK;
        });
        AnswerPortDialog(row.typed, DialogButton::Start, [&](QDialog*) {
            // The helper goes on to type and click Start after this returns, so the dialog has to
            // survive the end of the instance it was opened for.
            if (row.quitInDialog)
                TarnPlginQuit(&owner);
        });
        EXPECT_FALSE(TarnPlginOpen(&owner));
        SetMessageBoxHandler(recorder);
        EXPECT_EQ(InstanceOf(&owner), nullptr);
        // An instance that ended during the dialog must not reach the bind step, so no failure is
        // reported; in the other case the box itself is where it ends.
        EXPECT_EQ(boxesShown, row.quitInDialog ? 0 : 1);
        EXPECT_EQ(WatchedSocketCount(), watchedBefore);
    }
    close(taken);
}
