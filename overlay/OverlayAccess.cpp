/*
 * Makes the token that cues need and decides whether a request's token, Host and Origin are
 * acceptable. BearerToken takes the token out of the Authorization value for TokensEqual to
 * compare. OriginAllowed strips the scheme and leaves the rest to HostAllowed, so both headers
 * follow the same rules. Failures come back as an empty string or false.
 */
#include "OverlayAccess.h"

#include <QHostAddress>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sys/random.h>

std::string GenerateOverlayToken()
{
    unsigned char bytes[32];
    std::size_t got = 0;
    // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop
    // continues from what it already has.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::string();
        got += static_cast<std::size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

bool TokensEqual(std::string_view a, std::string_view b)
{
    // Every byte of the longer string is looked at, whatever matched before.
    const std::size_t n = std::max(a.size(), b.size());
    // Differing lengths count from the start, since padding the shorter string with zeros would
    // otherwise make "a" equal to "a" plus a zero byte.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    // Two empty strings are unequal, so the empty result of a failed GenerateOverlayToken or
    // BearerToken matches nothing.
    return diff == 0 && !a.empty();
}

std::string BearerToken(std::string_view authorization)
{
    // Seven is the length of "bearer " with its space. Further leading spaces are dropped,
    // trailing ones stay in the token.
    if (authorization.size() < 7)
        return std::string();
    std::string scheme(authorization.substr(0, 7));
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "bearer ")
        return std::string();
    std::string_view token = authorization.substr(7);
    while (!token.empty() && token.front() == ' ')
        token.remove_prefix(1);
    return std::string(token);
}

COverlayAccess::COverlayAccess(std::uint16_t port, std::vector<std::string> hosts)
    : m_port(port), m_hosts(std::move(hosts))
{
}

bool COverlayAccess::HostAllowed(std::string_view host) const
{
    // Split off the port; a bracketed IPv6 literal has colons of its own.
    std::string_view name = host;
    std::string_view port;
    // "[::1]:8080" has close = 4, giving the name "[::1]" with its brackets and the port "8080".
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos)
            return false;
        name = host.substr(0, close + 1);
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':')
                return false;
            port = host.substr(close + 2);
        }
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
    }
    if (port.empty()) {
        // The size test tells "host" from "host:": a colon with no port after it is refused even
        // on port 80.
        if (host.size() != name.size() || m_port != 80)
            return false;
    } else if (port != std::to_string(m_port)) {
        return false;
    }
    if (name.empty())
        return false;

    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only the request's name is lowered, so a listed name with capitals would never match.
    if (lower == "localhost" || std::find(m_hosts.begin(), m_hosts.end(), lower) != m_hosts.end())
        return true;
    if (lower.front() == '[') {
        if (lower.back() != ']')
            return false;
        QHostAddress address;
        // The protocol test refuses an IPv4 address in brackets.
        return address.setAddress(QString::fromStdString(lower.substr(1, lower.size() - 2))) &&
               address.protocol() == QHostAddress::IPv6Protocol;
    }
    // Dotted-quad only: inet_aton's other forms ("0x7f.1") are names a resolver might own.
    int dots = 0;
    for (const char c : lower) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    QHostAddress address;
    return dots == 3 && address.setAddress(QString::fromStdString(lower)) &&
           address.protocol() == QHostAddress::IPv4Protocol;
}

bool COverlayAccess::OriginAllowed(std::string_view origin) const
{
    constexpr std::string_view kScheme = "http://";
    if (origin.size() <= kScheme.size() || origin.substr(0, kScheme.size()) != kScheme)
        return false;
    return HostAllowed(origin.substr(kScheme.size()));
}
