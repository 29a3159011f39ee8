// One HTTP/1.1 request read from a byte stream, with hard limits, for the overlay server. Only
// what the server serves is understood: a request line, headers and a body of Content-Length
// bytes. Chunked bodies, continuation lines and obsolete forms are refused rather than guessed at.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;
    std::string target; // as sent: path and query
    std::string version;
    std::string path;   // the target before '?'
    std::string query;  // after '?', without it
    std::vector<std::pair<std::string, std::string>> headers; // names lower-case, values trimmed
    std::string body;

    // The value of the one header of that (lower-case) name; null when absent or repeated, since a
    // repeated Host or Authorization is what a smuggling attempt looks like.
    const std::string* Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    // Whether a comma-separated header holds a token, ignoring case ("Connection: keep-alive, Upgrade").
    bool HeaderHasToken(std::string_view name, std::string_view token) const;
};

struct HttpLimits {
    std::size_t maxHead = 8 * 1024;  // request line and headers, with their line ends
    std::size_t maxBody = 64 * 1024; // Content-Length
};

struct HttpParse {
    enum class State { Incomplete, Complete, Bad };
    State state = State::Incomplete;
    std::size_t consumed = 0; // bytes of the complete request, head and body
    int status = 0;           // for Bad: the status to answer with
    std::string error;        // for Bad: what was wrong, for the client
};

// Parses the request at the start of bytes. Incomplete means more bytes may complete it: the
// caller waits, and gives up when bytes passes the limits (the parse says Bad before that).
HttpParse ParseHttpRequest(std::string_view bytes, const HttpLimits& limits, HttpRequest& request);
