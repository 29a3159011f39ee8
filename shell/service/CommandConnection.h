// One accepted connection of the command service: reads its frames (CommandWire.h), answers them
// and hands each execute command to the service. It knows nothing of the document or the frame.
// It is a child of the listening server and deletes itself once the connection has ended.
#pragma once

#include "CommandWire.h"

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <string>

class QLocalSocket;

class CCommandConnection : public QObject {
public:
    // Receives the payload of every execute, as sent.
    using ExecuteHandler = std::function<void(const std::string& command)>;

    enum class State {
        AwaitConnect, // only CONNECT may come
        Connected,    // EXECUTE and DISCONNECT may come
        Closed,       // nothing more is read; the object goes at the next turn of the event loop
    };

    // Takes over socket (made a child of this). serviceName: the name it serves, upper case.
    CCommandConnection(QLocalSocket* socket, std::string serviceName, ExecuteHandler onExecute, QObject* parent);
    ~CCommandConnection() override;
    CCommandConnection(const CCommandConnection&) = delete;
    CCommandConnection& operator=(const CCommandConnection&) = delete;

    State GetState() const { return m_state; }
    // Ends the connection when nothing arrives from the peer for ms milliseconds; counted anew
    // with every arrival.
    void SetIdleLimit(int ms);
    // Ends the connection at once: replies already given go out as far as the socket takes them
    // without waiting; the object goes at the next turn of the event loop.
    void Abort();

private:
    void OnReadyRead();
    bool ReadFrame();
    void HandleFrame();
    void Reply(unsigned short status);
    void CloseAfterReplies();

    QLocalSocket* m_pSocket;
    QTimer m_idle;
    std::string m_strServiceName;
    ExecuteHandler m_onExecute;
    State m_state = State::AwaitConnect;
    // The frame being read: header first, then exactly its announced payload.
    unsigned char m_header[cmdwire::HEADER_SIZE] = {};
    std::size_t m_nHeaderRead = 0;
    unsigned char m_nType = 0;
    std::size_t m_nLength = 0;
    std::string m_strPayload;
    bool m_bReading = false;
};
