/*
 * Drives the plugin from a single thread: the tests, the event loop and the client sockets take
 * turns. Waiting therefore means pumping events while polling a condition, and client reads never
 * block. Modal dialogs are answered by a timer armed before the call that opens them. The fixtures
 * build on this: one feeds a room directly in memory, the other starts a real instance on a port
 * the system chooses and closes its clients before the server.
 */
#include "ParlorTestSupport.h"

#include "CodePage.h"
#include "ParlorExports.h"
#include "PortDialog.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

// Can be called repeatedly: the application is created once and kept until the process ends, while
// the dialog runner is installed anew each time.
void EnsureApp()
{
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "parlor_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    SetPortDialogRunner(PortNumberDialog);
}

std::string Cp(const char* utf8) { return cp932::FromUtf8(utf8); }

std::string JoinNotice() { return Cp("【127.0.0.1が接続しました。】\r\n"); }
std::string LeaveNotice() { return Cp("【127.0.0.1が切断しました。】\r\n"); }
std::string Welcome(int number)
{
    return Cp("【あなたの接続番号は") + std::to_string(number) +
           Cp("番です。】\r\n【\"/?\"でコマンドの説明が表示されます。】\r\n"
              "【\"/Name あなたの名前\"で名前を設定しておくことをお勧めします。】\r\n");
}

// WM_SETTEXT carries a pointer to a terminated string, which is copied here because the record
// outlives the call. That message is answered on the spot; the others go on to the base class.
LRESULT CRecordingWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    messages.push_back(message);
    if (message == WM_SETTEXT) {
        texts.emplace_back(reinterpret_cast<const char*>(lParam));
        return TRUE;
    }
    return CMessageWindow::WindowProc(message, wParam, lParam);
}

// The condition is tested before the clock, so one that already holds succeeds without running any
// events. The short sleep keeps the loop from spinning at full load.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

void PumpFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
}

CTestClient::CTestClient(std::uint16_t port, int receiveBuffer)
{
    m_socket = socket(AF_INET, SOCK_STREAM, 0);
    // Must precede connect, since the receive window is negotiated during the handshake.
    if (receiveBuffer > 0)
        setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the handshake from the listen queue, so this blocking call returns
    // before the server has pumped an event. On failure the client counts as closed and its other
    // methods do nothing.
    if (connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(m_socket);
        m_socket = -1;
        closed = true;
    }
}

CTestClient::~CTestClient()
{
    if (m_socket != -1)
        close(m_socket);
}

