/*
 * Checks the rules that decide who may use the overlay server: the Host and Origin headers a
 * request carries, and the token. Host and Origin are judged against the server's own port and a
 * list of extra host names given to COverlayAccess. Tokens are compared, taken out of an
 * authorization value and generated by free functions that need no such object.
 */
#include "OverlayAccess.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(OverlayAccessTest, HostMustBeAnAddressLiteralLocalhostOrAListedNameWithOurPort)
{
    const COverlayAccess access(8123, {"studio-pc"});
    const struct {
        const char* host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8123", true},
        {"localhost:8123", true},
        {"LocalHost:8123", true},
        {"[::1]:8123", true},
        {"192.168.1.20:8123", true},   // another machine reaching a server bound to the LAN
        {"studio-pc:8123", true},      // named by the operator
        {"127.0.0.1:8124", false},     // another port: another server's page
        {"127.0.0.1", false},          // no port, and ours is not 80
        {"127.0.0.1:", false},
        {"evil.example:8123", false},  // a rebound name
        {"127.0.0.1.evil.example:8123", false},
        {"0x7f.1:8123", false},        // not a dotted quad: a resolver could own it
        {"[::1", false},
        {"[evil]:8123", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(access.HostAllowed(c.host), c.allowed) << c.host;
    // Port 80 is the default for http, so clients leave it out of Host; only a server on that port
    // accepts a bare address.
    EXPECT_TRUE(COverlayAccess(80, {}).HostAllowed("127.0.0.1"));
}

// Scheme, host and port all have to fit: the right port does not help a foreign name, nor the
// right address another scheme. Browsers send "null" for pages without an origin of their own.
TEST(OverlayAccessTest, OriginMustBeOneOfOurOwnPages)
{
    const COverlayAccess access(8123, {});
    EXPECT_TRUE(access.OriginAllowed("http://127.0.0.1:8123"));
    EXPECT_TRUE(access.OriginAllowed("http://localhost:8123"));
    EXPECT_FALSE(access.OriginAllowed("http://evil.example"));
    EXPECT_FALSE(access.OriginAllowed("http://evil.example:8123"));
    EXPECT_FALSE(access.OriginAllowed("https://127.0.0.1:8123"));
    EXPECT_FALSE(access.OriginAllowed("null"));
    EXPECT_FALSE(access.OriginAllowed("http://"));
}

TEST(OverlayAccessTest, TokensCompareWholly)
{
    EXPECT_TRUE(TokensEqual("abc", "abc"));
    EXPECT_FALSE(TokensEqual("abc", "abd"));
    EXPECT_FALSE(TokensEqual("abc", "abcd"));
    EXPECT_FALSE(TokensEqual("abcd", "abc"));
    EXPECT_FALSE(TokensEqual("", ""));  // no token set never matches an empty one
    EXPECT_EQ(BearerToken("Bearer abc"), "abc");
    // The scheme name is matched in any case and extra spaces are skipped; another scheme, or no
    // token after it, gives an empty string.
    EXPECT_EQ(BearerToken("bearer  abc"), "abc");
    EXPECT_EQ(BearerToken("Basic abc"), "");
    EXPECT_EQ(BearerToken("Bearer"), "");
}

TEST(OverlayAccessTest, GeneratedTokensAreLongAndFresh)
{
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const std::string token = GenerateOverlayToken();
        ASSERT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        // insert reports false for a value already in the set, so a repeated token among the eight
        // fails here.
        EXPECT_TRUE(seen.insert(token).second);
    }
}

} // namespace
