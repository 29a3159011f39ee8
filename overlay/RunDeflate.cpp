#include "RunDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kAdlerBase = 65521;

std::uint32_t Reversed(std::uint32_t code, int bits)
{
    std::uint32_t r = 0;
    for (int i = 0; i < bits; ++i)
        r |= ((code >> i) & 1u) << (bits - 1 - i);
    return r;
}

// A code as it goes into the stream: Huffman codes are sent from their top bit, the stream is
// filled from the bottom bit of each byte.
struct Code {
    std::uint32_t bits = 0;
    int length = 0;
};

Code FixedCode(int symbol)
{
    if (symbol < 144)
        return {Reversed(0x30u + symbol, 8), 8};
    if (symbol < 256)
        return {Reversed(0x190u + (symbol - 144), 9), 9};
    if (symbol < 280)
        return {Reversed(static_cast<std::uint32_t>(symbol - 256), 7), 7};
    return {Reversed(0xC0u + (symbol - 280), 8), 8};
}

struct Tables {
    Code literal[256];
    Code match[259]; // length 3 … 258 at distance 1: length symbol, its extra bits, distance code 0
    Code end;
    Tables()
    {
        for (int c = 0; c < 256; ++c)
            literal[c] = FixedCode(c);
        end = FixedCode(256);
        static const int kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (int length = 3; length <= 258; ++length) {
            int s = 28;
            while (kBase[s] > length)
                --s;
            const Code symbol = FixedCode(257 + s);
            Code& m = match[length];
            m.bits = symbol.bits | (static_cast<std::uint32_t>(length - kBase[s]) << symbol.length);
            m.length = symbol.length + kExtra[s] + 5; // distance code 0 (distance 1) is five zero bits
        }
    }
};

const Tables kTables;

} // namespace

CRunDeflate::CRunDeflate(QByteArray& out) : m_out(out), m_nUsed(out.size())
{
    Reserve(2);
    m_out[m_nUsed++] = '\x78'; // deflate, 32 KiB window
    m_out[m_nUsed++] = '\x01'; // no dictionary; the header's check bits
    Put(1u | (1u << 1), 3);    // the last block, fixed codes
}

void CRunDeflate::Reserve(std::size_t bytes)
{
    if (m_nUsed + static_cast<qsizetype>(bytes) > m_out.size())
        m_out.resize(std::max(m_out.size() * 2, m_nUsed + static_cast<qsizetype>(bytes) + 64 * 1024));
}

void CRunDeflate::Put(std::uint32_t code, int bits)
{
    m_bits |= static_cast<std::uint64_t>(code) << m_nBits;
    m_nBits += bits;
    if (m_nBits >= 32) {
        char* at = m_out.data() + m_nUsed;
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<char>(m_bits >> (8 * i));
        m_nUsed += 4;
        m_bits >>= 32;
        m_nBits -= 32;
    }
}

void CRunDeflate::Literal(unsigned char c)
{
    const Code& code = kTables.literal[c];
    Put(code.bits, code.length);
}

void CRunDeflate::FlushRun()
{
    // Each code takes at most 18 bits: a run costs at most 3 bytes per 258.
    Reserve(m_nRun / 258 * 3 + 16);
        while (m_nRun >= 3) {
        const std::size_t length = m_nRun < 258 ? m_nRun : 258;
        Put(kTables.match[length].bits, kTables.match[length].length);
        m_nRun -= length;
    }
    for (; m_nRun > 0; --m_nRun)
        Literal(m_prev);
}

void CRunDeflate::Bytes(const unsigned char* data, std::size_t n)
{
    const std::uint32_t adler =
        static_cast<std::uint32_t>(adler32(m_adlerA | (m_adlerB << 16), data, static_cast<uInt>(n)));
    m_adlerA = adler & 0xFFFF;
    m_adlerB = adler >> 16;

    Reserve(n / 8 * 9 + 16);
    std::size_t i = 0;
    while (i < n) {
        if (m_bHavePrev && data[i] == m_prev) {
            // The run goes on: eight bytes at a time while it lasts.
            std::uint64_t word;
            std::memset(&word, m_prev, sizeof word);
            std::size_t j = i;
            for (std::uint64_t w; j + 8 <= n && (std::memcpy(&w, data + j, 8), w == word);)
                j += 8;
            while (j < n && data[j] == m_prev)
                ++j;
            m_nRun += j - i;
            i = j;
            continue;
        }
        if (m_nRun > 0) {
            FlushRun();
            Reserve((n - i) / 8 * 9 + 16);
        }
        Literal(data[i]);
        m_prev = data[i];
        m_bHavePrev = true;
        ++i;
    }
}

void CRunDeflate::Zeros(std::size_t n)
{
    if (n == 0)
        return;
    m_adlerB = static_cast<std::uint32_t>((m_adlerB + (n % kAdlerBase) * m_adlerA) % kAdlerBase);
    if (!m_bHavePrev || m_prev != 0) {
        FlushRun();
        Literal(0);
        m_prev = 0;
        m_bHavePrev = true;
        --n;
    }
    m_nRun += n;
}

void CRunDeflate::Finish()
{
    FlushRun();
    Reserve(16);
    Put(kTables.end.bits, kTables.end.length);
    // The last byte is filled up with zero bits.
    for (; m_nBits > 0; m_nBits = m_nBits > 8 ? m_nBits - 8 : 0) {
        m_out[m_nUsed++] = static_cast<char>(m_bits);
        m_bits >>= 8;
    }
    const std::uint32_t adler = m_adlerA | (m_adlerB << 16);
    for (int shift = 24; shift >= 0; shift -= 8)
        m_out[m_nUsed++] = static_cast<char>(adler >> shift);
    m_out.resize(m_nUsed);
}
