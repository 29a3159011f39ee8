// A zlib stream (RFC 1950, 1951) made of literals and runs only: a byte that repeats the one
// before it extends a run, coded as matches at distance 1, and everything else is a literal under
// the fixed Huffman codes, in one block. For the pictures of caption pages, whose rows are mostly
// zero and whose rows of text turn into runs of zeros under the PNG Sub filter, this is many times
// faster than zlib's fastest setting, at one to four times its size.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

class CRunDeflate {
public:
    // Appends the stream to out.
    explicit CRunDeflate(QByteArray& out);
    void Bytes(const unsigned char* data, std::size_t n);
    void Zeros(std::size_t n);
    // Ends the stream with its checksum; nothing may follow.
    void Finish();

private:
    void Put(std::uint32_t code, int bits);
    void Literal(unsigned char c);
    void FlushRun();
    void Reserve(std::size_t bytes);

    QByteArray& m_out;
    qsizetype m_nUsed;
    std::uint64_t m_bits = 0;
    int m_nBits = 0;
    bool m_bHavePrev = false;
    unsigned char m_prev = 0;
    std::size_t m_nRun = 0; // bytes equal to m_prev not yet coded
    std::uint32_t m_adlerA = 1;
    std::uint32_t m_adlerB = 0;
};