// May block once the buffers are full, and the server cannot drain them while this thread waits;
// TrySend is the one for bulk data. MSG_NOSIGNAL keeps a closed peer from killing the process with
// SIGPIPE.
void CTestClient::Send(const std::string& bytes)
{
    if (m_socket != -1)
        send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void CTestClient::SendUrgent(char byte)
{
    if (m_socket != -1)
        send(m_socket, &byte, 1, MSG_OOB | MSG_NOSIGNAL);
}

// Zero means either a full socket or a lost connection; only the second sets closed. The count can
// be smaller than size, so the caller has to resend the rest.
std::size_t CTestClient::TrySend(const char* bytes, std::size_t size)
{
    if (m_socket == -1)
        return 0;
    const ssize_t sent = send(m_socket, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            closed = true;
        return 0;
    }
    return static_cast<std::size_t>(sent);
}

void CTestClient::Poll()
{
    if (m_socket == -1)
        return;
    char buf[4096];
    for (;;) {
        const ssize_t got = recv(m_socket, buf, sizeof buf, MSG_DONTWAIT);
        if (got > 0) {
            received.append(buf, static_cast<std::size_t>(got));
        } else {
            // A result of 0 is the peer's orderly end, and an error such as a reset counts as
            // closed too. Only "nothing there yet" leaves the connection open.
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                closed = true;
            return;
        }
    }
}

// Searches everything received so far, so text that arrived before the call matches at once. Clear
// received first to wait for a repeat.
bool CTestClient::WaitFor(const std::string& text, int timeoutMs)
{
    return PumpUntil(
        [&] {
            Poll();
            return received.find(text) != std::string::npos;
        },
        timeoutMs);
}

bool CTestClient::WaitClosed(int timeoutMs)
{
    return PumpUntil(
        [&] {
            Poll();
            return closed;
        },
        timeoutMs);
}

void CTestClient::Close()
{
    if (m_socket != -1)
        close(m_socket);
    m_socket = -1;
    closed = true;
}

void CTestClient::Reset()
{
    if (m_socket == -1)
        return;
    // Lingering with a timeout of zero makes close send a reset instead of the normal end of
    // stream.
    linger hard{1, 0};
    setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
}

// Call this before whatever opens the dialog, as that call blocks until the dialog ends. The timer
// lives on the heap because this function returns first.
void HandlePortDialog(std::function<void(QDialog*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        // The running lambda belongs to the timer's connection, so the timer may not be deleted
        // directly here. It is stopped before act, which may itself process events.
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

void AnswerPortDialog(const QString& typed, DialogButton button, std::function<void(QDialog*)> inspect)
{
    // Captured by value, because the answer happens after this function has returned.
    HandlePortDialog([typed, button, inspect](QDialog* dialog) {
        if (inspect)
            inspect(dialog);
        auto* edit = dialog->findChild<QAbstractSpinBox*>("port")->findChild<QLineEdit*>();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, typed);
        dialog->findChild<QPushButton*>(button == DialogButton::Start ? "start" : "cancel")->click();
    });
}

BOOL OpenWithPort(QObject* owner, const QString& typed)
{
    AnswerPortDialog(typed, DialogButton::Start);
    return TarnPlginOpen(owner);
}

ServerInstance* InstanceOf(QObject* owner)
{
    ServerInstance* instance = nullptr;
    FindInstance(owner, &instance);
    return instance;
}

int PendingLength(const ServerInstance* instance, int index)
{
    return static_cast<int>(instance->room.At(index).pending.size());
}

// Asks the socket itself, since with port 0 the instance's own field does not tell which port the
// system chose. Returns 0 when nothing is being served.
std::uint16_t ListeningPort(QObject* owner)
{
    ServerInstance* instance = InstanceOf(owner);
    if (!IsServing(instance))
        return 0;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(instance->listenSocket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void CRoomTest::SetUp()
{
    EnsureApp();
    room.hwndReceiver = &receiver;
    room.Open();
}

// Seats are indexed from 0 but participants are numbered from 1, so the first to join gets index 0
// and number 1.
int CRoomTest::Join()
{
    const int index = room.FreeSeat();
    EXPECT_GE(index, 0);
    room.Join(index, "127.0.0.1", textenc::Encoding::CodePage932);
    return index + 1;
}

void CRoomTest::Type(int number, const std::string& line)
{
    const std::string bytes = line + "\r\n";
    room.Receive(number - 1, bytes.data(), bytes.size());
    room.ProcessInput(number - 1);
}

// Swapping with an empty string hands over the bytes and clears the seat's output in one step, so
// the next call sees only what is new.
std::string CRoomTest::Take(int number)
{
    std::string taken;
    taken.swap(edge.output[number - 1]);
    return taken;
}

void CRoomTest::Forget()
{
    for (std::string& output : edge.output)
        output.clear();
    receiver.texts.clear();
}

void CServingTest::SetUp()
{
    EnsureApp();
    ASSERT_TRUE(TarnPlginInit(&owner, &receiver, nullptr));
    ASSERT_TRUE(OpenWithPort(&owner, "0"));
    instance = InstanceOf(&owner);
    port = ListeningPort(&owner);
    ASSERT_NE(port, 0);
}

void CServingTest::TearDown()
{
    // Destroying the clients closes their sockets while the instance still exists; the server is
    // closed next, and the instance ends last.
    clients.clear();
    TarnPlginClose(&owner);
    TarnPlginQuit(&owner);
}
