// A private runtime folder per test (XDG_RUNTIME_DIR points at a fresh temporary folder), the
// Qt application the service needs, a recorder for delivered texts, a raw wire client that never
// blocks the event loop, and velmora-send run as a child process.
#pragma once

#include "CommandService.h"
#include "CommandWire.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// Generous: a wait ends as soon as its condition holds; this only stops a broken test.
constexpr int WAIT_LIMIT_MS = 30000;

// Runs the event loop until done() holds or the limit passes; returns done().
inline bool SpinUntil(const std::function<bool()>& done, int limitMs = WAIT_LIMIT_MS)
{
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(limitMs);
    while (!done() && limit.isActive())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

struct SendResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// velmora-send with args and standard input; the event loop runs while it does, so a service in
// this process answers it.
inline SendResult RunSend(const std::vector<std::string>& args, const std::string& input = {})
{
    QProcess process;
    QStringList arguments;
    for (const std::string& arg : args)
        arguments << QString::fromUtf8(arg.data(), static_cast<qsizetype>(arg.size()));
    process.setProgram(QStringLiteral(VELMORA_SEND));
    process.setArguments(arguments);
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    bool finished = false;
    QObject::connect(&process, &QProcess::finished, [&finished] { finished = true; });
    QObject::connect(&process, &QProcess::errorOccurred, [&finished](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finished = true;
    });
    process.start();
    process.write(input.data(), static_cast<qint64>(input.size()));
    process.closeWriteChannel();
    SendResult result;
    if (!SpinUntil([&finished] { return finished; })) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "velmora-send did not finish";
        return result;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

// A wire client on a non-blocking socket; every wait turns the event loop so that a service in
// this process keeps answering.
class RawClient {
public:
    RawClient() = default;
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connect(const std::string& path)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_fd < 0 || path.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        return connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    void Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

    // Sends everything, turning the event loop while the socket is full.
    bool Send(const std::string& data)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = send(m_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            Drain();
        }
        return true;
    }
    bool SendConnect(const std::string& service = "VELMORA", const std::string& topic = "Command")
    {
        return Send(cmdwire::EncodeConnect(service, topic));
    }
    bool SendExecute(const std::string& command)
    {
        return Send(cmdwire::EncodeFrame(cmdwire::MSG_EXECUTE, command));
    }

    // Waits until at least n bytes came in (or the peer closed); returns what came so far.
    const std::string& Receive(std::size_t n)
    {
        SpinUntil([&] {
            Drain();
            return m_strIn.size() >= n || m_bClosed;
        });
        return m_strIn;
    }
    // Waits until the peer has closed its end.
    bool WaitClosed()
    {
        return SpinUntil([&] {
            Drain();
            return m_bClosed;
        });
    }
    bool IsClosed()
    {
        Drain();
        return m_bClosed;
    }
    const std::string& Received() const { return m_strIn; }

private:
    void Drain()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                m_strIn.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                m_bClosed = true;
            return;
        }
    }

    int m_fd = -1;
    std::string m_strIn;
    bool m_bClosed = false;
};

inline std::string Ack(std::uint16_t status)
{
    return cmdwire::EncodeAck(status);
}

inline std::string Acks(std::size_t count)
{
    std::string acks;
    for (std::size_t i = 0; i < count; ++i)
        acks += Ack(cmdwire::ACK_POSITIVE);
    return acks;
}

class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "command_service_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        char tmpl[] = "/tmp/velmora-cs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_strDir = tmpl;
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            m_oldXdg = old;
        setenv("XDG_RUNTIME_DIR", m_strDir.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_oldXdg.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", m_oldXdg.c_str(), 1);
        std::system(("rm -rf '" + m_strDir + "'").c_str());
    }

    std::string Folder() const { return m_strDir + "/velmora"; }

    // A service whose delivered texts land in texts.
    std::unique_ptr<CCommandService> MakeService()
    {
        return std::make_unique<CCommandService>([this](const std::string& text) { texts.push_back(text); });
    }

    std::vector<std::string> texts;
    std::string m_strDir;

private:
    std::string m_oldXdg;
};
