// A test host for the chat plugin: an owner and a receiver window that record what the plugin
// sends them, telnet-style clients on loopback, and a hand for the modal port dialog.
#pragma once

#include "ServerInstance.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The application every test runs in (widgets, offscreen).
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
// Answers the next port dialog from inside its modal loop: inspect (if given) sees the dialog,
// then typed replaces the number and the start or cancel button is clicked.
void AnswerPortDialog(const QString& typed, bool accept, std::function<void(QDialog*)> inspect = {});
// Opens the plugin for owner with the port typed into the dialog.
BOOL OpenWithPort(QObject* owner, const QString& typed);
// The port the instance of owner actually listens on.
std::uint16_t ListeningPort(QObject* owner);
ServerInstance* InstanceOf(QObject* owner);
