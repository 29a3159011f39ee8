/*
 * Turns service names into socket paths and builds and splits the byte frames that service and
 * client exchange. A path comes from folding the name's case, escaping or hashing it into a file
 * name and putting that behind the folder from RuntimeFolder, so both sides reach one socket
 * whatever case they use. Frames are built by one encoder that the connect and acknowledge
 * encoders share. Nothing here keeps state or does socket input and output; callers pass in whole
 * payloads.
 */
#include "CommandWire.h"

#include "CodePage.h"
#include "Sha256.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace cmdwire {

// DISCONNECT and BUSY give 0 just as an unknown type does, so a caller must test the type itself
// to tell them apart.
std::size_t MaxPayload(unsigned char type)
{
    switch (type) {
    case MSG_CONNECT:
        return MAX_CONNECT_PAYLOAD;
    case MSG_EXECUTE:
        return MAX_EXECUTE_PAYLOAD;
    case MSG_ACK:
        return ACK_PAYLOAD;
    default:
        return 0;
    }
}

std::string FoldServiceName(std::string_view name)
{
    std::string folded(name);
    for (std::size_t pos = 0; pos < folded.size();) {
        // Steps by whole characters, because a trail byte can have the value of an ASCII letter
        // and changing it would make another character.
        const std::size_t len = cp932::CharLength(folded, pos);
        auto* c = reinterpret_cast<unsigned char*>(&folded[pos]);
        if (len == 1 && c[0] >= 'a' && c[0] <= 'z')
            c[0] = static_cast<unsigned char>(c[0] - ('a' - 'A'));
        else if (len == 2 && c[0] == 0x82 && c[1] >= 0x81 && c[1] <= 0x9A)
            c[1] = static_cast<unsigned char>(c[1] - 0x21);
        pos += len;
    }
    return folded;
}

std::string SocketFileName(std::string_view serviceName, std::size_t room)
{
    if (serviceName.empty() || serviceName.size() > MAX_NAME)
        return {};
    const std::string folded = FoldServiceName(serviceName);
    static const char hex[] = "0123456789ABCDEF";
    std::string name;
    // '%' and '#' are escaped too (%25, %23), so two different folded names never share an escaped
    // form and no escaped name looks like a hashed one. A slash becomes %2F and cannot leave the
    // folder.
    for (const char ch : folded) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            name += ch;
        } else {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 0x0F];
        }
    }
    if (name.size() <= room)
        return name;
    // Long names, mostly double-byte ones, would not fit the socket address.
    name = "#" + sha256::HexHash(folded);
    return name.size() <= room ? name : std::string();
}

std::size_t MaxSocketPath()
{
    return sizeof(sockaddr_un::sun_path) - 1;
}

namespace {

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

} // namespace

std::string SocketPath(std::string_view serviceName, FolderAccess access, std::string* error)
{
    // Bad names are turned down before RuntimeFolder runs, so they create no folder, and an empty
    // file name further down can only mean too little room.
    if (serviceName.empty() || serviceName.size() > MAX_NAME) {
        SetError(error, serviceName.empty() ? "empty service name" : "service name longer than 255 bytes");
        return {};
    }
    const std::string folder = RuntimeFolder(access, error);
    if (folder.empty())
        return {};
    const std::size_t used = folder.size() + 1;
    // The comparison comes first because the subtraction is unsigned and would wrap for a long
    // folder. With a limit of 107, "/run/user/1000/velmora" uses 22 + 1 bytes and leaves 84 for
    // the file name.
    const std::string file = used < MaxSocketPath() ? SocketFileName(serviceName, MaxSocketPath() - used) : "";
    if (file.empty()) {
        SetError(error, "runtime folder path too long for a socket: " + folder);
        return {};
    }
    return folder + "/" + file;
}

std::string EncodeFrame(unsigned char type, std::string_view payload)
{
    // The length goes out high byte first, so 15 is sent as 00 00 00 0F. The type's payload limit
    // is not checked here.
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string frame;
    frame.reserve(HEADER_SIZE + payload.size());
    frame += static_cast<char>(type);
    frame += static_cast<char>((n >> 24) & 0xFF);
    frame += static_cast<char>((n >> 16) & 0xFF);
    frame += static_cast<char>((n >> 8) & 0xFF);
    frame += static_cast<char>(n & 0xFF);
    frame.append(payload);
    return frame;
}

std::string EncodeConnect(std::string_view service, std::string_view topic)
{
    std::string payload(service);
    payload += '\0';
    payload.append(topic);
    return EncodeFrame(MSG_CONNECT, payload);
}

std::string EncodeAck(std::uint16_t status)
{
    const char payload[2] = {static_cast<char>(status >> 8), static_cast<char>(status & 0xFF)};
    // The length is given explicitly since status bytes may be zero; 0x8000 is sent as 80 00.
    return EncodeFrame(MSG_ACK, std::string_view(payload, 2));
}

bool DecodeConnect(std::string_view payload, std::string& service, std::string& topic)
{
    const std::size_t nul = payload.find('\0');
    if (nul == std::string_view::npos)
        return false;
    const std::string_view s = payload.substr(0, nul);
    const std::string_view t = payload.substr(nul + 1);
    // The split is at the first zero byte, so a second one would land in the topic and is refused
    // here. The outputs are written only after every check has passed.
    if (s.empty() || t.empty() || s.size() > MAX_NAME || t.size() > MAX_NAME || t.find('\0') != std::string_view::npos)
        return false;
    service.assign(s);
    topic.assign(t);
    return true;
}

std::uint32_t ReadU32(const unsigned char* p)
{
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would
    // shift into the sign bit. p must point to at least four bytes.
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

bool PeerIsUser(int fd, uid_t uid)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    // Linux reports the credentials the peer had when the connection was made. A descriptor that
    // is no socket fails the call and counts as a foreign user.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == uid;
}

} // namespace cmdwire
