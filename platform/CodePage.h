// Code page 932 (Shift-JIS): byte classes, case folding and conversion to and from Unicode.
// The core keeps all text as code-page bytes; only the Qt edge converts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cp932 {

// 0x81-0x9F and 0xE0-0xFC start a double-byte character.
constexpr bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// 0x40-0x7E and 0x80-0xFC may follow a lead byte.
constexpr bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Length of the character at text[pos]: 2 for a lead byte followed by a valid trail byte, else 1.
// Returns 0 at or past the end.
std::size_t CharLength(std::string_view text, std::size_t pos);

// Equality without regard to case, folding the ASCII letters and the full-width Latin letters
// (0x8260-0x8279 and 0x8281-0x829A), which are the letters code page 932 folds.
bool EqualNoCase(std::string_view a, std::string_view b);

// Conversions. Bytes that are not valid code page 932 become U+FFFD; characters that have no
// code page 932 form become '?'.
std::u16string ToUtf16(std::string_view bytes);
std::string ToUtf8(std::string_view bytes);
std::string FromUtf16(std::u16string_view text);
std::string FromUtf8(std::string_view text);
// UTF-8 to code page 932 where nothing may be replaced unseen: every character that has no code
// page 932 form (and every invalid byte, as U+FFFD) is left out and its code point appended to
// dropped, in order.
std::string FromUtf8Dropping(std::string_view text, std::u32string& dropped);
// The same, with where each left-out piece stood in text: a character, or bytes that are not
// UTF-8 (code U+FFFD, utf8 false; an unfinished sequence is one piece, a stray byte another).
struct DroppedPiece {
    std::size_t offset = 0;
    std::size_t length = 0;
    char32_t code = 0;
    bool utf8 = true;
};
std::string FromUtf8Dropping(std::string_view text, std::vector<DroppedPiece>& dropped);

} // namespace cp932
