// velmora-send: hands script text to a running Velmora through its command service.
//
//   velmora-send [--service NAME] [--raw] [--timeout MS] [--] [TEXT...]
//
// Each TEXT is one execute, sent as [Data(TEXT)] in code page 932 (the terminal's UTF-8
// converted), or with --raw exactly as given. Without TEXT every line of standard input is one
// execute. --timeout bounds each wait for the service (connect, each acknowledgement; default
// 5000 ms). Prints nothing on success. Exit status: 0 every execute acknowledged, 1 the service is
// not running, refused the connect or went away (reason on stderr), 2 bad arguments.
#include "CodePage.h"
#include "CommandWire.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int EXIT_SENT = 0;
constexpr int EXIT_NO_SERVICE = 1;
constexpr int EXIT_BAD_ARGUMENTS = 2;

constexpr int DEFAULT_TIMEOUT_MS = 5000;
constexpr long MAX_TIMEOUT_MS = 24L * 60 * 60 * 1000;

const char* const USAGE = "usage: velmora-send [--service NAME] [--raw] [--timeout MS] [--] [TEXT...]\n";

struct Options {
    std::string service = cmdwire::DEFAULT_SERVICE_NAME; // code page 932
    bool raw = false;
    int timeoutMs = DEFAULT_TIMEOUT_MS;
    std::vector<std::string> texts;
    bool help = false;
};

int Fail(int status, const std::string& reason)
{
    std::fprintf(stderr, "velmora-send: %s\n", reason.c_str());
    if (status == EXIT_BAD_ARGUMENTS)
        std::fputs(USAGE, stderr);
    return status;
}

std::optional<int> ParseTimeout(const std::string& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long ms = std::stol(text);
    if (ms < 1 || ms > MAX_TIMEOUT_MS)
        return std::nullopt;
    return static_cast<int>(ms);
}

// Returns an empty string on success, else the reason.
std::string ParseArguments(int argc, char** argv, Options& options)
{
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnd || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (!optionsEnd && arg == "-h")
                options.help = true;
            else
                options.texts.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        std::optional<std::string> value;
        if (eq != std::string::npos)
            value = arg.substr(eq + 1);
        const bool takesValue = name == "--service" || name == "--timeout";
        if (takesValue && !value) {
            if (i + 1 >= argc)
                return name + " needs a value";
            value = argv[++i];
        }
        if (!takesValue && value)
            return name + " takes no value";
        if (name == "--service") {
            options.service = cp932::FromUtf8(*value);
            if (options.service.empty())
                return "the service name is empty";
            if (options.service.size() > cmdwire::MAX_NAME)
                return "the service name is longer than 255 bytes";
        } else if (name == "--timeout") {
            const auto ms = ParseTimeout(*value);
            if (!ms)
                return "--timeout needs a number of milliseconds from 1 to " + std::to_string(MAX_TIMEOUT_MS);
            options.timeoutMs = *ms;
        } else if (name == "--raw") {
            options.raw = true;
        } else if (name == "--help") {
            options.help = true;
        } else {
            return "unknown option " + name;
        }
    }
    return {};
}

// The execute command for one text, or nullopt when it is too long for the wire.
std::optional<std::string> Command(const std::string& text, bool raw)
{
    std::string command = raw ? text : "[Data(" + cp932::FromUtf8(text) + ")]";
    if (command.size() > cmdwire::MAX_EXECUTE_PAYLOAD)
        return std::nullopt;
    return command;
}

// One conversation with the service over a blocking-free socket, every wait bounded.
class CClient {
public:
    explicit CClient(int timeoutMs) : m_nTimeoutMs(timeoutMs) {}
    ~CClient()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CClient(const CClient&) = delete;
    CClient& operator=(const CClient&) = delete;

    // On failure reason says why in one line.
    bool Connect(const std::string& service, std::string& reason)
    {
        const std::string shown = cp932::ToUtf8(cmdwire::FoldServiceName(service));
        std::string error;
        const std::string path = cmdwire::SocketPath(service, false, &error);
        if (path.empty()) {
            reason = "cannot reach service " + shown + ": " + error;
            return false;
        }
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0) {
            reason = std::string("cannot make a socket: ") + std::strerror(errno);
            return false;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
        while (connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN && Clock::now() < deadline) {
                // The service's queue of new connections is full; it will take ours soon.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            reason = (errno == ENOENT || errno == ECONNREFUSED)
                         ? "service " + shown + " is not running"
                         : "cannot connect to service " + shown + ": " + std::strerror(errno);
            return false;
        }
        if (!cmdwire::PeerIsUser(m_fd, geteuid())) {
            reason = "service " + shown + " is run by another user";
            return false;
        }
        std::uint16_t status = 0;
        if (!Exchange(cmdwire::EncodeConnect(service, cmdwire::TOPIC), status, reason, shown))
            return false;
        if (status != cmdwire::ACK_POSITIVE) {
            reason = "service " + shown + " refused the connection";
            return false;
        }
        m_strShown = shown;
        return true;
    }

