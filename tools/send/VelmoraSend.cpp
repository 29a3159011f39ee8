// velmora-send: hands script text to a running Velmora through its command service.
//
// The command line follows the GNU conventions (getopt_long): options before, between or after
// the texts, "--opt=value" or "--opt value", "--" ends the options; --help and --version print to
// standard output and exit 0; an argument error prints its reason and a usage line to standard
// error and exits 2. Every exit status is listed in the help text (HELP below), and only there.
//
// Texts arrive in the terminal's UTF-8 and travel as code page 932; a text with a character that
// has no code page 932 form is not sent (exit 4) unless --lossy asks for '?' in its place. The
// limit of 65536 bytes is measured on the bytes that are sent.
#include "CodePage.h"
#include "CommandWire.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "unknown"
#endif

namespace {

constexpr int EXIT_SENT = 0;
constexpr int EXIT_NO_SERVICE = 1;
constexpr int EXIT_BAD_ARGUMENTS = 2;
constexpr int EXIT_BUSY = 3;
constexpr int EXIT_UNMAPPABLE = 4;

constexpr int DEFAULT_TIMEOUT_MS = 5000;
constexpr long MAX_TIMEOUT_MS = 24L * 60 * 60 * 1000;
// Standard input may pause for as long as it likes, the service closes an idle connection: after
// this long without a command the next one goes over a new connection.
constexpr int RECONNECT_AFTER_MS = cmdwire::IDLE_LIMIT_MS / 2;
// Code page 932 needs at least a third of the UTF-8 bytes (half-width katakana: 3 to 1), so a
// line longer than this cannot fit once converted and is not kept whole while it is read.
constexpr std::size_t MAX_UTF8_LINE = 3 * cmdwire::MAX_EXECUTE_PAYLOAD + 3;

const char* const USAGE = "usage: velmora-send [OPTION]... [--] [TEXT]...\n";

const char* const HELP =
    "Hands each TEXT to a running Velmora as one script line, through its command service.\n"
    "Without TEXT, every line of standard input is one script line.\n"
    "\n"
    "  -s, --service=NAME  the service to reach (default VELMORA, any letter case)\n"
    "  -r, --raw           send each TEXT as the whole command instead of [Data(TEXT)]\n"
    "  -l, --lossy         send '?' for characters code page 932 cannot hold\n"
    "  -t, --timeout=MS    bound each wait for the service, 1 to 86400000 ms (default 5000)\n"
    "  -h, --help          show this text and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Texts are UTF-8; they are sent as code page 932 (Shift-JIS), --raw ones too, at most\n"
    "65536 bytes each once converted. Put -- before a TEXT that begins with '-'.\n"
    "TEXTs are all checked before any is sent; from standard input it stops at the first\n"
    "line it cannot send, the lines before it sent.\n"
    "\n"
    "Exit status:\n"
    "  0  every text was sent and acknowledged\n"
    "  1  the service is not running, refused the connection, or the connection failed\n"
    "  2  bad arguments, or a text longer than 65536 bytes once converted\n"
    "  3  the service is busy: it serves as many connections as it can; try again later\n"
    "  4  a text holds characters that code page 932 cannot hold (see --lossy)\n";

struct Options {
    std::string service = cmdwire::DEFAULT_SERVICE_NAME; // code page 932
    bool raw = false;
    bool lossy = false;
    int timeoutMs = DEFAULT_TIMEOUT_MS;
    std::vector<std::string> texts;
    bool help = false;
    bool version = false;
};

int Fail(int status, const std::string& reason, bool withUsage = false)
{
    std::fprintf(stderr, "velmora-send: %s\n", reason.c_str());
    if (withUsage) {
        std::fputs(USAGE, stderr);
        std::fputs("Try 'velmora-send --help' for more information.\n", stderr);
    }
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
    static const option longOptions[] = {
        {"service", required_argument, nullptr, 's'}, {"raw", no_argument, nullptr, 'r'},
        {"lossy", no_argument, nullptr, 'l'},         {"timeout", required_argument, nullptr, 't'},
        {"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0; // the reasons below are ours, in one form
    optind = 1;
    int c = 0;
    while ((c = getopt_long(argc, argv, ":s:rlt:hV", longOptions, nullptr)) != -1) {
        // The argument just read; inside a cluster of short options only optopt names the letter.
        const std::string given = argv[optind - 1];
        const bool isLong = given.rfind("--", 0) == 0;
        switch (c) {
        case 's':
            options.service = cp932::FromUtf8(optarg);
            if (options.service.empty())
                return "the service name is empty";
            if (options.service.size() > cmdwire::MAX_NAME)
                return "the service name is longer than 255 bytes";
            break;
        case 't': {
            const auto ms = ParseTimeout(optarg);
            if (!ms)
                return "--timeout needs a number of milliseconds from 1 to " + std::to_string(MAX_TIMEOUT_MS);
            options.timeoutMs = *ms;
            break;
        }
        case 'r': options.raw = true; break;
        case 'l': options.lossy = true; break;
        case 'h': options.help = true; break;
        case 'V': options.version = true; break;
        case ':':
            return (isLong ? given : "-" + std::string(1, static_cast<char>(optopt))) + " needs a value";
        default: {
            if (!isLong)
                return "unknown option -" + std::string(1, static_cast<char>(optopt));
            const std::string name = given.substr(0, given.find('='));
            // A known long option that was given a value it does not take.
            return optopt ? name + " takes no value" : "unknown option " + name;
        }
        }
    }
    for (int i = optind; i < argc; ++i)
        options.texts.emplace_back(argv[i]);
    return {};
}

// A text in code page 932, or why it cannot be sent.
struct Converted {
    std::string bytes;
    std::string problem; // empty when every character was converted
};

// A piece the conversion left out, for a message: the character and its code point, or the
// first byte that is not UTF-8.
std::string Describe(const std::string& text, const cp932::DroppedPiece& piece)
{
    char buffer[64];
    if (!piece.utf8) {
        std::snprintf(buffer, sizeof buffer, "the byte 0x%02X, which is not UTF-8",
                      static_cast<unsigned char>(text[piece.offset]));
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, " (U+%04X)", static_cast<unsigned>(piece.code));
    return "'" + text.substr(piece.offset, piece.length) + "'" + buffer;
}

Converted ToCodePage(const std::string& utf8, bool lossy)
{
    if (lossy)
        return {cp932::FromUtf8(utf8), {}};
    std::vector<cp932::DroppedPiece> dropped;
    Converted result{cp932::FromUtf8Dropping(utf8, dropped), {}};
    if (dropped.empty())
        return result;
    const std::size_t count = dropped.size();
    result.problem = std::to_string(count) + (count == 1 ? " character" : " characters") +
                     " that code page 932 cannot hold; the first is " + Describe(utf8, dropped.front()) +
                     "; --lossy sends '?' instead";
    return result;
}

// The execute command for one text: converted, wrapped unless raw, checked against the wire's
// limit. On failure status is the exit status and reason says why.
std::optional<std::string> Command(const std::string& text, const Options& options, int& status, std::string& reason)
{
    const Converted converted = ToCodePage(text, options.lossy);
    if (!converted.problem.empty()) {
        status = EXIT_UNMAPPABLE;
        reason = converted.problem;
        return std::nullopt;
    }
    std::string command = options.raw ? converted.bytes : "[Data(" + converted.bytes + ")]";
    if (command.size() > cmdwire::MAX_EXECUTE_PAYLOAD) {
        status = EXIT_BAD_ARGUMENTS;
        reason = "longer than " + std::to_string(cmdwire::MAX_EXECUTE_PAYLOAD) + " bytes once sent (" +
                 std::to_string(command.size()) + ")";
        return std::nullopt;
    }
    return command;
}

// One conversation with the service over a blocking-free socket, every wait bounded.
class CClient {
public:
    explicit CClient(int timeoutMs) : m_nTimeoutMs(timeoutMs) {}
    ~CClient() { Close(); }
    CClient(const CClient&) = delete;
    CClient& operator=(const CClient&) = delete;

    // EXIT_SENT when connected and acknowledged; else the exit status, with reason in one line.
    int Connect(const std::string& service, std::string& reason)
    {
        Close();
        const std::string shown = cp932::ToUtf8(cmdwire::FoldServiceName(service));
        std::string error;
        const std::string path = cmdwire::SocketPath(service, cmdwire::FolderAccess::Find, &error);
        if (path.empty()) {
            reason = "cannot reach service " + shown + ": " + error;
            return EXIT_NO_SERVICE;
        }
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0) {
            reason = std::string("cannot make a socket: ") + std::strerror(errno);
            return EXIT_NO_SERVICE;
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
            return EXIT_NO_SERVICE;
        }
        if (!cmdwire::PeerIsUser(m_fd, geteuid())) {
            reason = "service " + shown + " is run by another user";
            return EXIT_NO_SERVICE;
        }
        m_strShown = shown;
        Reply reply = Reply::None;
        if (!Exchange(cmdwire::EncodeConnect(service, cmdwire::TOPIC), reply, reason))
            return EXIT_NO_SERVICE;
        if (reply == Reply::Busy) {
            reason = "service " + shown + " is busy: it serves as many connections as it can; try again later";
            return EXIT_BUSY;
        }
        if (reply != Reply::Positive) {
            reason = "service " + shown + " refused the connection";
            return EXIT_NO_SERVICE;
        }
        m_lastExchange = Clock::now();
        return EXIT_SENT;
    }

    // Whether the connection has rested long enough that the service may close it.
    bool MayHaveBeenClosed() const
    {
        return Clock::now() - m_lastExchange > std::chrono::milliseconds(RECONNECT_AFTER_MS);
    }

    bool Execute(const std::string& command, std::string& reason)
    {
        m_bUnsent = false;
        Reply reply = Reply::None;
        if (!Exchange(cmdwire::EncodeFrame(cmdwire::MSG_EXECUTE, command), reply, reason))
            return false;
        if (reply != Reply::Positive) {
            reason = "service " + m_strShown + " did not acknowledge a command";
            return false;
        }
        m_lastExchange = Clock::now();
        return true;
    }

    // After a failed Execute: the command never reached the service, because the connection
    // had already been closed when it was written. Sending it again cannot run it twice.
    bool WasUnsent() const { return m_bUnsent; }

    void Disconnect()
    {
        if (m_fd < 0)
            return;
        const std::string frame = cmdwire::EncodeFrame(cmdwire::MSG_DISCONNECT, {});
        std::string ignored;
        Write(frame, ignored);
        Close();
    }

private:
    using Clock = std::chrono::steady_clock;
    enum class Reply { None, Positive, Negative, Busy };

    void Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

    // Sends one frame and reads the answer to it. A service that is busy may have answered and
    // closed before the frame went out: its answer is still read.
    bool Exchange(const std::string& frame, Reply& reply, std::string& reason)
    {
        std::string writeError;
        const bool written = Write(frame, writeError);
        const bool timedOut = !written && writeError.empty();
        if (!timedOut && ReadReply(reply, reason) && (written || reply == Reply::Busy))
            return true;
        if (!written) {
            reason = writeError;
            m_bUnsent = !timedOut;
        }
        if (reason.empty())
            reason = "no answer from service " + m_strShown + " within " + std::to_string(m_nTimeoutMs) + " ms";
        else
            reason = "service " + m_strShown + ": " + reason;
        return false;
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

    // One answer frame: ACK (positive or negative) or BUSY.
    bool ReadReply(Reply& reply, std::string& reason)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
        unsigned char frame[cmdwire::HEADER_SIZE + cmdwire::ACK_PAYLOAD];
        std::size_t want = cmdwire::HEADER_SIZE;
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = recv(m_fd, frame + got, want - got, 0);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                if (got == cmdwire::HEADER_SIZE && frame[0] == cmdwire::MSG_ACK &&
                    cmdwire::ReadU32(frame + 1) == cmdwire::ACK_PAYLOAD)
                    want += cmdwire::ACK_PAYLOAD;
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
        if (frame[0] == cmdwire::MSG_BUSY && cmdwire::ReadU32(frame + 1) == 0) {
            reply = Reply::Busy;
            return true;
        }
        if (want != sizeof frame) {
            reason = "unexpected answer";
            return false;
        }
        reply = ((frame[5] << 8) | frame[6]) == cmdwire::ACK_POSITIVE ? Reply::Positive : Reply::Negative;
        return true;
    }

    int m_fd = -1;
    int m_nTimeoutMs;
    std::string m_strShown;
    Clock::time_point m_lastExchange = Clock::now();
    bool m_bUnsent = false;
};

// One line of standard input without its LF (and a CR before it). False at the end of input;
// tooLong is set for a line that cannot fit once converted, which is read to its end and dropped.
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
        if (line.size() < MAX_UTF8_LINE)
            line += static_cast<char>(c);
        else
            tooLong = true;
    }
    if (!line.empty() && line.back() == '\r' && c == '\n')
        line.pop_back();
    return any;
}

