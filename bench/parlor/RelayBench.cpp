// Relay through the real plugin: one serving instance whose events run on this (the main)
// thread's Qt event loop, and 20 telnet-style clients on loopback driven from a second thread
// with non-blocking sockets and poll. Every chat line goes to all 20 clients and to the host.
//
// BM_RelayThroughput: each client keeps a few of its own lines in flight (it sends the next when
// one of its own comes back), so the server always has lines waiting and takes them as fast as it
// can. Figures: lines per second received by all 20 clients, and by the host.
// BM_RelayLatency: each client sends 10 lines per second, the clients spread evenly over the
// 100 ms. Figures: percentiles of the time from a client's send to the moment the last of the 20
// clients has the line (and, beside it, to the host's receipt).
#include "ParlorExports.h"
#include "PortDialog.h"
#include "ServerInstance.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int CLIENTS = MAX_CLIENTS;
constexpr std::size_t LINE_BYTES = 40; // a chat line as typed, CR included
constexpr int THROUGHPUT_LINES_PER_CLIENT = 1000;
constexpr int IN_FLIGHT_PER_CLIENT = 16;
constexpr int LATENCY_LINES_PER_SECOND = 10;
constexpr int LATENCY_SECONDS = 5;
constexpr auto DRIVE_LIMIT = std::chrono::seconds(60);

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The chat line with number id: "L<id> xxx…" and its CR.
std::string Line(unsigned id)
{
    std::string line = "L" + std::to_string(id) + ' ';
    line.resize(LINE_BYTES - 1, 'x');
    return line + '\r';
}

// The host: records when each chat line arrived.
class CHostReceiver final : public CMessageWindow {
public:
    std::vector<Clock::time_point> arrived; // by line number; empty time: not (yet) arrived
    std::size_t count = 0;
    Clock::time_point last;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_SETTEXT)
            return CMessageWindow::WindowProc(message, wParam, lParam);
        const auto now = Clock::now();
        const char* text = reinterpret_cast<const char*>(lParam);
        if (text[0] == 'L') {
            const unsigned long id = std::strtoul(text + 1, nullptr, 10);
            if (id < arrived.size())
                arrived[id] = now;
            ++count;
            last = now;
        }
        return TRUE;
    }
};

// One client's socket as the driver thread sees it.
struct Peer {
    int socket = -1;
    std::string in;  // received, not yet cut into lines
    std::string out; // to send, not yet taken by the socket
    int sent = 0;    // lines of its own sent
    int inFlight = 0;
};

