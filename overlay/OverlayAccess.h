// Who may talk to the overlay server. A browser on the operator's machine is the danger: any web
// page it shows can send requests to loopback, and a page on a name the attacker controls can be
// made to resolve to 127.0.0.1 (DNS rebinding). So a request must name the server by a name that
// cannot be rebound (an address literal, localhost, or a name the operator listed) and, when a
// browser says where it comes from, come from the server's own pages; cues need the token too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A new token from the system's random source: 64 hex digits (256 bits). Empty when the source
// fails, so that the caller refuses to serve cues instead of serving them with a weak token.
std::string GenerateOverlayToken();

// Equality that takes the same time wherever the first difference is, so a guesser learns nothing
// from the answer's timing; only the length may show.
bool TokensEqual(std::string_view a, std::string_view b);

// The token of an "Authorization: Bearer TOKEN" value (scheme in any case); empty when it is not one.
std::string BearerToken(std::string_view authorization);

class COverlayAccess {
public:
    // port: the port served; hosts: further host names the operator allows (lower-case, no port).
    COverlayAccess(std::uint16_t port, std::vector<std::string> hosts);

    // Whether a Host header names this server: host[:port] where host is an IPv4 literal, a
    // bracketed IPv6 literal, "localhost" or a listed name, and the port is the one served
    // (or absent when that is 80).
    bool HostAllowed(std::string_view host) const;
    // Whether an Origin header (when a request has one) is one of this server's own origins:
    // "http://" and an allowed Host.
    bool OriginAllowed(std::string_view origin) const;

private:
    std::uint16_t m_port;
    std::vector<std::string> m_hosts;
};
