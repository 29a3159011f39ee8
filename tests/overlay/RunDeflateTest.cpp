// The run-and-literal zlib stream inflates, with zlib itself, to exactly the bytes given it: runs
// that end on, just before and just after the longest match, runs carried from one call into the
// next, zeros given as a count, and literals of both fixed code lengths.
#include "RunDeflate.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

namespace {

struct Piece {
    bool zeros;       // Zeros(count) rather than Bytes
    std::string bytes; // for Bytes
    std::size_t count; // for Zeros
};

std::string Inflate(const QByteArray& stream, std::size_t expected)
{
    std::string out(expected + 16, '\xEE');
    uLongf length = static_cast<uLongf>(out.size());
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                              reinterpret_cast<const Bytef*>(stream.constData()), static_cast<uLong>(stream.size()));
    EXPECT_EQ(rc, Z_OK);
    out.resize(length);
    return out;
}

TEST(RunDeflate, InflatesToWhatWentIn)
{
    const auto run = [](char c, std::size_t n) { return std::string(n, c); };
    const std::vector<std::vector<Piece>> cases = {
        {},
        {{false, "a", 0}},
        {{false, run('x', 2) + "y" + run('y', 3) + "\x90\xFF\x8F", 0}},
        {{false, run('\x7F', 258), 0}, {false, run('\x7F', 1), 0}},
        {{false, run('q', 259) + run('r', 260) + run('s', 261) + run('t', 516) + run('u', 517), 0}},
        {{true, "", 1}, {true, "", 258}, {false, run('\0', 5) + "\x01", 0}, {true, "", 100000}},
        {{false, "\x01\x02", 0}, {true, "", 2}, {false, run('\0', 3) + run('\xC8', 1000), 0}, {true, "", 0}},
        {{false, run('z', 100), 0}, {false, run('z', 100), 0}, {false, run('z', 100) + "end", 0}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        QByteArray stream("head");
        std::string want;
        {
            CRunDeflate deflate(stream);
            for (const Piece& p : cases[i]) {
                if (p.zeros) {
                    deflate.Zeros(p.count);
                    want += std::string(p.count, '\0');
                } else {
                    deflate.Bytes(reinterpret_cast<const unsigned char*>(p.bytes.data()), p.bytes.size());
                    want += p.bytes;
                }
            }
            deflate.Finish();
        }
        ASSERT_TRUE(stream.startsWith("head")) << "case " << i << ": the stream is appended";
        EXPECT_EQ(Inflate(stream.mid(4), want.size()), want) << "case " << i;
    }
}

// Long stretches of one byte cost a few bits per 258, not a byte each.
TEST(RunDeflate, RunsTakeLittleRoom)
{
    QByteArray stream;
    CRunDeflate deflate(stream);
    deflate.Zeros(1 << 20);
    const std::string ink(1 << 20, '\x42');
    deflate.Bytes(reinterpret_cast<const unsigned char*>(ink.data()), ink.size());
    deflate.Finish();
    EXPECT_LT(stream.size(), 2 * (1 << 20) / 258 * 2 + 64);
    EXPECT_EQ(Inflate(stream, 2u << 20), std::string(1 << 20, '\0') + ink);
}

} // namespace
