// The command service's wire and its place in the file system, shared by the service and its
// client velmora-send. Plain C++ and POSIX: the client links nothing of the program but this and
// the platform's code page. PROTOCOL.md says the same for clients in other languages.
//
// Wire: a stream socket (AF_UNIX). Every message in both directions is one frame:
//
//   frame      = type:u8 length:u32be payload[length]
//
//   client -> server
//     CONNECT    0x01  payload = service 0x00 topic      service and topic 1..255 bytes, no 0x00
//     EXECUTE    0x02  payload = command                 0..65536 arbitrary bytes
//     DISCONNECT 0x03  payload = (empty)
//   server -> client
//     ACK        0x81  payload = status:u16be             0x8000 positive, 0x0000 negative
//     BUSY       0x82  payload = (empty)                  sent instead of anything else, then closed
//
//   conversation = CONNECT ACK { EXECUTE ACK } [ DISCONNECT ]  |  BUSY
//
// A service that serves as many connections as it can answers a new one with BUSY at once and
// closes it, whatever the client has sent. A connection on which nothing arrives for
// IDLE_LIMIT_MS is closed; a client that may pause longer between commands connects anew.
//
// The server accepts a CONNECT for its own name in any letter case and the topic "Command"
// exactly (positive ACK), refuses any other (negative ACK, then it closes). Every EXECUTE is
// answered with a positive ACK whether or not its command was understood. DISCONNECT, or the
// client closing, ends the conversation; the server answers DISCONNECT by closing. Anything else
// (unknown type, a length over its type's limit, a message out of turn, a malformed CONNECT) is a
// protocol error and the server closes the connection without answering it.
//
// Names and commands are code page 932 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "RuntimeFolder.h"

namespace cmdwire {

constexpr unsigned char MSG_CONNECT = 0x01;
constexpr unsigned char MSG_EXECUTE = 0x02;
constexpr unsigned char MSG_DISCONNECT = 0x03;
constexpr unsigned char MSG_ACK = 0x81;
constexpr unsigned char MSG_BUSY = 0x82;

constexpr std::size_t HEADER_SIZE = 5;
constexpr std::size_t MAX_NAME = 255;
constexpr std::size_t MAX_CONNECT_PAYLOAD = 2 * MAX_NAME + 1;
constexpr std::size_t MAX_EXECUTE_PAYLOAD = 65536;
constexpr std::size_t ACK_PAYLOAD = 2;

constexpr std::uint16_t ACK_POSITIVE = 0x8000;
constexpr std::uint16_t ACK_NEGATIVE = 0x0000;

// Most connections a service serves at once; each holds at most one frame.
constexpr int MAX_CONNECTIONS = 32;
// A connection on which nothing arrives for this long is closed.
constexpr int IDLE_LIMIT_MS = 5000;

constexpr const char* TOPIC = "Command";
constexpr const char* DEFAULT_SERVICE_NAME = "Velmora";

// The largest payload a message type may carry; 0 for a type that does not exist or carries none.
std::size_t MaxPayload(unsigned char type);

// Upper case as code page 932 folds it: ASCII letters and the full-width Latin letters; the trail
// byte of a double-byte character is never touched.
std::string FoldServiceName(std::string_view name);

// The socket's file name for a service name, compared without regard to case: the folded name
// with every byte outside A-Z, 0-9, '_' and '-' written as %XX (upper-case hex). When that is
// longer than room, '#' and the SHA-256 of the folded name in 64 lower-case hex digits. Empty when
// the name is empty or longer than MAX_NAME, or when not even the hash fits.
std::string SocketFileName(std::string_view serviceName, std::size_t room);

// The full socket path of a service in this process's runtime folder; empty (error set) when
// the name cannot be served or there is no usable folder.
std::string SocketPath(std::string_view serviceName, FolderAccess access, std::string* error = nullptr);

// Longest socket path the address structure holds.
std::size_t MaxSocketPath();

std::string EncodeFrame(unsigned char type, std::string_view payload);
std::string EncodeConnect(std::string_view service, std::string_view topic);
std::string EncodeAck(std::uint16_t status);
// Splits a CONNECT payload; false when it is malformed.
bool DecodeConnect(std::string_view payload, std::string& service, std::string& topic);
std::uint32_t ReadU32(const unsigned char* p);

// True when the process at the other end of the connected socket fd runs as uid.
bool PeerIsUser(int fd, uid_t uid);

} // namespace cmdwire
