// The server's side of one conversation (grammar in CommandWire.h), as a state machine:
//
//   AwaitConnect --CONNECT for this service and topic / ACK 0x8000--> Connected
//   AwaitConnect --CONNECT for another service or topic / ACK 0x0000--> Closed
//   Connected    --EXECUTE / hand the command over, ACK 0x8000--> Connected
//   Connected    --DISCONNECT--> Closed
//   any          --protocol error, peer gone, nothing for the idle limit--> Closed
//
// Nothing a peer sends can make it hold more than one frame: the header is read first, the length
// is checked against its type's limit before a byte of the payload is taken, and the socket's own
// buffer is capped. Replies are small, but a peer that sends without reading them would pile them
// up here, so reading pauses while too many replies wait to be written.
#include "CommandConnection.h"

#include "CodePage.h"

#include <QLocalSocket>

#include <algorithm>

namespace {

// Replies that may wait for a slow reader before reading pauses (about 580 acknowledgements).
constexpr qint64 MAX_PENDING_REPLIES = 4096;

} // namespace

CCommandConnection::CCommandConnection(QLocalSocket* socket, std::string serviceName, ExecuteHandler onExecute,
                                       QObject* parent)
    : QObject(parent), m_pSocket(socket), m_strServiceName(std::move(serviceName)), m_onExecute(std::move(onExecute))
{
    m_pSocket->setParent(this);
    m_pSocket->setReadBufferSize(static_cast<qint64>(cmdwire::HEADER_SIZE + cmdwire::MAX_EXECUTE_PAYLOAD));
    // A peer that holds a place without sending would keep others out of a limited number.
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { Abort(); });
    connect(m_pSocket, &QLocalSocket::readyRead, this, [this] {
        if (m_idle.interval() > 0)
            m_idle.start();
        OnReadyRead();
    });
    connect(m_pSocket, &QLocalSocket::bytesWritten, this, [this] { OnReadyRead(); });
    connect(m_pSocket, &QLocalSocket::disconnected, this, [this] {
        m_state = State::Closed;
        deleteLater();
    });
    // Bytes may have arrived before the signals were connected.
    OnReadyRead();
}

CCommandConnection::~CCommandConnection() = default;

void CCommandConnection::SetIdleLimit(int ms)
{
    m_idle.setInterval(ms);
    if (m_state != State::Closed)
        m_idle.start();
}

void CCommandConnection::OnReadyRead()
{
    if (m_bReading)
        return;
    m_bReading = true;
    while (m_state != State::Closed && m_pSocket->bytesToWrite() <= MAX_PENDING_REPLIES && ReadFrame())
        HandleFrame();
    m_bReading = false;
}

// Takes what the current frame still needs; true once the frame is whole.
bool CCommandConnection::ReadFrame()
{
    while (m_nHeaderRead < cmdwire::HEADER_SIZE) {
        const qint64 n = m_pSocket->read(reinterpret_cast<char*>(m_header) + m_nHeaderRead,
                                         static_cast<qint64>(cmdwire::HEADER_SIZE - m_nHeaderRead));
        if (n <= 0)
            return false;
        m_nHeaderRead += static_cast<std::size_t>(n);
        if (m_nHeaderRead < cmdwire::HEADER_SIZE)
            continue;
        m_nType = m_header[0];
        m_nLength = cmdwire::ReadU32(m_header + 1);
        const bool fromClient = m_nType == cmdwire::MSG_CONNECT || m_nType == cmdwire::MSG_EXECUTE ||
                                m_nType == cmdwire::MSG_DISCONNECT;
        if (!fromClient || m_nLength > cmdwire::MaxPayload(m_nType)) {
            Abort();
            return false;
        }
        m_strPayload.clear();
        m_strPayload.reserve(m_nLength);
    }
    while (m_strPayload.size() < m_nLength) {
        char buffer[4096];
        const std::size_t want = std::min(sizeof buffer, m_nLength - m_strPayload.size());
        const qint64 n = m_pSocket->read(buffer, static_cast<qint64>(want));
        if (n <= 0)
            return false;
        m_strPayload.append(buffer, static_cast<std::size_t>(n));
    }
    m_nHeaderRead = 0;
    return true;
}

void CCommandConnection::HandleFrame()
{
    switch (m_state) {
    case State::AwaitConnect: {
        std::string service;
        std::string topic;
        if (m_nType != cmdwire::MSG_CONNECT || !cmdwire::DecodeConnect(m_strPayload, service, topic)) {
            Abort();
            return;
        }
        if (cp932::EqualNoCase(service, m_strServiceName) && topic == cmdwire::TOPIC) {
            m_state = State::Connected;
            Reply(cmdwire::ACK_POSITIVE);
        } else {
            Reply(cmdwire::ACK_NEGATIVE);
            CloseAfterReplies();
        }
        return;
    }
    case State::Connected:
        if (m_nType == cmdwire::MSG_EXECUTE) {
            const std::string command = std::move(m_strPayload);
            m_strPayload.clear();
            if (m_onExecute)
                m_onExecute(command);
            // The handler may have ended the service; replying is still safe, as this object and
            // its socket only go at the next turn of the event loop.
            Reply(cmdwire::ACK_POSITIVE);
        } else if (m_nType == cmdwire::MSG_DISCONNECT && m_nLength == 0) {
            CloseAfterReplies();
        } else {
            Abort();
        }
        return;
    case State::Closed:
        return;
    }
}

void CCommandConnection::Reply(unsigned short status)
{
    if (m_pSocket->state() != QLocalSocket::ConnectedState)
        return;
    const std::string frame = cmdwire::EncodeAck(status);
    m_pSocket->write(frame.data(), static_cast<qint64>(frame.size()));
}

void CCommandConnection::Abort()
{
    m_state = State::Closed;
    m_idle.stop();
    // Replies already given still go out as far as the socket takes them now; nothing waits.
    m_pSocket->flush();
    m_pSocket->abort();
    deleteLater();
}

void CCommandConnection::CloseAfterReplies()
{
    m_state = State::Closed;
    m_idle.stop();
    // Writes what is pending, then closes; the disconnected signal deletes this.
    m_pSocket->disconnectFromServer();
    if (m_pSocket->state() == QLocalSocket::UnconnectedState)
        deleteLater();
}
