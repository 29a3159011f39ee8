// A test host for the chat plugin: an owner and a receiver window that record what the plugin
// sends them, a room whose participants are strings in memory, telnet-style clients on loopback
// against a serving instance, and a hand for the modal port dialog.
#pragma once

#include "Room.h"
#include "ServerInstance.h"

#include <QDialog>
#include <QString>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The application every test runs in (widgets, offscreen), with the port dialog installed.
void EnsureApp();

// UTF-8 test text as the code page 932 bytes that travel.
std::string Cp(const char* utf8);

// The texts a client sees when a peer joins or leaves and when it is admitted as number n.
std::string JoinNotice();
std::string LeaveNotice();
std::string Welcome(int number);

class CRecordingWindow : public CMessageWindow {
public:
    std::vector<std::string> texts;  // every WM_SETTEXT, in order
    std::vector<UINT> messages;      // every message number, in order

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Runs the event loop until done() holds; false after timeoutMs.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Lets queued events run for a short while (to show that something does not happen).
void PumpFor(int ms);

class CTestClient {
public:
    // receiveBuffer, when not 0, shrinks the client's socket receive buffer before it connects,
    // so that a client that does not read fills up after a few kilobytes.
    explicit CTestClient(std::uint16_t port, int receiveBuffer = 0);
    ~CTestClient();
    CTestClient(const CTestClient&) = delete;
    CTestClient& operator=(const CTestClient&) = delete;

    void Send(const std::string& bytes);
    // One byte of TCP urgent data (out of band), as telnet's "send synch" sends its mark.
    void SendUrgent(char byte);
    // Sends what the socket takes now, without waiting; the number of bytes taken.
    std::size_t TrySend(const char* bytes, std::size_t size);
    // Takes what has arrived, without waiting.
    void Poll();
    // Pumps the server until the received bytes contain text (or the peer closed, for WaitClosed).
    bool WaitFor(const std::string& text, int timeoutMs = 5000);
    bool WaitClosed(int timeoutMs = 5000);
    // Ends the connection: gracefully, or with a reset.
    void Close();
    void Reset();

    std::string received;
    bool closed = false;

private:
    int m_socket = -1;
};

// Runs act on the next port dialog from inside its modal loop; act must end the dialog.
void HandlePortDialog(std::function<void(QDialog*)> act);
// Which button of the port dialog is clicked.
enum class DialogButton { Start, Cancel };
// Answers the next port dialog from inside its modal loop: inspect (if given) sees the dialog,
// then typed replaces the number and the button is clicked.
void AnswerPortDialog(const QString& typed, DialogButton button, std::function<void(QDialog*)> inspect = {});
// Opens the plugin for owner with the port typed into the dialog.
BOOL OpenWithPort(QObject* owner, const QString& typed);
// The port the instance of owner actually listens on.
std::uint16_t ListeningPort(QObject* owner);
ServerInstance* InstanceOf(QObject* owner);
// Bytes of the client's text that wait for their CR.
int PendingLength(const ServerInstance* instance, int index);

// Participants in memory: every byte the room sends to participant N is appended to output[N].
class CMemoryEdge final : public CRoomEdge {
public:
    void Send(int index, const std::string& bytes) override { output[index] += bytes; }
    void RequestLeave(int index) override { leaveRequests.push_back(index); }
    std::string PeerAddress(int) override { return "127.0.0.1"; }

    std::string output[MAX_CLIENTS];
    std::vector<int> leaveRequests; // indexes, in the order they asked
};

// An open room on plain data: participants join, type and read without sockets or event loop.
class CRoomTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Seats one more participant at the lowest free seat, as the server admits a client; its number.
    int Join();
    // Participant number types the bytes, then ends them with CR LF; the room takes them at once.
    void Type(int number, const std::string& line);
    // What participant number has received since the last look.
    std::string Take(int number);
    // Empties everyone's received bytes.
    void Forget();
    Participant& Seat(int number) { return room.At(number - 1); }

    CMemoryEdge edge;
    CChatRoom room{edge};
    CRecordingWindow receiver;
};

// A serving instance on an ephemeral loopback port, with telnet-style clients.
class CServingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CRecordingWindow owner;
    CRecordingWindow receiver;
    ServerInstance* instance = nullptr;
    std::uint16_t port = 0;
    std::vector<std::unique_ptr<CTestClient>> clients;
};
