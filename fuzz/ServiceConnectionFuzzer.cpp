// One connection of the command service fed any bytes through a real local socket, in chunks of
// any size, then closed once the answers are in. What it hands to the document and what it answers must be exactly what
// a model written from the grammar says: the frames up to the first protocol error, a positive
// acknowledgement for a connect to this service and for every execute after it.
#include "FuzzCheck.h"
#include "FuzzQtApp.h"

#include "CodePage.h"
#include "CommandConnection.h"
#include "CommandWire.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPointer>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* kService = "VELMORA";

struct CModel {
    std::vector<std::string> executes;
    std::string replies;
};

std::uint32_t U32(const std::string& s, std::size_t at)
{
    return cmdwire::ReadU32(reinterpret_cast<const unsigned char*>(s.data()) + at);
}

CModel Expected(const std::string& in)
{
    CModel model;
    bool connected = false;
    std::size_t pos = 0;
    for (;;) {
        if (in.size() - pos < cmdwire::HEADER_SIZE)
            break;
        const unsigned char type = static_cast<unsigned char>(in[pos]);
        const std::uint32_t length = U32(in, pos + 1);
        const std::size_t limit = type == cmdwire::MSG_CONNECT   ? 2 * cmdwire::MAX_NAME + 1
                                  : type == cmdwire::MSG_EXECUTE ? cmdwire::MAX_EXECUTE_PAYLOAD
                                  : type == cmdwire::MSG_DISCONNECT ? 0
                                                                   : static_cast<std::size_t>(-1);
        if (limit == static_cast<std::size_t>(-1) || length > limit)
            break;
        if (in.size() - pos - cmdwire::HEADER_SIZE < length)
            break;
        const std::string payload = in.substr(pos + cmdwire::HEADER_SIZE, length);
        pos += cmdwire::HEADER_SIZE + length;
        if (!connected) {
            const std::size_t nul = payload.find('\0');
            if (type != cmdwire::MSG_CONNECT || nul == std::string::npos || nul == 0 || nul > cmdwire::MAX_NAME ||
                payload.size() - nul - 1 == 0 || payload.find('\0', nul + 1) != std::string::npos)
                break;
            const bool ours = cp932::EqualNoCase(payload.substr(0, nul), kService) && payload.substr(nul + 1) == "Command";
            model.replies += cmdwire::EncodeAck(ours ? cmdwire::ACK_POSITIVE : cmdwire::ACK_NEGATIVE);
            if (!ours)
                break;
            connected = true;
        } else if (type == cmdwire::MSG_EXECUTE) {
            model.executes.push_back(payload);
            model.replies += cmdwire::EncodeAck(cmdwire::ACK_POSITIVE);
        } else {
            break; // DISCONNECT ends it, anything else is out of turn
        }
    }
    return model;
}

void Drain(int fd, std::string& into)
{
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        into.append(buffer, static_cast<std::size_t>(n));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    EnsureQtApplication();
    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);

    int fds[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    auto* socket = new QLocalSocket;
    FUZZ_CHECK(socket->setSocketDescriptor(fds[0]));
    std::vector<std::string> executes;
    QPointer<CCommandConnection> connection =
        new CCommandConnection(socket, kService, [&](const std::string& c) { executes.push_back(c); }, nullptr);

    std::string replies;
    for (std::size_t at = 0; at < in.size(); at += chunk) {
        const std::size_t n = std::min(chunk, in.size() - at);
        if (send(fds[1], in.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n))
            break; // the server has gone and closed its end
        QCoreApplication::processEvents();
        Drain(fds[1], replies);
    }
    // A client waits for its acknowledgements before it closes (a half-closed peer is a closed
    // one to the server, and what was not yet written to it is lost).
    const CModel model = Expected(in);
    QElapsedTimer timer;
    timer.start();
    while (replies.size() < model.replies.size() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents();
        Drain(fds[1], replies);
    }
    shutdown(fds[1], SHUT_WR);
    while (connection && timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Drain(fds[1], replies);
    }
    FUZZ_CHECK(!connection); // a closed peer always ends the connection
    Drain(fds[1], replies);
    close(fds[1]);

    FUZZ_CHECK(executes == model.executes);
    FUZZ_CHECK(replies == model.replies);
    return 0;
}
