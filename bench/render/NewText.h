// Text a live caption program has never drawn before: lines of 20 to 40 Japanese characters
// (kanji, hiragana, katakana) in code page 932, each one new, from a fixed seed so that runs
// compare. Also the whole character pool, to warm glyph caches as after the first minute on air.
#pragma once

#include <malloc.h>

#include <cstdint>
#include <string>
#include <vector>

class CNewText {
public:
    explicit CNewText(std::uint32_t seed) : m_state(seed * 2654435761u + 12345u) {}

    // A new line of first … last characters.
    std::string Line(int first = 20, int last = 40)
    {
        const int n = first + static_cast<int>(Next() % static_cast<std::uint32_t>(last - first + 1));
        std::string line;
        for (int i = 0; i < n; ++i)
            line += Char(Next());
        return line;
    }

    // Every character Line can give, in runs of perRow characters.
    static std::vector<std::string> Pool(int perRow)
    {
        std::vector<std::string> rows(1);
        for (std::uint32_t k = 0; k < kKanji + kKana; ++k) {
            if (static_cast<int>(rows.back().size()) >= 2 * perRow)
                rows.emplace_back();
            rows.back() += k < kKanji ? Kanji(k) : Kana(k - kKanji);
        }
        return rows;
    }

private:
    // Level-1 kanji 0x889F … 0x8FFC (trail 0x7F is not a character) and the kana rows.
    static constexpr std::uint32_t kKanji = 94 + 7 * 188;
    static constexpr std::uint32_t kKana = 83 + 86;

    static std::string Bytes(unsigned lead, unsigned trail)
    {
        return std::string{static_cast<char>(lead), static_cast<char>(trail)};
    }
    static std::string Kanji(std::uint32_t k)
    {
        if (k < 94)
            return Bytes(0x88, 0x9F + k);
        k -= 94;
        const unsigned t = k % 188;
        return Bytes(0x89 + k / 188, t < 63 ? 0x40 + t : 0x80 + (t - 63));
    }
    static std::string Kana(std::uint32_t k)
    {
        if (k < 83)
            return Bytes(0x82, 0x9F + k); // hiragana
        k -= 83;
        return Bytes(0x83, k < 63 ? 0x40 + k : 0x80 + (k - 63)); // katakana
    }
    // Kanji six times in ten, kana otherwise, as in ordinary prose.
    static std::string Char(std::uint32_t r)
    {
        const std::uint32_t pick = r >> 16;
        return (r & 0xFF) < 154 ? Kanji(pick % kKanji) : Kana(pick % kKana);
    }

    std::uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

    std::uint32_t m_state;
};

// On air the caches let go of a few masks at a time, and the allocator hands their memory to
// the next ones. The new-text pages drop every kept outline at once between pages, outside the
// timing; the allocator would then give all that memory back to the system and fault it in
// again, page by page, inside the timing: a cost a show with full caches never pays. So freed
// memory stays in the process (for libass as much as for us). Setting the trim threshold also
// stops glibc from raising its mmap threshold as big blocks are freed, as it does in a program
// that sets neither: every block over 128 KiB (a glyph of a huge font, its outline) would be
// mapped anew and faulted in page by page on each use. So big blocks come from the heap too,
// as they do in the program after its first big free. Not for the memory benchmark.
inline void KeepFreedMemory()
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20); // glibc's own ceiling for the raised threshold
}