bool Flush(Peer& peer)
{
    while (!peer.out.empty()) {
        const ssize_t n = send(peer.socket, peer.out.data(), peer.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        peer.out.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

// Reads what waits and calls onLine(id) for each complete chat line; false when the server closed.
template <typename OnLine> bool Receive(Peer& peer, OnLine onLine)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = recv(peer.socket, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        peer.in.append(buf, static_cast<std::size_t>(n));
        std::size_t from = 0;
        for (std::size_t end; (end = peer.in.find("\r\n", from)) != std::string::npos; from = end + 2) {
            if (peer.in[from] == 'L')
                onLine(static_cast<unsigned>(std::strtoul(peer.in.c_str() + from + 1, nullptr, 10)));
        }
        peer.in.erase(0, from);
    }
}

// The plugin serving on an ephemeral loopback port, with 20 clients admitted and their notices
// read; made once for the whole program.
class CRelayServer {
public:
    CRelayServer()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_parlor";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        m_owner = std::make_unique<CMessageWindow>();
        host = std::make_unique<CHostReceiver>();
        SetPortDialogRunner(PortNumberDialog);
        if (!TarnPlginInit(m_owner.get(), host.get(), nullptr))
            return;
        FindInstance(m_owner.get(), &m_instance);
        m_instance->port = 0; // the system chooses
        // The port dialog is answered from inside its modal loop.
        QTimer answer;
        answer.setInterval(1);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->accept();
        });
        answer.start();
        const BOOL open = TarnPlginOpen(m_owner.get());
        answer.stop();
        if (!open)
            return;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(m_instance->listenSocket, reinterpret_cast<sockaddr*>(&address), &length);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

        for (int i = 0; i < CLIENTS; ++i) {
            Peer peer;
            peer.socket = socket(AF_INET, SOCK_STREAM, 0);
            const int one = 1;
            setsockopt(peer.socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (connect(peer.socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return;
            peers.push_back(peer);
            if (!PumpUntil([&] { return m_instance->room.Count() == i + 1; }))
                return;
        }
        // Join notices and welcomes: read and forgotten.
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        for (Peer& peer : peers) {
            Receive(peer, [](unsigned) {});
            peer.in.clear();
        }
        ready = true;
    }
    ~CRelayServer()
    {
        for (Peer& peer : peers)
            close(peer.socket);
        if (m_owner) {
            TarnPlginClose(m_owner.get());
            TarnPlginQuit(m_owner.get());
        }
    }

    // Runs drive on a second thread while this thread runs the event loop, until drive returns.
    void Run(const std::function<void()>& drive)
    {
        QEventLoop loop;
        std::thread driver([&] {
            drive();
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        loop.exec();
        driver.join();
    }

    bool ready = false;
    std::vector<Peer> peers;
    std::unique_ptr<CHostReceiver> host;

private:
    template <typename Done> bool PumpUntil(Done done, Clock::duration limit = std::chrono::seconds(5))
    {
        const auto until = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > until)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<CMessageWindow> m_owner;
    ServerInstance* m_instance = nullptr;
};

CRelayServer& Server()
{
    static CRelayServer server;
    return server;
}

// Polls every peer for reading (and for writing while it has bytes to send) until done() or the
// drive limit; false when a peer was closed or the limit passed.
template <typename OnLine, typename BeforePoll, typename Done>
bool Drive(std::vector<Peer>& peers, OnLine onLine, BeforePoll beforePoll, Done done)
{
    const auto until = Clock::now() + DRIVE_LIMIT;
    std::vector<pollfd> fds(peers.size());
    while (!done()) {
        const int wait = beforePoll();
        for (std::size_t i = 0; i < peers.size(); ++i) {
            if (!Flush(peers[i]))
                return false;
            fds[i] = {peers[i].socket, static_cast<short>(POLLIN | (peers[i].out.empty() ? 0 : POLLOUT)), 0};
        }
        if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR)
            return false;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) &&
                !Receive(peers[i], [&](unsigned id) { onLine(static_cast<int>(i), id); }))
                return false;
        }
        if (Clock::now() > until)
            return false;
    }
    return true;
}

