// The service in this process: registration, the duplicate probe, stale sockets, names, the wire
// as a peer sees it, and who may connect.
#include "ServiceFixture.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace std::string_literals;

namespace {

// Uses lstat, so a symbolic link counts as present even when its target is gone. Any failure of
// the call reads as "not there".
bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool IsSocket(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A socket file as a crashed copy leaves it: bound, then its process gone.
void LeaveStaleSocket(const std::string& path)
{
    // Closing a bound Unix socket does not remove its file, which is what leaves the path behind.
    // The socket never listens, so a later connect to the path is refused. A failed ASSERT returns
    // from this helper only and not from the calling test, so the caller has to check for the
    // socket file itself.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    close(fd);
}

} // namespace

TEST_F(ServiceFixture, RegisterServesUnderTheUpperCaseNameUntilShutdown)
{
    auto service = MakeService();
    ASSERT_TRUE(service->Register("velmora"));
    EXPECT_TRUE(service->IsRegistered());
    EXPECT_EQ(service->GetServiceName(), "VELMORA");
    EXPECT_EQ(service->GetSocketPath(), Folder() + "/VELMORA");
    EXPECT_TRUE(IsSocket(Folder() + "/VELMORA"));
    // A refused second Register must leave the first name in service: the clients below still
    // connect to VELMORA.
    EXPECT_FALSE(service->Register("Other")); // one name per service

    // Clients may spell the name in any case.
    for (const std::string& spelling : {"velmora"s, "VELMORA"s, "VelMora"s}) {
        RawClient client;
        ASSERT_TRUE(client.Connect(Folder() + "/VELMORA"));
        ASSERT_TRUE(client.SendConnect(spelling));
        ASSERT_TRUE(client.SendExecute("[Data(" + spelling + ")]"));
        // Every acknowledgement is 7 bytes long, so 14 bytes are the answers to the connect and to
        // the execute.
        EXPECT_EQ(client.Receive(14), Acks(2)) << spelling;
    }
    // Case is ignored for the service name only; the text inside the command arrives exactly as it
    // was spelled.
    EXPECT_EQ(texts, (std::vector<std::string>{"velmora", "VELMORA", "VelMora"}));

    service->Shutdown();
    EXPECT_FALSE(service->IsRegistered());
    EXPECT_FALSE(Exists(Folder() + "/VELMORA"));
    EXPECT_FALSE(CCommandService::ProbeDuplicate("VELMORA"));
}

TEST_F(ServiceFixture, AnEmptyNameRegistersNothing)
{
    auto service = MakeService();
    EXPECT_FALSE(service->Register(""));
    EXPECT_FALSE(service->IsRegistered());
    // The folder does not exist until some service registers, so its absence shows that an empty
    // name is rejected before anything is created on disk.
    EXPECT_FALSE(Exists(Folder()));
    EXPECT_FALSE(CCommandService::ProbeDuplicate(""));
}

TEST_F(ServiceFixture, ANameLongerThan255BytesIsRefused)
{
    auto service = MakeService();
    // The limits are tested on both sides, 256 refused and 255 accepted, and on one object, so a
    // refused name must leave the service able to register another. A path in a Unix socket
    // address holds about a hundred bytes, too few for a name of 255.
    EXPECT_FALSE(service->Register(std::string(256, 'A')));
    EXPECT_TRUE(service->Register(std::string(255, 'A'))); // served under its hashed file name
    // Registered with 'A' and probed with 'a': the hashed file name must not depend on the
    // spelling's case.
    EXPECT_TRUE(CCommandService::ProbeDuplicate(std::string(255, 'a')));
}

TEST_F(ServiceFixture, ASecondServiceOfTheSameNameIsADuplicate)
{
    auto first = MakeService();
    ASSERT_TRUE(first->Register("Velmora"));

    EXPECT_TRUE(CCommandService::ProbeDuplicate("VELMORA"));
    EXPECT_TRUE(CCommandService::ProbeDuplicate("velmora"));
    EXPECT_FALSE(CCommandService::ProbeDuplicate("Other"));
    // The probe's farewell closed its connection on the server's side too.
    EXPECT_TRUE(SpinUntil([&] { return first->GetConnectionCount() == 0; }));

    // Even without the probe, a second copy cannot take a name that is served.
    auto second = MakeService();
    EXPECT_FALSE(second->Register("VELMORA"));
    EXPECT_TRUE(first->IsRegistered());
    EXPECT_TRUE(CCommandService::ProbeDuplicate("VELMORA"));

    // Two names, two services.
    auto other = MakeService();
    EXPECT_TRUE(other->Register("Other"));

    // The name is free again as soon as its holder shuts down, and the service that was refused it
    // above can take it without being rebuilt.
    first->Shutdown();
    EXPECT_FALSE(CCommandService::ProbeDuplicate("VELMORA"));
    EXPECT_TRUE(second->Register("VELMORA"));
}

TEST_F(ServiceFixture, AStaleSocketIsNoDuplicateAndIsReplaced)
{
    // No service has registered yet, so the folder that normally comes with registration has to be
    // made by hand.
    ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
    const std::string path = Folder() + "/VELMORA";
    LeaveStaleSocket(path);
    ASSERT_TRUE(IsSocket(path));

    // The file exists but nobody listens behind it. A probe that only looked for the file would
    // report a duplicate here.
    EXPECT_FALSE(CCommandService::ProbeDuplicate("Velmora"));
    auto service = MakeService();
    // Binding to a path that already exists fails, so Register has to get rid of the dead file
    // first. The exchange below then proves that the socket at the path is a live one.
    ASSERT_TRUE(service->Register("Velmora"));

    RawClient client;
    ASSERT_TRUE(client.Connect(path));
    ASSERT_TRUE(client.SendConnect());
    EXPECT_EQ(client.Receive(7), Ack(cmdwire::ACK_POSITIVE));
}

TEST_F(ServiceFixture, TheProbeFindsNoServerThatRefusesTheConnect)
{
    // A server at the name's socket that answers with a negative acknowledgement is no duplicate.
    ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
    QLocalServer fake;
    ASSERT_TRUE(fake.listen(QString::fromStdString(Folder() + "/VELMORA")));
    // The server stays the owner of the sockets it hands out; this list only records that they
    // came.
    std::vector<QLocalSocket*> peers;
    QObject::connect(&fake, &QLocalServer::newConnection, [&] {
        QLocalSocket* peer = fake.nextPendingConnection();
        peers.push_back(peer);
        // The pointer is captured by value because the variable ends with the outer handler, while
        // this one runs later, when the probe's bytes arrive.
        QObject::connect(peer, &QLocalSocket::readyRead, [peer] {
            peer->readAll();
            const std::string nack = cmdwire::EncodeAck(cmdwire::ACK_NEGATIVE);
            peer->write(nack.data(), static_cast<qint64>(nack.size()));
        });
    });
    // The fake server lives on this thread, so its handlers can run only if the probe lets events
    // be processed while it waits for the answer.
    EXPECT_FALSE(CCommandService::ProbeDuplicate("VELMORA"));
    // Shows that the probe did reach the server, so the false above comes from the refusal and not
    // from a connection that was never made.
    EXPECT_EQ(peers.size(), 1u);
}

TEST_F(ServiceFixture, ExecutesDeliverTheirTextUpToTheFirstNul)
{
    auto service = MakeService();
    ASSERT_TRUE(service->Register("Velmora"));
    RawClient client;
    ASSERT_TRUE(client.Connect(service->GetSocketPath()));
    ASSERT_TRUE(client.SendConnect());
    // The s suffix keeps the embedded NULs; a plain literal would end at the first one. The
    // longest command adds 8 bytes of "[Data(" and ")]" to its text, so its payload is exactly
    // MAX_EXECUTE_PAYLOAD and must still be accepted.
    const std::vector<std::string> commands = {
        "[Data(ab)]\0garbage"s,
        "[Data(a\0b)]"s, // cut to "[Data(a": ignored
        "[Data(\x83\x65\x83\x58\x83\x67)]"s,
        "[Show(x)]"s,
        "[Data(" + std::string(cmdwire::MAX_EXECUTE_PAYLOAD - 8, 'x') + ")]",
        ""s,
    };
    for (const std::string& command : commands)
        ASSERT_TRUE(client.SendExecute(command));
    // One answer for the connect and six for the commands. Those that deliver no text, such as
    // "[Show(x)]" and the empty one, are acknowledged all the same.
    EXPECT_EQ(client.Receive(7 * 7), Acks(7));
    EXPECT_EQ(texts, (std::vector<std::string>{"ab", "\x83\x65\x83\x58\x83\x67",
                                               std::string(cmdwire::MAX_EXECUTE_PAYLOAD - 8, 'x')}));
    EXPECT_FALSE(client.IsClosed());
}

TEST_F(ServiceFixture, FramesMayArriveInPieces)
{
    auto service = MakeService();
    ASSERT_TRUE(service->Register("Velmora"));
    RawClient client;
    ASSERT_TRUE(client.Connect(service->GetSocketPath()));
    const std::string bytes =
        cmdwire::EncodeConnect("VELMORA", "Command") + cmdwire::EncodeFrame(cmdwire::MSG_EXECUTE, "[Data(slow)]");
    // One byte per send, with events processed after each, lets the service wake up on every
    // incomplete state, including a header cut in the middle. It has to keep what it has until the
    // frame is whole.
    for (const char byte : bytes) {
        ASSERT_TRUE(client.Send(std::string(1, byte)));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(client.Receive(14), Acks(2));
    EXPECT_EQ(texts, std::vector<std::string>{"slow"});
}

TEST_F(ServiceFixture, ASenderThatDoesNotReadItsAcknowledgementsLosesNothing)
{
    auto service = MakeService();
    ASSERT_TRUE(service->Register("Velmora"));
    RawClient client;
    ASSERT_TRUE(client.Connect(service->GetSocketPath()));
    ASSERT_TRUE(client.SendConnect());
    constexpr std::size_t count = 20000;
    std::string burst;
    // The whole burst is built first and sent before any answer is read. With a header of 5 bytes,
    // 8 bytes around each number and 88890 digits in all, it comes to 348890 bytes.
    for (std::size_t i = 0; i < count; ++i)
        burst += cmdwire::EncodeFrame(cmdwire::MSG_EXECUTE, "[Data(" + std::to_string(i) + ")]");
    ASSERT_TRUE(client.Send(burst));
    // 20001 answers of 7 bytes make 140007 bytes. The service must hold back what the client is
    // not yet reading, without dropping answers or commands. The length is checked first, so a
    // shortfall shows up as two numbers.
    EXPECT_EQ(client.Receive(7 * (count + 1)).size(), 7 * (count + 1));
    EXPECT_EQ(client.Received(), Acks(count + 1));
    ASSERT_EQ(texts.size(), count);
    EXPECT_EQ(texts.front(), "0");
    EXPECT_EQ(texts.back(), std::to_string(count - 1));
}

namespace {

struct WireCase {
    // Printed with each failed check, since all the cases share one loop.
    const char* what;
    std::string bytes;    // sent after connecting the socket
    std::string answer;   // everything the server says before it closes
};

} // namespace

TEST_F(ServiceFixture, AnyProtocolErrorEndsTheConnection)
{
    const std::string connect = cmdwire::EncodeConnect("VELMORA", "Command");
    const std::string positive = Ack(cmdwire::ACK_POSITIVE);
    const std::string negative = Ack(cmdwire::ACK_NEGATIVE);
    // The answer covers only the frames before the error: the faulty frame itself gets no reply,
    // so a repeated connect yields one positive acknowledgement and not two. A refused connect is
    // different, as it is answered negatively before the close. The three cases about excessive
    // lengths send a bare 5-byte header, so the service must decide on the declared length without
    // waiting for the payload. The last case is no error: an orderly disconnect also closes
    // without an answer of its own.
    const std::vector<WireCase> cases = {
        {"unknown type", "\x07\0\0\0\0"s, ""},
        {"an acknowledgement from the client", cmdwire::EncodeAck(cmdwire::ACK_POSITIVE), ""},
        {"execute before connect", cmdwire::EncodeFrame(cmdwire::MSG_EXECUTE, "[Data(x)]"), ""},
        {"disconnect before connect", cmdwire::EncodeFrame(cmdwire::MSG_DISCONNECT, ""), ""},
        {"connect longer than its limit", "\x01\0\0\x02\x00"s, ""},
        {"largest length there is", "\x02\xFF\xFF\xFF\xFF"s, ""},
        {"connect without separator", cmdwire::EncodeFrame(cmdwire::MSG_CONNECT, "VELMORA"), ""},
        {"connect with empty topic", cmdwire::EncodeFrame(cmdwire::MSG_CONNECT, "VELMORA\0"s), ""},
        {"connect with empty service", cmdwire::EncodeFrame(cmdwire::MSG_CONNECT, "\0Command"s), ""},
        {"execute longer than its limit", connect + "\x02\0\x01\0\x01"s, positive},
        {"second connect", connect + connect, positive},
        {"disconnect with payload", connect + cmdwire::EncodeFrame(cmdwire::MSG_DISCONNECT, "x"), positive},
        {"topic in another case", cmdwire::EncodeConnect("VELMORA", "command"), negative},
        {"another service", cmdwire::EncodeConnect("OTHER", "Command"), negative},
        {"execute after a refused connect", cmdwire::EncodeConnect("OTHER", "Command") +
                                                cmdwire::EncodeFrame(cmdwire::MSG_EXECUTE, "[Data(x)]"),
         negative},
        {"disconnect", connect + cmdwire::EncodeFrame(cmdwire::MSG_DISCONNECT, ""), positive},
    };
    auto service = MakeService();
    ASSERT_TRUE(service->Register("Velmora"));
    // Each case gets a new connection to the same service, so an error on one connection must not
    // harm those that follow.
    for (const WireCase& c : cases) {
        RawClient client;
        ASSERT_TRUE(client.Connect(service->GetSocketPath())) << c.what;
        ASSERT_TRUE(client.Send(c.bytes)) << c.what;
        EXPECT_TRUE(client.WaitClosed()) << c.what;
        EXPECT_EQ(client.Received(), c.answer) << c.what;
    }
    // Several cases carry a well-formed "[Data(x)]"; none of them may reach the callback, because
    // no accepted connect came before it.
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(SpinUntil([&] { return service->GetConnectionCount() == 0; }));
}

// A full service says so: a connection beyond the limit gets BUSY and is closed, and
// velmora-send reports it with its own exit status. A place that frees up can be taken again.
TEST_F(ServiceFixture, AFullServiceAnswersBusy)
{
    auto service = MakeService();
    service->SetIdleLimit(WAIT_LIMIT_MS); // the places are held for the whole test
    ASSERT_TRUE(service->Register("Velmora"));
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < cmdwire::MAX_CONNECTIONS; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(clients.back()->Connect(service->GetSocketPath()));
        ASSERT_TRUE(clients.back()->SendConnect());
        // Waiting for each answer makes sure the place is really taken before the next client
        // comes; the extra client below must find them all occupied.
        ASSERT_EQ(clients.back()->Receive(7), Ack(cmdwire::ACK_POSITIVE)) << i;
    }
    EXPECT_EQ(service->GetConnectionCount(), cmdwire::MAX_CONNECTIONS);
    RawClient extra;
    ASSERT_TRUE(extra.Connect(service->GetSocketPath()));
    // The extra client sends nothing: BUSY comes for the connection itself and not in reply to a
    // connect frame.
    EXPECT_TRUE(extra.WaitClosed());
    EXPECT_EQ(extra.Received(), cmdwire::EncodeFrame(cmdwire::MSG_BUSY, {}));

    const SendResult busy = RunSend({"x"});
    EXPECT_EQ(busy.exitCode, 3) << busy.err;
    EXPECT_NE(busy.err.find("VELMORA is busy"), std::string::npos) << busy.err;
    EXPECT_EQ(std::count(busy.err.begin(), busy.err.end(), '\n'), 1) << busy.err;
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(CCommandService::ProbeDuplicate("Velmora")) << "a busy server is still a server of the name";

    clients.front()->Close();
    // The freed place counts only once the service has seen the close. Without this wait the next
    // sender could still be told that the service is busy.
    EXPECT_TRUE(SpinUntil([&] { return service->GetConnectionCount() == cmdwire::MAX_CONNECTIONS - 1; }));
    const SendResult late = RunSend({"y"});
    EXPECT_EQ(late.exitCode, 0) << late.err;
    // Only "y" is here, so the "x" sent to the full service was not kept and delivered later.
    EXPECT_EQ(texts, std::vector<std::string>{"y"});
}

// Connections that send nothing are closed after the idle limit, so idle peers cannot shut the
// service out; one that keeps sending stays.
TEST_F(ServiceFixture, IdleConnectionsAreClosed)
{
    auto service = MakeService();
    service->SetIdleLimit(2000);
    ASSERT_TRUE(service->Register("Velmora"));
    std::vector<std::unique_ptr<RawClient>> idle;
    // One place is left for the client that keeps sending, which makes the service exactly full.
    for (int i = 0; i < cmdwire::MAX_CONNECTIONS - 1; ++i) {
        idle.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(idle.back()->Connect(service->GetSocketPath()));
        if (i % 2) { // half of them connected properly first
            ASSERT_TRUE(idle.back()->SendConnect());
        }
    }
    RawClient busy;
    ASSERT_TRUE(busy.Connect(service->GetSocketPath()));
    ASSERT_TRUE(busy.SendConnect());
    // Meanwhile the busy one sends a command every 100 ms, each once the one before is answered.
    std::size_t answers = 1;
    QElapsedTimer sinceSend;
    sinceSend.start();
    // The count of answers starts at 1 for the connect, so the first command waits for 7 bytes,
    // the second for 14, and so on. It has to be called from inside the waiting loop, or the busy
    // client would itself fall silent and be closed.
    const auto keepSending = [&] {
        if (busy.Receive(0).size() >= answers * 7 && sinceSend.elapsed() >= 100) {
            busy.SendExecute("[Data(tick)]");
            ++answers;
            sinceSend.restart();
        }
    };
    for (auto& client : idle) {
        EXPECT_TRUE(SpinUntil([&] {
            keepSending();
            return client->IsClosed();
        }));
    }
    EXPECT_FALSE(busy.IsClosed());
    // A command every 100 ms over a limit of 2000 ms leaves room for about twenty, so asking for
    // more than five tolerates a slow machine.
    EXPECT_GT(texts.size(), 5u);
    // A sender gets in only if the idle connections have given back their places; otherwise it
    // would exit with the busy status 3.
    const SendResult run = RunSend({"x"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST_F(ServiceFixture, TheCallbackMayShutTheServiceDown)
{
    CCommandService service;
    // The callback calls Shutdown while the service is still delivering the command, so the
    // service must survive losing its connection in the middle of its own work. The second
    // command, sent right behind the first, must then be discarded.
    service.SetTextCallback([&](const std::string& text) {
        texts.push_back(text);
        service.Shutdown();
    });
    ASSERT_TRUE(service.Register("Velmora"));
    RawClient client;
    ASSERT_TRUE(client.Connect(service.GetSocketPath()));
    ASSERT_TRUE(client.SendConnect());
    ASSERT_TRUE(client.SendExecute("[Data(last)]") && client.SendExecute("[Data(never)]"));
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(texts, std::vector<std::string>{"last"});
    EXPECT_FALSE(service.IsRegistered());
    EXPECT_FALSE(Exists(Folder() + "/VELMORA"));
    EXPECT_TRUE(service.Register("Velmora")); // and serve again afterwards
}

TEST_F(ServiceFixture, APeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    auto service = MakeService();
    ASSERT_TRUE(service->Register("Velmora"));
    const std::string path = service->GetSocketPath();
    // Open the way so that only the credential check stands between the user and the service.
    ASSERT_EQ(chmod(m_strDir.c_str(), 0711), 0);
    ASSERT_EQ(chmod(Folder().c_str(), 0711), 0);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);

    // Built before the fork, because allocating memory in the child is not among the calls allowed
    // there.
    const std::string frames = cmdwire::EncodeConnect("VELMORA", "Command") +
                               cmdwire::EncodeFrame(cmdwire::MSG_EXECUTE, "[Data(intruder)]");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The group is changed before the user: without root's user id the process could no longer
    // change its group. The exit status tells the parent what happened: 10 no change of user, 11
    // no connection, 12 no close in time, 13 an answer was received. _exit skips the cleanup
    // handlers that the child inherited from the test program.
    if (child == 0) {
        // Child: only calls that are safe after fork. Exit 0 when closed without any answer.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            _exit(11);
        // MSG_NOSIGNAL turns a write to a closed connection into an error; the default signal
        // would kill the child and the parent would see no exit status.
        if (send(fd, frames.data(), frames.size(), MSG_NOSIGNAL) < 0)
            _exit(0); // already closed
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, WAIT_LIMIT_MS) <= 0)
            _exit(12);
        char byte = 0;
        // Zero is an orderly close and a negative result a reset connection; both mean that the
        // service said nothing.
        _exit(recv(fd, &byte, 1, 0) <= 0 ? 0 : 13);
    }
    int status = -1;
    bool ended = false;
    // The service needs this thread to handle the child's connection, so a blocking wait would
    // hold up both until the child gave up with 12. Once the child is collected, "ended" prevents
    // a second waitpid, which would fail.
    EXPECT_TRUE(SpinUntil([&] { return ended || (ended = waitpid(child, &status, WNOHANG) == child); }));
    // If the child never ended, status is still -1, whose low seven bits are not zero, so this
    // check fails too.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(service->GetConnectionCount(), 0);
}
