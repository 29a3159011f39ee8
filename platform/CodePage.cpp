/*
 * Converts text between CP932, UTF-8 and UTF-16, and compares CP932 text without regard to case.
 * CP932 and UTF-8 are turned into each other by iconv through Convert, which steps over what iconv
 * rejects; UTF-16 is decoded and encoded by hand and reaches CP932 by way of UTF-8. The iconv
 * descriptors are kept per thread and per direction, so threads share none of them. A conversion
 * throws std::runtime_error when iconv lacks the pair.
 */
#include "CodePage.h"

#include <cerrno>
#include <iconv.h>
#include <memory>
#include <stdexcept>

namespace cp932 {

// A lead byte counts as a pair only with a trail byte behind it; otherwise it stands alone, so a
// broken pair never swallows the next character. Past the end the length is 0.
std::size_t CharLength(std::string_view text, std::size_t pos)
{
    if (pos >= text.size())
        return 0;
    const auto c = static_cast<unsigned char>(text[pos]);
    if (IsLeadByte(c) && pos + 1 < text.size() && IsTrailByte(static_cast<unsigned char>(text[pos + 1])))
        return 2;
    return 1;
}

namespace {

// One folded character: ASCII letters and full-width capitals map to their lower case.
unsigned FoldedChar(std::string_view s, std::size_t pos, std::size_t len)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (len == 1)
        return (b0 >= 'A' && b0 <= 'Z') ? b0 + ('a' - 'A') : b0;
    // Full-width A is 0x8260 and becomes 0x8281, full-width a. Pairs stay above the one-byte
    // range, so a full-width letter never equals its ASCII twin.
    unsigned code = (static_cast<unsigned>(b0) << 8) | static_cast<unsigned char>(s[pos + 1]);
    if (code >= 0x8260 && code <= 0x8279)
        code += 0x21;
    return code;
}

class CIconv {
public:
    CIconv(const char* to, const char* from) : m_cd(iconv_open(to, from))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~CIconv() { iconv_close(m_cd); }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;

    // Converts as much as possible; returns false where the input at *in cannot be converted.
    bool Convert(const char*& in, std::size_t& inLeft, std::string& out)
    {
        char buffer[1024];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            char* inPtr = const_cast<char*>(in);
            const std::size_t rc = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            in = inPtr;
            out.append(buffer, sizeof buffer - outLeft);
            if (rc == static_cast<std::size_t>(-1)) {
                // A full buffer is no failure: its bytes are already in out, so the loop goes on
                // with an empty one.
                if (errno == E2BIG)
                    continue;
                // The descriptor is cached, so it goes back to its initial state before the next
                // use.
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
                return false;
            }
        }
        return true;
    }

private:
    iconv_t m_cd;
};

char32_t CodePointAt(std::string_view utf8);
std::u16string Utf8ToUtf16(std::string_view text);

// Both directions go through UTF-8; invalid units are replaced one at a time.
std::string Convert(const char* to, const char* from, std::string_view text, std::string_view replacement,
                    std::size_t (*unitLength)(std::string_view, std::size_t),
                    std::vector<DroppedPiece>* skipped = nullptr)
{
    thread_local std::unique_ptr<CIconv> cached[2];
    // The cache is keyed by the target alone, so each target must keep to one source encoding.
    const int which = (std::string_view(to) == "UTF-8") ? 0 : 1;
    if (!cached[which])
        cached[which] = std::make_unique<CIconv>(to, from);
    CIconv& cd = *cached[which];

    std::string out;
    out.reserve(text.size() * 3 / 2 + 4);
    const char* in = text.data();
    std::size_t left = text.size();
    while (!cd.Convert(in, left, out)) {
        const std::size_t pos = static_cast<std::size_t>(in - text.data());
        std::size_t skip = unitLength(text, pos);
        // The step must be at least one byte and stay inside the text, or the loop would retry the
        // same input forever or left would wrap.
        if (skip == 0 || skip > left)
            skip = left;
        if (skipped) {
            const std::string_view unit = text.substr(pos, skip);
            const char32_t code = CodePointAt(unit);
            // The last value tells a genuine U+FFFD in the text, the bytes EF BF BD, from a broken
            // sequence, for which CodePointAt gives the same code.
            skipped->push_back({pos, skip, code, code != 0xFFFD || unit == "\xEF\xBF\xBD"});
        }
        out.append(replacement);
        in += skip;
        left -= skip;
    }
    return out;
}