void BM_RelayThroughput(benchmark::State& state)
{
    CRelayServer& server = Server();
    if (!server.ready) {
        state.SkipWithError("the server or its clients could not be set up");
        return;
    }
    auto& peers = server.peers;
    const unsigned total = CLIENTS * THROUGHPUT_LINES_PER_CLIENT;
    double seconds = 0;
    double hostSeconds = 0;
    std::size_t hostLines = 0;
    for (auto _ : state) {
        std::vector<unsigned char> receipts(total, 0);
        unsigned complete = 0;
        Clock::time_point start;
        Clock::time_point lastComplete;
        server.host->arrived.assign(total, Clock::time_point());
        server.host->count = 0;
        for (Peer& peer : peers)
            peer.sent = peer.inFlight = 0;
        bool ok = false;
        server.Run([&] {
            start = Clock::now();
            ok = Drive(
                peers,
                [&](int client, unsigned id) {
                    if (id >= total)
                        return;
                    if (static_cast<int>(id % CLIENTS) == client)
                        --peers[client].inFlight; // its own line is back: the next may go
                    if (++receipts[id] == CLIENTS) {
                        ++complete;
                        lastComplete = Clock::now();
                    }
                },
                [&] {
                    for (int c = 0; c < CLIENTS; ++c) {
                        Peer& peer = peers[c];
                        while (peer.inFlight < IN_FLIGHT_PER_CLIENT && peer.sent < THROUGHPUT_LINES_PER_CLIENT) {
                            peer.out += Line(static_cast<unsigned>(peer.sent * CLIENTS + c));
                            ++peer.sent;
                            ++peer.inFlight;
                        }
                    }
                    return 1000;
                },
                [&] { return complete == total; });
        });
        // The host's copies are handed over on this thread before the clients' sends: all there.
        if (!ok || server.host->count != total) {
            state.SkipWithError("lines were lost or the run did not finish");
            return;
        }
        seconds += Seconds(lastComplete - start);
        hostSeconds += Seconds(server.host->last - start);
        hostLines += server.host->count;
        state.SetIterationTime(Seconds(lastComplete - start));
    }
    const double lines = static_cast<double>(total) * static_cast<double>(state.iterations());
    state.counters["clients"] = CLIENTS;
    state.counters["lines_per_s_to_all_clients"] = lines / seconds;
    state.counters["receipts_per_s"] = lines * CLIENTS / seconds;
    state.counters["lines_per_s_to_host"] = static_cast<double>(hostLines) / hostSeconds;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

void BM_RelayLatency(benchmark::State& state)
{
    CRelayServer& server = Server();
    if (!server.ready) {
        state.SkipWithError("the server or its clients could not be set up");
        return;
    }
    auto& peers = server.peers;
    const int perClient = LATENCY_LINES_PER_SECOND * LATENCY_SECONDS;
    const unsigned total = static_cast<unsigned>(CLIENTS * perClient);
    const auto period = std::chrono::microseconds(1000000 / LATENCY_LINES_PER_SECOND);
    const auto spacing = period / CLIENTS;
    std::vector<double> latencies;
    std::vector<double> hostLatencies;
    unsigned lost = 0;
    for (auto _ : state) {
        std::vector<unsigned char> receipts(total, 0);
        std::vector<Clock::time_point> sentAt(total);
        unsigned complete = 0;
        unsigned sent = 0;
        server.host->arrived.assign(total, Clock::time_point());
        server.host->count = 0;
        bool ok = false;
        Clock::time_point start;
        server.Run([&] {
            start = Clock::now();
            // Line k goes out at start + k * spacing, from client k % 20: each client every 100 ms.
            ok = Drive(
                peers,
                [&](int, unsigned id) {
                    if (id < total && ++receipts[id] == CLIENTS) {
                        latencies.push_back(Seconds(Clock::now() - sentAt[id]) * 1000);
                        ++complete;
                    }
                },
                [&] {
                    for (auto now = Clock::now(); sent < total && now >= start + sent * spacing; now = Clock::now()) {
                        Peer& peer = peers[sent % CLIENTS];
                        sentAt[sent] = now;
                        peer.out += Line(sent);
                        Flush(peer);
                        ++sent;
                    }
                    if (sent == total)
                        return 10;
                    const auto next = start + sent * spacing - Clock::now();
                    return std::max(0, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next).count()));
                },
                [&] {
                    return complete == total ||
                           (sent == total && Clock::now() > start + sent * spacing + std::chrono::seconds(2));
                });
        });
        if (!ok) {
            state.SkipWithError("a client was closed or the run did not finish");
            return;
        }
        lost += total - complete;
        for (unsigned id = 0; id < total; ++id) {
            if (server.host->arrived[id] != Clock::time_point())
                hostLatencies.push_back(Seconds(server.host->arrived[id] - sentAt[id]) * 1000);
        }
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    state.counters["clients"] = CLIENTS;
    state.counters["lines_per_s_offered"] = CLIENTS * LATENCY_LINES_PER_SECOND;
    state.counters["samples"] = static_cast<double>(latencies.size());
    state.counters["lost"] = lost;
    state.counters["p50_ms"] = Percentile(latencies, 0.50);
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["max_ms"] = Percentile(latencies, 1.0);
    state.counters["host_p99_ms"] = Percentile(hostLatencies, 0.99);
}

} // namespace

BENCHMARK(BM_RelayThroughput)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayLatency)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
