/*
 * Turns the bytes received so far into one request, or reports that more are needed or why it is
 * refused. ParseHttpRequest keeps nothing between calls: it starts again at the first byte each
 * time, so the caller passes the whole unconsumed buffer. Header names are stored through Lower
 * and then looked up by exact comparison, so callers pass lower-case names.
 */
#include "HttpRequest.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only spaces and tabs go; other control characters stay for the caller to judge. The result is a
// view into the same bytes, empty when all were blank.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The cast matters: isalnum is undefined for a negative char.
bool IsTokenChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

HttpParse Bad(int status, std::string error)
{
    HttpParse p;
    p.state = HttpParse::State::Bad;
    p.status = status;
    p.error = std::move(error);
    return p;
}

} // namespace

// Returns a pointer into headers, valid until they change. Null covers both absent and repeated,
// so a caller that must tell them apart asks HasHeader as well.
const std::string* HttpRequest::Header(std::string_view name) const
{
    const std::string* found = nullptr;
    for (const auto& [key, value] : headers) {
        if (key != name)
            continue;
        if (found)
            return nullptr;
        found = &value;
    }
    return found;
}

bool HttpRequest::HasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
}

// Unlike Header, this accepts repeats and searches each header of that name.
bool HttpRequest::HeaderHasToken(std::string_view name, std::string_view token) const
{
    const std::string wanted = Lower(token);
    for (const auto& [key, value] : headers) {
        if (key != name)
            continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            if (Lower(Trim(rest.substr(0, comma))) == wanted)
                return true;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return false;
}

HttpParse ParseHttpRequest(std::string_view bytes, const HttpLimits& limits, HttpRequest& request)
{
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    // Without the blank line, 8192 bytes still wait under the default limit and 8193 are refused,
    // so a head that never ends cannot grow the buffer for ever.
    if (headEnd == std::string_view::npos) {
        if (bytes.size() > limits.maxHead)
            return Bad(431, "request head longer than " + std::to_string(limits.maxHead) + " bytes");
        return HttpParse{};
    }
    if (headEnd + 4 > limits.maxHead)
        return Bad(431, "request head longer than " + std::to_string(limits.maxHead) + " bytes");

    // From here on request is overwritten, and a later Bad or Incomplete leaves it partly filled.
    // Only Complete makes it usable.
    request = HttpRequest{};
    std::string_view head = bytes.substr(0, headEnd);
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);

    // METHOD SP TARGET SP HTTP/1.x, nothing else.
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // An empty method must be refused here, since all_of below is true for an empty string. "GET
    // /a?x=1 HTTP/1.1" gives sp1 = 3 and sp2 = 10, so the target is the 6 characters from 4.
    if (sp1 == 0 || sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return Bad(400, "malformed request line");
    request.method = std::string(line.substr(0, sp1));
    request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    request.version = std::string(line.substr(sp2 + 1));
    if (!std::all_of(request.method.begin(), request.method.end(), IsTokenChar))
        return Bad(400, "malformed method");
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")
        return Bad(505, "only HTTP/1.0 and HTTP/1.1 are served");
    if (request.target.empty() || request.target.front() != '/')
        return Bad(400, "the target must be a path beginning with /");
    for (const char c : request.target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return Bad(400, "control character in the target");
    // Only the first '?' splits: "/a?b?c" gives the path "/a" and the query "b?c". Nothing is
    // percent-decoded.
    const std::size_t q = request.target.find('?');
    request.path = request.target.substr(0, q);
    request.query = q == std::string::npos ? std::string() : request.target.substr(q + 1);

    while (!head.empty()) {
        const std::size_t end = head.find("\r\n");
        const std::string_view field = head.substr(0, end);
        head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
        // A field has at least one character for front(): an empty line would have been the end of
        // the head.
        if (field.front() == ' ' || field.front() == '\t')
            return Bad(400, "folded header lines are not accepted");
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return Bad(400, "malformed header line");
        const std::string_view name = field.substr(0, colon);
        // A space before the colon, as in "Host : x", fails here too, because a space is no token
        // character.
        if (!std::all_of(name.begin(), name.end(), IsTokenChar))
            return Bad(400, "malformed header name");
        const std::string_view value = Trim(field.substr(colon + 1));
        for (const char c : value)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                return Bad(400, "control character in a header value");
        request.headers.emplace_back(Lower(name), std::string(value));
    }

    // The body's end is known from Content-Length alone, so a body framed otherwise would leave
    // its bytes to be read as the next request.
    if (request.HasHeader("transfer-encoding"))
        return Bad(501, "Transfer-Encoding is not supported; send Content-Length");
    std::size_t length = 0;
    if (request.HasHeader("content-length")) {
        const std::string* value = request.Header("content-length");
        // A null value here means a repeated header, refused even when the copies agree. At most
        // 12 digits keep stoull from throwing on overflow.
        if (!value || value->empty() || value->size() > 12 ||
            !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
            return Bad(400, "malformed Content-Length");
        length = std::stoull(*value);
        if (length > limits.maxBody)
            return Bad(413, "body longer than " + std::to_string(limits.maxBody) + " bytes");
    }
    // With headEnd = 56 and a length of 10 the total is 70: 65 bytes are Incomplete, and bytes
    // after the 70th are left for the next parse.
    const std::size_t total = headEnd + 4 + length;
    if (bytes.size() < total)
        return HttpParse{};
    request.body = std::string(bytes.substr(headEnd + 4, length));
    HttpParse done;
    done.state = HttpParse::State::Complete;
    done.consumed = total;
    return done;
}