    bool Execute(const std::string& command, std::string& reason)
    {
        std::uint16_t status = 0;
        if (!Exchange(cmdwire::EncodeFrame(cmdwire::MSG_EXECUTE, command), status, reason, m_strShown))
            return false;
        if (status != cmdwire::ACK_POSITIVE) {
            reason = "service " + m_strShown + " did not acknowledge a command";
            return false;
        }
        return true;
    }

    void Disconnect()
    {
        const std::string frame = cmdwire::EncodeFrame(cmdwire::MSG_DISCONNECT, {});
        std::string ignored;
        Write(frame, ignored);
    }

private:
    using Clock = std::chrono::steady_clock;

    // Sends one frame and reads the acknowledgement that answers it.
    bool Exchange(const std::string& frame, std::uint16_t& status, std::string& reason, const std::string& shown)
    {
        if (!Write(frame, reason) || !ReadAck(status, reason)) {
            if (reason.empty())
                reason = "no answer from service " + shown + " within " + std::to_string(m_nTimeoutMs) + " ms";
            else
                reason = "service " + shown + ": " + reason;
            return false;
        }
        return true;
    }

    bool Wait(short events, Clock::time_point deadline)
    {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{m_fd, events, 0};
            const int rc = poll(&p, 1, static_cast<int>(left));
            if (rc > 0)
                return true;
            if (rc < 0 && errno != EINTR)
                return false;
        }
    }

    bool Write(const std::string& data, std::string& reason)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = send(m_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!Wait(POLLOUT, deadline))
                    return false;
            } else {
                reason = std::string("connection lost: ") + std::strerror(errno);
                return false;
            }
        }
        return true;
    }

    bool ReadAck(std::uint16_t& status, std::string& reason)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
        unsigned char ack[cmdwire::HEADER_SIZE + cmdwire::ACK_PAYLOAD];
        std::size_t got = 0;
        while (got < sizeof ack) {
            const ssize_t n = recv(m_fd, ack + got, sizeof ack - got, 0);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            } else if (n == 0) {
                reason = "the connection was closed";
                return false;
            } else if (errno == EAGAIN || errno == EINTR) {
                if (!Wait(POLLIN, deadline))
                    return false;
            } else {
                reason = std::string("connection lost: ") + std::strerror(errno);
                return false;
            }
        }
        if (ack[0] != cmdwire::MSG_ACK || cmdwire::ReadU32(ack + 1) != cmdwire::ACK_PAYLOAD) {
            reason = "unexpected answer";
            return false;
        }
        status = static_cast<std::uint16_t>((ack[5] << 8) | ack[6]);
        return true;
    }

    int m_fd = -1;
    int m_nTimeoutMs;
    std::string m_strShown;
};

// One line of standard input without its LF (and a CR before it). False at the end of input;
// tooLong is set for a line that cannot be sent, which is read to its end and dropped.
bool ReadLine(std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    int c = 0;
    bool any = false;
    while ((c = std::getchar()) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (line.size() <= cmdwire::MAX_EXECUTE_PAYLOAD)
            line += static_cast<char>(c);
        else
            tooLong = true;
    }
    if (!line.empty() && line.back() == '\r' && c == '\n')
        line.pop_back();
    return any;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const std::string error = ParseArguments(argc, argv, options);
    if (!error.empty())
        return Fail(EXIT_BAD_ARGUMENTS, error);
    if (options.help) {
        std::fputs(USAGE, stdout);
        return EXIT_SENT;
    }

    std::vector<std::string> commands;
    for (const std::string& text : options.texts) {
        const auto command = Command(text, options.raw);
        if (!command)
            return Fail(EXIT_BAD_ARGUMENTS, "a text is longer than " + std::to_string(cmdwire::MAX_EXECUTE_PAYLOAD) +
                                                " bytes once sent");
        commands.push_back(*command);
    }

    CClient client(options.timeoutMs);
    std::string reason;
    if (!client.Connect(options.service, reason))
        return Fail(EXIT_NO_SERVICE, reason);

    if (options.texts.empty()) {
        std::string line;
        bool tooLong = false;
        for (long number = 1; ReadLine(line, tooLong); ++number) {
            const auto command = tooLong ? std::nullopt : Command(line, options.raw);
            if (!command)
                return Fail(EXIT_BAD_ARGUMENTS, "line " + std::to_string(number) + " is longer than " +
                                                    std::to_string(cmdwire::MAX_EXECUTE_PAYLOAD) + " bytes once sent");
            if (!client.Execute(*command, reason))
                return Fail(EXIT_NO_SERVICE, reason);
        }
    } else {
        for (const std::string& command : commands) {
            if (!client.Execute(command, reason))
                return Fail(EXIT_NO_SERVICE, reason);
        }
    }
    client.Disconnect();
    return EXIT_SENT;
}
