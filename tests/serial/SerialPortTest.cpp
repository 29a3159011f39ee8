// The port against a real pseudo-terminal: the program's side is the slave, named to the port
// through the settings key COM1; the test plays the device on the master side.
#include "CodePage.h"
#include "MessageBox.h"
#include "SerialDialog.h"
#include "SerialPort.h"
#include "TempSettings.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// QSerialPort's notifiers want an application object; the document's program has one too, but
// nothing here runs its event loop.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_app = new QCoreApplication(m_argc, m_argv); }
    void TearDown() override { delete m_app; }

private:
    // QCoreApplication takes argc by reference and refers to argv for as long as it lives, so both
    // are members that outlive m_app, not locals of SetUp.
    int m_argc = 1;
    char m_name[16] = "serial_tests";
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication* m_app = nullptr;
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Upper bound for the waiting loops. They leave as soon as enough bytes came, so the five seconds
// are spent only when a test is about to fail.
constexpr auto kDeadline = std::chrono::seconds(5);

// Owns the master descriptor and knows the slave only by its path. Copying is off because two
// owners would close the same descriptor number.
class Pty {
public:
    Pty()
    {
        int slave = -1;
        char name[256] = {};
        // EXPECT rather than ASSERT, because the ASSERT macros return from the function and cannot
        // be used in a constructor. After a failure m_master is still -1, which CloseMaster skips.
        EXPECT_EQ(openpty(&m_master, &slave, name, nullptr, nullptr), 0);
        m_slave = name;
        // The port opens the slave by name; keeping this descriptor would not hold it exclusively.
        if (slave >= 0)
            close(slave);
    }
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& Slave() const { return m_slave; }
    // The line as the program's side set it (a pseudo-terminal pair shares one).
    termios Line() const
    {
        termios t{};
        EXPECT_EQ(tcgetattr(m_master, &t), 0);
        return t;
    }
    void Send(const std::string& bytes) const
    {
        // A short write counts as a failure too. ASSERT_EQ leaves only Send, so the calling test
        // goes on after the failure is recorded.
        ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the port sent, waiting for count bytes with a generous deadline.
    std::string Receive(std::size_t count) const
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        // Polling in slices of 50 ms lets the deadline be checked again while nothing arrives. At
        // the deadline the bytes so far are returned, and the caller's comparison shows them. One
        // read can take up to 256 bytes, so the result may be longer than count.
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd fd = {m_master, POLLIN, 0};
            if (poll(&fd, 1, 50) > 0 && (fd.revents & POLLIN)) {
                char buf[256];
                const ssize_t n = read(m_master, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, static_cast<std::size_t>(n));
            }
        }
        return got;
    }
    void CloseMaster()
    {
        if (m_master >= 0)
            close(m_master);
        // Makes a second call harmless: a test may close the master itself and the destructor
        // calls this again. With the old number kept, the second close could hit an unrelated
        // descriptor that had reused it.
        m_master = -1;
    }

private:
    int m_master = -1;
    std::string m_slave;
};

// Stands in for the message box while it exists: it stores the text and type of each box and
// answers IDOK. The destructor puts the previous handler back, so recorders nest and must end in
// the reverse order of their creation.
struct MessageRecorder {
    MessageRecorder()
    {
        // The handler holds this object's address, so a recorder must stay where it was built
        // until its destructor has run.
        old = SetMessageBoxHandler([this](const std::string& text, const std::string&, UINT type) {
            boxes.emplace_back(text, type);
            return IDOK;
        });
    }
    ~MessageRecorder() { SetMessageBoxHandler(old); }
    std::vector<std::pair<std::string, UINT>> boxes;
    MessageBoxHandler old;
};

