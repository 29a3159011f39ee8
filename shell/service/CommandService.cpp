#include "CommandService.h"

#include "CommandConnection.h"

#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a connection turned away for a full service is read (and dropped) before it is closed.
constexpr int TURN_AWAY_MS = 1000;
// Marks such a connection among the server's children.
const char* const kTurnedAway = "velmoraTurnedAway";

// States of the duplicate probe, numbered as the frame's probe state always was.
enum ProbeState {
    PROBE_IDLE = 0,
    PROBE_ACKNOWLEDGED = 1, // a server answered the connect
    PROBE_TERMINATING = 2,  // disconnect sent, waiting for the server to close
    PROBE_AWAITING_ACK = 3, // connect sent, waiting for its acknowledgement
};

} // namespace

CCommandService::CCommandService(TextCallback onText) : m_onText(std::move(onText)) {}

CCommandService::~CCommandService()
{
    Shutdown();
}

std::string CCommandService::UpperServiceName(const std::string& name)
{
    return cmdwire::FoldServiceName(name);
}

std::string CCommandService::DecorateTitle(const std::string& title, const std::string& serviceName,
                                           BOOL noServiceNameOnTitleBar)
{
    if (noServiceNameOnTitleBar)
        return title;
    return title + " [" + serviceName + "]";
}

bool CCommandService::ProbeDuplicate(const std::string& serviceName, int ackTimeoutMs, int terminateTimeoutMs)
{
    const std::string path = cmdwire::SocketPath(serviceName, cmdwire::FolderAccess::Find);
    if (path.empty())
        return false;

    QLocalSocket socket;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);

    int state = PROBE_AWAITING_ACK;
    std::string reply;
    const std::size_t replySize = cmdwire::HEADER_SIZE + cmdwire::ACK_PAYLOAD;
    QObject::connect(&socket, &QLocalSocket::connected, &loop, [&] {
        const std::string frame = cmdwire::EncodeConnect(serviceName, cmdwire::TOPIC);
        socket.write(frame.data(), static_cast<qint64>(frame.size()));
    });
    // Takes what has come; true once it decides the probe: an acknowledgement, or BUSY from a
    // service too full to take the probe, which is still a live server of the name.
    const auto takeReply = [&] {
        char buffer[16];
        // Read only what has come: a refused or dropped connection may have closed the socket
        // under the device, and reading it then is only a warning on standard error.
        const qint64 n =
            socket.bytesAvailable() > 0 ? socket.read(buffer, static_cast<qint64>(replySize - reply.size())) : 0;
        if (n > 0)
            reply.append(buffer, static_cast<std::size_t>(n));
        const auto* p = reinterpret_cast<const unsigned char*>(reply.data());
        if (reply.size() >= cmdwire::HEADER_SIZE && p[0] == cmdwire::MSG_BUSY && cmdwire::ReadU32(p + 1) == 0) {
            state = PROBE_ACKNOWLEDGED;
            return true;
        }
        if (reply.size() < replySize)
            return false;
        const bool positive = p[0] == cmdwire::MSG_ACK && cmdwire::ReadU32(p + 1) == cmdwire::ACK_PAYLOAD &&
                              ((p[5] << 8) | p[6]) == cmdwire::ACK_POSITIVE;
        state = positive ? PROBE_ACKNOWLEDGED : PROBE_IDLE;
        return true;
    };
    QObject::connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        if (state == PROBE_AWAITING_ACK && takeReply())
            loop.quit();
    });
    // The server closing ends both waits: before the acknowledgement nobody answered (unless what
    // it sent before it closed says otherwise); after the disconnect it is the server's side of
    // the farewell.
    const auto ended = [&] {
        if (state == PROBE_AWAITING_ACK && !takeReply())
            state = PROBE_IDLE;
        else if (state == PROBE_TERMINATING)
            state = PROBE_IDLE;
        loop.quit();
    };
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, ended);
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, ended);

    deadline.start(ackTimeoutMs);
    socket.connectToServer(QFile::decodeName(QByteArray::fromStdString(path)));
    while (state == PROBE_AWAITING_ACK && deadline.isActive())
        loop.exec();
    if (state != PROBE_ACKNOWLEDGED) {
        socket.abort();
        return false;
    }

    state = PROBE_TERMINATING;
    const std::string bye = cmdwire::EncodeFrame(cmdwire::MSG_DISCONNECT, {});
    if (socket.state() == QLocalSocket::ConnectedState &&
        socket.write(bye.data(), static_cast<qint64>(bye.size())) == static_cast<qint64>(bye.size())) {
        deadline.start(terminateTimeoutMs);
        while (state == PROBE_TERMINATING && deadline.isActive())
            loop.exec();
    }
    socket.abort();
    return true;
}

