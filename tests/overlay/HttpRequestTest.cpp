/*
 * Feeds raw bytes to ParseHttpRequest and checks the three outcomes it can report: a complete
 * request, one that needs more bytes, and a bad one with an HTTP status and a message. The parser
 * gets the whole buffer and says how much of it the request used, so bytes of a following request
 * can stand behind it. Header names are looked up in lower case, however they were sent.
 */
#include "HttpRequest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes the limits last so that they can be left out; tests that pass none run with the defaults
// of HttpLimits.
HttpParse Parse(const std::string& bytes, HttpRequest& request, HttpLimits limits = {})
{
    return ParseHttpRequest(bytes, limits, request);
}

TEST(HttpRequestTest, ReadsRequestLineHeadersAndBody)
{
    HttpRequest r;
    // A second request follows the five body bytes directly. consumed must end where it begins, or
    // the next parse would start at the wrong byte.
    const std::string bytes = "POST /api/lines?x=1 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nContent-Length: 5\r\n"
                              "Connection: keep-alive, Upgrade\r\n\r\nhello" "GET / HTTP/1.1\r\n";
    const HttpParse p = Parse(bytes, r);
    ASSERT_EQ(p.state, HttpParse::State::Complete);
    EXPECT_EQ(p.consumed, bytes.find("GET /"));
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/lines");
    EXPECT_EQ(r.query, "x=1");
    EXPECT_EQ(r.body, "hello");
    // Header returns a pointer that is null without a single value, so this has to stop the test
    // before the line that dereferences it.
    ASSERT_NE(r.Header("host"), nullptr);
    EXPECT_EQ(*r.Header("host"), "127.0.0.1:9");
    EXPECT_TRUE(r.HeaderHasToken("connection", "upgrade"));
    EXPECT_FALSE(r.HeaderHasToken("connection", "close"));
}

TEST(HttpRequestTest, WaitsForTheWholeHeadAndBody)
{
    HttpRequest r;
    // The first input breaks off inside a header; the second has its whole head but only 2 of the
    // 4 announced body bytes.
    EXPECT_EQ(Parse("GET /overlay HTTP/1.1\r\nHost: a", r).state, HttpParse::State::Incomplete);
    EXPECT_EQ(Parse("POST /api/next HTTP/1.1\r\nContent-Length: 4\r\n\r\nab", r).state, HttpParse::State::Incomplete);
}

TEST(HttpRequestTest, RepeatedHeaderHasNoSingleValue)
{
    HttpRequest r;
    ASSERT_EQ(Parse("GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\nHost: evil\r\n\r\n", r).state, HttpParse::State::Complete);
    EXPECT_EQ(r.Header("host"), nullptr);
    EXPECT_TRUE(r.HasHeader("host"));
}

TEST(HttpRequestTest, RefusesWhatItDoesNotServeWithTheRightStatus)
{
    HttpLimits small;
    // Small enough for short inputs to exceed. The cases about other errors stay below 64 bytes of
    // head (the longest has 57), so the size check does not answer in their place.
    small.maxHead = 64;
    small.maxBody = 10;
    const struct {
        std::string bytes;
        int status;
    } cases[] = {
        {"GET /" + std::string(80, 'a') + " HTTP/1.1\r\n", 431},          // head too long, still arriving
        {"GET / HTTP/1.1\r\nX: " + std::string(60, 'b') + "\r\n\r\n", 431}, // head too long, complete
        {"POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"GET / HTTP/2.0\r\n\r\n", 505},
        {"GET http://x/ HTTP/1.1\r\n\r\n", 400},
        {"GET  / HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n folded\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX: a\x01z\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        // A new request for each case, so nothing parsed earlier can carry over.
        HttpRequest r;
        const HttpParse p = Parse(c.bytes, r, small);
        EXPECT_EQ(p.state, HttpParse::State::Bad) << c.bytes;
        EXPECT_EQ(p.status, c.status) << c.bytes;
        EXPECT_FALSE(p.error.empty()) << c.bytes;
    }
}

} // namespace
