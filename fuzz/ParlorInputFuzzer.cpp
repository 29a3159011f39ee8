// Parlor's input path with in-memory clients (socket pairs served through the plugin's own event
// path): any bytes in chunks of any size from several clients, any command, clients leaving and
// joining. The client count always matches the slots in use; no slot holds more than its limits;
// a closed client's slot is freed; a client that keeps to the limits (replies read, no text of
// 60000 bytes without a CR) and does not say goodbye is never dropped; names stay within 20 bytes and whole characters.
#include "FuzzCheck.h"
#include "FuzzQtApp.h"

#include "CodePage.h"
#include "ServerInstance.h"
#include "SocketEvents.h"
#include "WindowMessage.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class CReceiver : public CMessageWindow {
public:
    std::size_t texts = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SETTEXT) {
            const char* text = reinterpret_cast<const char*>(lParam);
            FUZZ_CHECK(text != nullptr);
            ++texts;
            return TRUE;
        }
        return CMessageWindow::WindowProc(message, wParam, lParam);
    }
};

struct CPeer {
    int fd = -1;          // our end; -1 when we closed it
    int server = -1;      // the plugin's end; -1 once it let the client go
    std::size_t run = 0;  // bytes sent since the last CR
    bool overLimit = false;
    bool mayLeave = false; // sent something that could be "/BYE" or "/QUIT"
    char last = 0;         // last byte sent other than LF, which the plugin drops
};

void Pump(std::vector<CPeer>& peers)
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        for (CPeer& p : peers) {
            char buffer[8192];
            if (p.fd >= 0)
                while (recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                }
        }
    }
}

int SlotOf(const ServerInstance* instance, int server)
{
    for (int i = 0; i < MAX_CLIENTS; ++i)
        if (instance->clients[i].clientSocket == server)
            return i;
    return -1;
}

void CheckInstance(const ServerInstance* instance)
{
    int used = 0;
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        const Connection& connection = instance->clients[i];
        const Participant& seat = instance->room.At(i);
        FUZZ_CHECK(seat.present == (connection.clientSocket != INVALID_SOCKET));
        if (connection.clientSocket == INVALID_SOCKET)
            continue;
        ++used;
        FUZZ_CHECK(seat.pending.size() <= static_cast<std::size_t>(MAX_PENDING_TEXT + RECV_BUFFER_SIZE));
        FUZZ_CHECK(connection.output.size() <= static_cast<std::size_t>(MAX_QUEUED_OUTPUT));
        const std::size_t nameLength = seat.name.size();
        FUZZ_CHECK(nameLength <= NAME_MAX_BYTES);
        // Cut at 20 bytes, never inside a character: the last character is whole.
        const std::string_view name(seat.name);
        std::size_t at = 0;
        std::size_t last = 0;
        while (at < nameLength) {
            last = cp932::CharLength(name, at);
            at += last;
        }
        FUZZ_CHECK(nameLength == 0 || last == 2 || !cp932::IsLeadByte(name[nameLength - 1]));
    }
    FUZZ_CHECK(instance->room.Count() == used);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    EnsureQtApplication();

    CMessageWindow owner;
    CReceiver receiver;
    HWND hwnd = CreateInstanceWindow(&owner);
    FUZZ_CHECK(hwnd != nullptr);
    ServerInstance* instance = GetInstanceBlock(hwnd);
    instance->hwndOwner = &owner;
    instance->room.hwndReceiver = &receiver;
    instance->socketMessage = WM_CHAT_SOCKET;
    instance->listenSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); // serving; never accepts
    instance->room.Open();

    CFuzzInput input(data, size);
    std::vector<CPeer> peers(1 + input.Number(3));
    const auto join = [&](CPeer& p) {
        int fds[2];
        FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        const int index = instance->room.FreeSeat();
        FUZZ_CHECK(index >= 0 && SlotOf(instance, INVALID_SOCKET) == index);
        ResetClient(instance, index);
        instance->clients[index].clientSocket = fds[0];
        FUZZ_CHECK(AsyncSelect(fds[0], hwnd, instance->socketMessage));
        instance->room.Join(index, "127.0.0.1", textenc::Encoding::CodePage932);
        p = CPeer{fds[1], fds[0], 0, false};
    };
    for (CPeer& p : peers)
        join(p);

    while (!input.Empty()) {
        const std::uint8_t op = input.Byte();
        CPeer& p = peers[op % peers.size()];
        switch ((op >> 2) % 4) {
        case 0:
        case 1: {
            if (p.fd < 0)
                break;
            std::string chunk = input.Bytes(1 + input.Number(255));
            if (op & 0x80) // a long line: what a client that never ends its line sends
                chunk = std::string(4096 + 1024 * input.Number(15), chunk.empty() ? 'x' : chunk[0]);
            for (char c : chunk) {
                p.run = c == '\r' ? 0 : p.run + 1;
                p.overLimit = p.overLimit || p.run > 60000;
                if (c == '\n')
                    continue;
                const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                p.mayLeave = p.mayLeave || (p.last == '/' && (u == 'B' || u == 'Q' || c == '\0' || (c & 0x80)));
                p.last = c;
            }
            send(p.fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            break;
        }
        case 2:
            if (p.fd >= 0) {
                close(p.fd);
                p.fd = -1;
                if (p.server >= 0) {
                    QElapsedTimer timer;
                    timer.start();
                    while (SlotOf(instance, p.server) >= 0 && timer.elapsed() < 5000)
                        Pump(peers);
                    FUZZ_CHECK(SlotOf(instance, p.server) < 0); // a closed client leaves
                    p.server = -1;
                }
            }
            break;
        case 3:
            if (p.fd < 0 && instance->room.Count() < MAX_CLIENTS)
                join(p);
            break;
        }
        Pump(peers);
        CheckInstance(instance);
        for (CPeer& q : peers) {
            if (q.server < 0)
                continue; // the plugin let it go earlier
            const bool seated = SlotOf(instance, q.server) >= 0;
            if (q.fd >= 0 && !q.overLimit && !q.mayLeave)
                FUZZ_CHECK(seated); // kept to the limits: never dropped
            // The plugin closed its end, whose number the next client to join may be given.
            if (!seated)
                q.server = -1;
        }
    }

    DestroyInstanceWindow(hwnd);
    for (CPeer& p : peers)
        if (p.fd >= 0)
            close(p.fd);
    QCoreApplication::processEvents();
    return 0;
}