// Needs pos inside s. A sequence cut short gives the count of bytes that fit: for E3 81 41 it is
// 2, so 41 is read as a character of its own.
std::size_t Utf8Length(std::string_view s, std::size_t pos)
{
    const auto c = static_cast<unsigned char>(s[pos]);
    std::size_t len = 1;
    if (c >= 0xF0 && c <= 0xF4)
        len = 4;
    else if (c >= 0xE0)
        len = 3;
    else if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else
        return 1;
    for (std::size_t i = 1; i < len; ++i)
        if (pos + i >= s.size() || (static_cast<unsigned char>(s[pos + i]) & 0xC0) != 0x80)
            return i;
    return len;
}

// The code point of one whole UTF-8 sequence; U+FFFD for anything else.
char32_t CodePointAt(std::string_view utf8)
{
    const std::u16string u = Utf8ToUtf16(utf8);
    if (u.size() == 1)
        return u[0];
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (u.size() == 2 && u[0] >= 0xD800 && u[0] <= 0xDBFF)
        return 0x10000 + ((static_cast<char32_t>(u[0]) - 0xD800) << 10) + (u[1] - 0xDC00);
    return 0xFFFD;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A surrogate pair takes two units, hence the extra step of i; a surrogate without its
        // partner becomes U+FFFD, since UTF-8 cannot carry it.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = Utf8Length(text, i);
        const auto c0 = static_cast<unsigned char>(text[i]);
        char32_t c = 0xFFFD;
        if (len == 1 && c0 < 0x80)
            c = c0;
        else if (len == 2 && c0 >= 0xC2 && c0 <= 0xDF) // not the start of a longer, unfinished one
            c = ((c0 & 0x1F) << 6) | (text[i + 1] & 0x3F);
        else if (len == 3 && c0 >= 0xE0 && c0 <= 0xEF)
            c = ((c0 & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
        else if (len == 4)
            c = ((c0 & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F);
        // Rejects overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0 and
        // ED A0 80 to 0xD800, and each becomes one U+FFFD.
        if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
    return out;
}

} // namespace

// Goes character by character, so a trail byte that looks like an ASCII letter is not folded: 83
// 41 and 83 61 stay different.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const std::size_t la = CharLength(a, i);
        const std::size_t lb = CharLength(b, j);
        if (FoldedChar(a, i, la) != FoldedChar(b, j, lb))
            return false;
        i += la;
        j += lb;
    }
    return i == a.size() && j == b.size();
}

std::string ToUtf8(std::string_view bytes)
{
    return Convert("UTF-8", "CP932", bytes, "\xEF\xBF\xBD", &CharLength);
}

std::u16string ToUtf16(std::string_view bytes) { return Utf8ToUtf16(ToUtf8(bytes)); }

// One question mark stands for a whole rejected sequence, not for each of its bytes.
std::string FromUtf8(std::string_view text) { return Convert("CP932", "UTF-8", text, "?", &Utf8Length); }

std::string FromUtf8Dropping(std::string_view text, std::vector<DroppedPiece>& dropped)
{
    return Convert("CP932", "UTF-8", text, "", &Utf8Length, &dropped);
}

// Adds to dropped without clearing it; a broken sequence adds U+FFFD.
std::string FromUtf8Dropping(std::string_view text, std::u32string& dropped)
{
    std::vector<DroppedPiece> pieces;
    std::string out = FromUtf8Dropping(text, pieces);
    for (const DroppedPiece& piece : pieces)
        dropped += piece.code;
    return out;
}

std::string FromUtf16(std::u16string_view text) { return FromUtf8(Utf16ToUtf8(text)); }

} // namespace cp932