// Root passes permission checks and TIOCEXCL; to see what a user sees, this thread gives up
// those capabilities for a while (only its effective set, so they come back).
class UserPrivileges {
public:
    UserPrivileges()
    {
        // An ordinary user has nothing to give up: m_dropped stays false, the destructor does
        // nothing, and Ok still returns true.
        if (geteuid() != 0)
            return;
        // The raw system calls act on the calling thread alone, so Open must run on the same
        // thread that built this object.
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // A capability's number selects a 32-bit word and a bit in it: CAP_SYS_ADMIN is 21, so
        // word 21 / 32 = 0 loses bit 21. The permitted set is left as it was, which is what allows
        // the destructor to raise the effective set again.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_SYS_ADMIN})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~UserPrivileges()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }
    UserPrivileges(const UserPrivileges&) = delete;
    UserPrivileges& operator=(const UserPrivileges&) = delete;
    // False means root with its capabilities intact. A refusal that depends on permissions cannot
    // be provoked then, so the caller has to skip the row.
    bool Ok() const { return geteuid() != 0 || m_dropped; }

private:
    // Version 3 describes capabilities in two 32-bit words, hence the arrays of two. Process id 0
    // means the calling thread.
    __user_cap_header_struct m_header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_dropped = false;
};

// Builds the expected text in UTF-8, as this source is written, and converts it to code page 932,
// the encoding in which the port's messages are recorded.
std::string Message(const char* stage, const char* reason) { return cp932::FromUtf8(std::string(stage) + reason); }

class SerialPortTest : public ::testing::Test {
protected:
    // The port's device is the pseudo-terminal unless a device is given; extra lines go to Serial.
    void Configure(CSerialPort& port, const std::string& extra, const std::string& device = std::string())
    {
        // ComPort=0 selects the key COM1, so the path written here is the one Open uses. The extra
        // lines follow directly and so belong to the same section; each needs its own line end.
        // Call this before Open.
        m_ini.Write("[Serial]\nComPort=0\nCOM1=" + (device.empty() ? m_pty.Slave() : device) + "\n" + extra);
        port.LoadSettings(m_ini.Profile());
    }
    // Everything Read gives until count bytes came, with a generous deadline.
    std::string ReadText(std::size_t count, int maxBytes = 1024, std::vector<std::size_t>* chunks = nullptr)
    {
        // Read does not wait for data, so a false result is followed by a pause of 5 ms. Chunks
        // receives the size of each successful Read, which lets a test check the limit as well as
        // the joined text. At the deadline the partial text is returned.
        std::string got;
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            std::string text;
            if (m_port.Read(text, maxBytes)) {
                got += text;
                if (chunks)
                    chunks->push_back(text.size());
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return got;
    }

    // Members are destroyed in reverse order: the port goes first, while the recorder still
    // catches its messages and the master side is still open. Keep m_port last.
    TempSettings m_ini;
    Pty m_pty;
    MessageRecorder m_messages;
    CSerialPort m_port;
};

} // namespace

TEST_F(SerialPortTest, ReadGivesWhatTheDeviceSent)
{
    Configure(m_port, "");
    ASSERT_TRUE(m_port.Open());
    EXPECT_TRUE(m_port.IsOpen());
    // The bytes show that the line is raw. A terminal in its usual line mode would turn the
    // carriage returns into line feeds and hold back the unfinished "thr" until a line end came.
    const std::string sent = "one\r\ntwo\rthr";
    m_pty.Send(sent);
    EXPECT_EQ(ReadText(sent.size()), sent);
    // Code page 932 bytes pass as they are.
    const std::string kana = cp932::FromUtf8("字幕\r");
    m_pty.Send(kana);
    EXPECT_EQ(ReadText(kana.size()), kana);
    EXPECT_TRUE(m_messages.boxes.empty());
}

TEST_F(SerialPortTest, ReadTakesAtMostMaxBytes)
{
    Configure(m_port, "");
    ASSERT_TRUE(m_port.Open());
    std::string sent;
    for (int i = 0; i < 300; ++i)
        sent += static_cast<char>('a' + i % 26);
    m_pty.Send(sent);
    std::vector<std::size_t> chunks;
    EXPECT_EQ(ReadText(sent.size(), 7, &chunks), sent);
    for (std::size_t size : chunks)
        EXPECT_LE(size, 7u);
    // 300 bytes at no more than 7 a time need 43 reads; the integer division gives 42, a slightly
    // looser lower bound.
    EXPECT_GE(chunks.size(), sent.size() / 7);
}

// A pseudo-terminal keeps 8 data bits and no parity whatever it is asked (the kernel resets
// them), so those two are seen only in the settings tests.
TEST_F(SerialPortTest, TheDeviceGetsTheLineOfTheSettings)
{
    struct Row {
        const char* settings; // the Serial section's lines
        speed_t speed;
        bool twoStopBits, rtsCts, xOnXOff;
    };
    // StopBit=1 asks for two stop bits. FlowCtrl=1 stands for XON/XOFF and FlowCtrl=2 for no flow
    // control, so the last row expects both kinds to be off.
    const Row rows[] = {
        {"", B1200, false, true, false},
        {"BaudRate=9600\nStopBit=1\nFlowCtrl=1\n", B9600, true, false, true},
        {"BaudRate=38400\nFlowCtrl=2\n", B38400, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.settings);
        // A new port for each row keeps one row's settings out of the next. All rows use the same
        // terminal, so the port is closed at the end of the row before the next one opens it.
        CSerialPort port;
        Configure(port, row.settings);
        ASSERT_TRUE(port.Open());
        const termios line = m_pty.Line();
        EXPECT_EQ(cfgetospeed(&line), row.speed);
        EXPECT_EQ(cfgetispeed(&line), row.speed);
        EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ((line.c_cflag & CSTOPB) != 0, row.twoStopBits);
        EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, row.rtsCts);
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF), row.xOnXOff ? static_cast<tcflag_t>(IXON | IXOFF) : 0u);
        port.Close();
    }
    EXPECT_TRUE(m_messages.boxes.empty());
}