bool CCommandService::Register(const std::string& serviceName, RegisterFailure* failure)
{
    const auto fail = [failure](RegisterFailure::Reason reason, std::string detail) {
        if (failure)
            *failure = RegisterFailure{reason, std::move(detail)};
        return false;
    };
    if (m_pServer)
        return fail(RegisterFailure::AlreadyServing, {});
    if (serviceName.empty())
        return fail(RegisterFailure::NoName, {});
    if (serviceName.size() > cmdwire::MAX_NAME)
        return fail(RegisterFailure::NameTooLong, {});
    std::string error;
    const std::string path = cmdwire::SocketPath(serviceName, cmdwire::FolderAccess::Create, &error);
    if (path.empty())
        return fail(RegisterFailure::NoFolder, error);

    // Whoever holds the lock serves the name; the kernel lets go of it when a copy dies, so a
    // free lock beside an existing socket means that socket was left behind.
    const std::string lockPath = path + ".lock";
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(RegisterFailure::NoFolder, "cannot open " + lockPath + ": " + std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        // A live copy holds it, one that did not answer the probe (stopped, or hanging).
        return fail(RegisterFailure::NameTaken, {});
    }
    unlink(path.c_str());

    auto server = std::make_unique<QLocalServer>();
    if (!server->listen(QFile::decodeName(QByteArray::fromStdString(path)))) {
        close(fd);
        return fail(RegisterFailure::CannotListen, server->errorString().toStdString());
    }
    chmod(path.c_str(), 0600); // the folder already keeps others out; this says so twice
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [this] { OnNewConnection(); });
    m_pServer = std::move(server);
    m_fdLock = fd;
    m_strServiceName = UpperServiceName(serviceName);
    m_strSocketPath = path;
    return true;
}

void CCommandService::Shutdown()
{
    if (!m_pServer)
        return;
    for (auto* child : m_pServer->children()) {
        if (auto* connection = dynamic_cast<CCommandConnection*>(child))
            connection->Abort();
    }
    m_pServer->close(); // removes the socket file
    if (m_nInCallback > 0)
        m_pServer.release()->deleteLater(); // a connection below us on the stack still runs
    else
        m_pServer.reset();
    // Only now may another copy take the name.
    close(m_fdLock);
    m_fdLock = -1;
    m_strServiceName.clear();
    m_strSocketPath.clear();
}

int CCommandService::GetConnectionCount() const
{
    if (!m_pServer)
        return 0;
    int count = 0;
    for (const auto* child : m_pServer->children()) {
        const auto* connection = dynamic_cast<const CCommandConnection*>(child);
        if (connection && connection->GetState() != CCommandConnection::State::Closed)
            ++count;
    }
    return count;
}

void CCommandService::OnNewConnection()
{
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        if (!IsPeerAllowed(static_cast<int>(socket->socketDescriptor()), m_uid)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (GetConnectionCount() >= cmdwire::MAX_CONNECTIONS) {
            TurnAway(socket);
            continue;
        }
        auto* connection = new CCommandConnection(
            socket, m_strServiceName, [this](const std::string& payload) { OnExecute(payload); }, m_pServer.get());
        connection->SetIdleLimit(m_nIdleLimitMs);
    }
}

void CCommandService::TurnAway(QLocalSocket* socket)
{
    // Told why, so that the sender can say so and try again later. Only this side's writing ends
    // at once: what the peer sends meanwhile is read and dropped until it closes (or a second has
    // passed), so that its first frame does not meet a closed socket before it could read BUSY.
    int lingering = 0;
    for (const QObject* child : m_pServer->children())
        lingering += child->property(kTurnedAway).toBool() ? 1 : 0;
    if (lingering >= cmdwire::MAX_CONNECTIONS) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setParent(m_pServer.get());
    socket->setProperty(kTurnedAway, true);
    const std::string busy = cmdwire::EncodeFrame(cmdwire::MSG_BUSY, {});
    socket->write(busy.data(), static_cast<qint64>(busy.size()));
    socket->flush();
    shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(TURN_AWAY_MS, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

void CCommandService::OnExecute(const std::string& payload)
{
    // A command is a zero-terminated string: what follows a NUL is not part of it.
    const std::size_t nul = payload.find('\0');
    ++m_nInCallback;
    HandleExecute(nul == std::string::npos ? payload : payload.substr(0, nul));
    --m_nInCallback;
}

void CCommandService::HandleExecute(const std::string& command) const
{
    if (command.size() < 2 || command.front() != '[' || command.back() != ']')
        return;
    const std::string inner = command.substr(1, command.size() - 2);
    const std::size_t open = inner.find('(');
    if (open == std::string::npos || open < 1 || inner.back() != ')')
        return;
    if (inner.compare(0, open, "Data") != 0)
        return;
    if (m_onText)
        m_onText(inner.substr(open + 1, inner.size() - open - 2));
}