int SendStandardInput(CClient& client, const Options& options)
{
    std::string line;
    bool tooLong = false;
    for (long number = 1; ReadLine(line, tooLong); ++number) {
        const std::string where = "line " + std::to_string(number) + ": ";
        int status = EXIT_BAD_ARGUMENTS;
        std::string reason = "longer than " + std::to_string(cmdwire::MAX_EXECUTE_PAYLOAD) + " bytes once sent";
        const auto command = tooLong ? std::nullopt : Command(line, options, status, reason);
        if (!command)
            return Fail(status, where + reason);
        // A connection that rested may have been closed by the service: a new one is taken
        // before it would be, or once the command met the closed one.
        bool fresh = false;
        if (client.MayHaveBeenClosed()) {
            client.Disconnect();
            const int connected = client.Connect(options.service, reason);
            if (connected != EXIT_SENT)
                return Fail(connected, reason);
            fresh = true;
        }
        if (client.Execute(*command, reason))
            continue;
        if (fresh || !client.WasUnsent())
            return Fail(EXIT_NO_SERVICE, reason);
        const int connected = client.Connect(options.service, reason);
        if (connected != EXIT_SENT)
            return Fail(connected, reason);
        if (!client.Execute(*command, reason))
            return Fail(EXIT_NO_SERVICE, reason);
    }
    return EXIT_SENT;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const std::string error = ParseArguments(argc, argv, options);
    if (!error.empty())
        return Fail(EXIT_BAD_ARGUMENTS, error, true);
    if (options.help) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
        return EXIT_SENT;
    }
    if (options.version) {
        std::printf("velmora-send %s\n", VELMORA_VERSION);
        return EXIT_SENT;
    }

    // Every text is checked before anything is sent.
    std::vector<std::string> commands;
    for (std::size_t i = 0; i < options.texts.size(); ++i) {
        int status = EXIT_SENT;
        std::string reason;
        const auto command = Command(options.texts[i], options, status, reason);
        if (!command)
            return Fail(status, "text " + std::to_string(i + 1) + ": " + reason, status == EXIT_BAD_ARGUMENTS);
        commands.push_back(*command);
    }

    CClient client(options.timeoutMs);
    std::string reason;
    const int connected = client.Connect(options.service, reason);
    if (connected != EXIT_SENT)
        return Fail(connected, reason);

    if (options.texts.empty()) {
        const int status = SendStandardInput(client, options);
        if (status != EXIT_SENT)
            return status;
    } else {
        for (const std::string& command : commands) {
            if (!client.Execute(command, reason))
                return Fail(EXIT_NO_SERVICE, reason);
        }
    }
    client.Disconnect();
    return EXIT_SENT;
}