TEST_F(SerialPortTest, NothingQueuedGivesFalseAndEmptyText)
{
    Configure(m_port, "");
    ASSERT_TRUE(m_port.Open());
    // The old content must disappear although Read returns false: an open port clears the text
    // even when nothing is queued. A closed port leaves it alone, as
    // OpenTwiceAndCloseTwiceAreHarmless shows.
    std::string text = "left";
    EXPECT_FALSE(m_port.Read(text, 1024));
    EXPECT_EQ(text, "");
}

TEST_F(SerialPortTest, NulByteEndsTheChunk)
{
    Configure(m_port, "");
    ASSERT_TRUE(m_port.Open());
    // The explicit length 5 keeps the NUL and "cd" in the string; built from the literal alone it
    // would end after "ab".
    m_pty.Send(std::string("ab\0cd", 5));
    EXPECT_EQ(ReadText(2), "ab");
    // The bytes after the NUL went with their chunk: the next text is the next sending.
    m_pty.Send("\r");
    EXPECT_EQ(ReadText(1), "\r");
}

TEST_F(SerialPortTest, EchoGoesBackByteForByte)
{
    struct Row {
        const char* name;
        const char* settings;
        std::string received;
        std::string echoed; // empty: nothing goes back
    };
    // The echo drops line feeds and, with TxCrConv=1, sends each carriage return as CR LF. So
    // "AB\r\n" goes back as "AB\r" without conversion and as "AB\r\n" with it, while "X\r\rY"
    // grows from 4 bytes to 6.
    const std::vector<Row> rows = {
        {"conversion off", "EchoBack=1\nTxCrConv=0\n", "AB\r\n", "AB\r"},
        {"conversion on", "EchoBack=1\nTxCrConv=1\n", "AB\r\n", "AB\r\n"},
        {"line feed dropped", "EchoBack=1\nTxCrConv=1\n", "A\nB", "AB"},
        {"two returns converted", "EchoBack=1\nTxCrConv=1\n", "X\r\rY", "X\r\n\r\nY"},
        {"echo off", "EchoBack=0\n", "AB\r\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has its own terminal, so echo bytes left unread by one row cannot appear in the
        // next.
        Pty pty;
        CSerialPort port;
        m_ini.Write(std::string("[Serial]\nCOM1=") + pty.Slave() + "\n" + row.settings);
        port.LoadSettings(m_ini.Profile());
        ASSERT_TRUE(port.Open());
        pty.Send(row.received);
        std::string got;
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        // Reading through the port is what triggers the echo, so the whole text is taken before
        // the master side is examined. The text given to the caller stays as received, whatever
        // the conversion does to the echo.
        while (got.size() < row.received.size() && std::chrono::steady_clock::now() < end) {
            std::string text;
            if (port.Read(text, 1024))
                got += text;
        }
        EXPECT_EQ(got, row.received);
        if (!row.echoed.empty()) {
            EXPECT_EQ(pty.Receive(row.echoed.size()), row.echoed);
        } else {
            // A marker written by the port itself must be the first thing back.
            port.Write("!");
            EXPECT_EQ(pty.Receive(1), "!");
        }
    }
    EXPECT_TRUE(m_messages.boxes.empty());
}

TEST_F(SerialPortTest, OpenFailuresShowTheirMessageAndLeaveThePortClosed)
{
    const char* const kOpen = "デバイスオープンでエラー発生。\n";
    const char* const kState = "デバイス設定でエラー発生。\n";
    const std::string missing = m_ini.Dir() + "/no-such-device";
    const std::string locked = m_ini.Dir() + "/locked";
    const std::string plain = m_ini.Dir() + "/plain-file";
    { std::ofstream(locked) << "x"; std::ofstream(plain) << "x"; }
    // Mode 0 refuses everyone who has to pass the permission check. Root does not, which is why
    // the row using this file is marked asUser.
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);

    struct Row {
        const char* name;
        std::string device; // empty: the pseudo-terminal
        std::string settings;
        // Who has the device open before the tested port tries: nobody, a plain descriptor with
        // TIOCEXCL set, or another CSerialPort.
        enum Holder { None, Exclusive, OtherPort } holder;
        bool asUser;
        std::string want;
    };
    // Messages starting with kOpen belong to failures while opening, those with kState to a device
    // that opened but refused the line settings. The row held by another port is not marked
    // asUser: a second CSerialPort must be refused even when the tests run as root.
    const std::vector<Row> rows = {
        {"device not found", missing, "", Row::None, false, Message(kOpen, "指定されたデバイスが見つかりません。")},
        {"no permission", locked, "", Row::None, true, Message(kOpen, "アクセスが拒否されました。")},
        {"held exclusively by another program", "", "", Row::Exclusive, true,
         Message(kOpen, "アクセスが拒否されました。")},
        {"held by another port", "", "", Row::OtherPort, false, Message(kOpen, "アクセスが拒否されました。")},
        {"not a terminal", plain, "", Row::None, false, Message(kOpen, "エラーコード:25")},
        {"data bits the device cannot take", "", "BitLength=1\n", Row::None, false, Message(kState, "エラーコード:22")},
        {"no speed", "", "BaudRate=0\n", Row::None, false, Message(kState, "エラーコード:22")},
    };
    std::vector<std::string> skipped;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pty pty;
        const std::string device = row.device.empty() ? pty.Slave() : row.device;
        int holderFd = -1;
        CSerialPort other;
        if (row.holder == Row::Exclusive) {
            // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test
            // process.
            holderFd = open(device.c_str(), O_RDWR | O_NOCTTY);
            ASSERT_GE(holderFd, 0);
            ASSERT_EQ(ioctl(holderFd, TIOCEXCL), 0);
        } else if (row.holder == Row::OtherPort) {
            m_ini.Write("[Serial]\nCOM1=" + device + "\n");
            other.LoadSettings(m_ini.Profile());
            ASSERT_TRUE(other.Open());
        }
        // Created after the holder has opened, and placed over the fixture's recorder, so it
        // counts only the boxes of the Open under test.
        MessageRecorder messages;
        CSerialPort port;
        Configure(port, row.settings, device);
        {
            // Only Open runs with reduced rights. The capabilities return at the end of this
            // scope, also when continue leaves it early, so the later steps and rows have them
            // again.
            UserPrivileges user;
            if (row.asUser && !user.Ok()) {
                skipped.push_back(row.name);
                if (holderFd >= 0)
                    close(holderFd);
                continue;
            }
            EXPECT_FALSE(port.Open());
        }
        EXPECT_FALSE(port.IsOpen());
        ASSERT_EQ(messages.boxes.size(), 1u);
        // Compared as UTF-8 so that a mismatch prints as readable text.
        EXPECT_EQ(cp932::ToUtf8(messages.boxes[0].first), cp932::ToUtf8(row.want));
        EXPECT_EQ(messages.boxes[0].second, MB_ICONHAND);
        if (holderFd >= 0)
            close(holderFd);
        // The holders must let go before the device is opened once more below, or that open would
        // fail because of them and not because of the port under test.
        other.Close();
        if (row.device.empty()) {
            // Nothing of the failed open stays behind: the device opens with a good configuration.
            CSerialPort good;
            Configure(good, "", device);
            EXPECT_TRUE(good.Open());
        }
    }
    // Skipping waits until the loop is over, so the rows that can run are still checked, and a
    // failure among them still fails the test.
    if (!skipped.empty()) {
        std::string names;
        for (const std::string& name : skipped)
            names += " [" + name + "]";
        GTEST_SKIP() << "running as root and unable to give up CAP_DAC_OVERRIDE/CAP_SYS_ADMIN for this thread, "
                        "so these rows cannot fail as they would for a user:"
                     << names;
    }
}

TEST_F(SerialPortTest, OpenTwiceAndCloseTwiceAreHarmless)
{
    Configure(m_port, "");
    // A port that is not open returns false and leaves the caller's text untouched. Close reports
    // success even though nothing was ever opened.
    std::string text = "kept";
    EXPECT_FALSE(m_port.Read(text, 1024));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(m_port.Write("x"));
    EXPECT_TRUE(m_port.Close());

    ASSERT_TRUE(m_port.Open());
    // The second Open succeeds and keeps the existing connection. The text sent next arrives
    // whole, which it could not do if two descriptors shared the input.
    EXPECT_TRUE(m_port.Open());
    EXPECT_TRUE(m_port.IsOpen());
    m_pty.Send("still one port\r");
    EXPECT_EQ(ReadText(15), "still one port\r");

    EXPECT_TRUE(m_port.Close());
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_TRUE(m_port.Close());
    EXPECT_FALSE(m_port.IsOpen());
    text = "kept";
    EXPECT_FALSE(m_port.Read(text, 1024));
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(m_messages.boxes.empty());

    // Closing released the device for the next open.
    ASSERT_TRUE(m_port.Open());
    m_pty.Send("again\r");
    EXPECT_EQ(ReadText(6), "again\r");
}

TEST_F(SerialPortTest, VanishedDeviceGivesNoTextAndNeverHangs)
{
    Configure(m_port, "EchoBack=1\nTxCrConv=1\n");
    ASSERT_TRUE(m_port.Open());
    m_pty.Send("ab");
    EXPECT_EQ(ReadText(2), "ab");
    // Closing the master hangs up the slave, as if the device had been unplugged while the port
    // was open.
    m_pty.CloseMaster();

    // Each tick must return at once with false and cleared text. processEvents gives Qt's
    // notifiers the chance to report the hang-up, so the test also covers what the port does after
    // that.
    for (int tick = 0; tick < 20; ++tick) {
        std::string text = "x";
        EXPECT_FALSE(m_port.Read(text, 1024)) << "tick " << tick;
        EXPECT_EQ(text, "") << "tick " << tick;
        QCoreApplication::processEvents();
    }
    // No read took text, so nothing was echoed and nothing was shown.
    EXPECT_TRUE(m_messages.boxes.empty());
    // Losing the device does not close the port by itself: IsOpen stays true until Close is
    // called.
    EXPECT_TRUE(m_port.IsOpen());

    // A direct write says the device is gone.
    EXPECT_FALSE(m_port.Write("x"));
    ASSERT_EQ(m_messages.boxes.size(), 1u);
    EXPECT_EQ(m_messages.boxes[0].first, Message("送信失敗。\n", "エラーコード:5"));

    EXPECT_TRUE(m_port.Close());
    EXPECT_FALSE(m_port.IsOpen());
}

TEST_F(SerialPortTest, AChosenDeviceIsStoredAndOpenedAtTheNextStart)
{
    m_ini.Write("[Serial]\nComPort=1\n");
    CSerialDialog dlg;
    // Reading first gives the dialog ComPort=1, so WriteProfile stores that index together with
    // the device. The port below then reports index 1 while opening another path.
    dlg.ReadProfile(m_ini.Profile());
    dlg.m_strDevice = m_pty.Slave();
    dlg.WriteProfile(m_ini.Profile());
    EXPECT_NE(m_ini.Read().find("Device=" + m_pty.Slave() + "\n"), std::string::npos) << m_ini.Read();

    // The next start: the stored device, not COM2, is what opens.
    CSerialPort port;
    port.LoadSettings(m_ini.Profile());
    EXPECT_EQ(port.GetDeviceName(), m_pty.Slave());
    EXPECT_EQ(port.GetPort(), 1);
    ASSERT_TRUE(port.Open());
    m_pty.Send("via device\r");
    std::string got;
    // ReadText works on m_port only, so this port needs its own loop. 500 tries with a pause of 5
    // ms make about 2.5 seconds at most.
    for (int i = 0; i < 500 && got.size() < 11; ++i) {
        std::string text;
        if (port.Read(text, 1024))
            got += text;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(got, "via device\r");
    // Saving from the port must keep the Device key as well, or the choice would be lost after one
    // run.
    port.SaveSettings(m_ini.Profile());
    EXPECT_NE(m_ini.Read().find("Device=" + m_pty.Slave()), std::string::npos);

    // Back to a COM entry: the key goes.
    dlg.m_strDevice.clear();
    dlg.WriteProfile(m_ini.Profile());
    EXPECT_EQ(m_ini.Read().find("Device"), std::string::npos) << m_ini.Read();
    CSerialPort com;
    com.LoadSettings(m_ini.Profile());
    EXPECT_EQ(com.GetDeviceName(), "/dev/ttyS1");
}
