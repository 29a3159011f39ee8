// Which encoding a piece of outside text is in: code page 932, as the program has always read,
// or UTF-8, as a Linux editor or terminal writes.
//
// The two overlap. UTF-8 Japanese is nearly always valid code page 932 byte by byte (こんにちは
// reads as 縺薙ｓ縺ｫ縺｡縺ｯ), while code page 932 Japanese is almost never valid UTF-8: its lead
// bytes 0x81-0x9F cannot start a UTF-8 sequence. What both can be is short runs of half-width
// katakana: a 0xC2-0xDF katakana followed by a 0xA1-0xBF one is a two-byte UTF-8 character (ﾃｽ is
// C3 BD, UTF-8 ý). So text is UTF-8 when
//   1. it is strictly valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), and
//   2. it holds a multi-byte sequence, and
//   3. one of them is three or four bytes long (all of Japanese in UTF-8 is), or the bytes are
//      not valid code page 932 at all, or the caller already knows the source speaks UTF-8.
// Text whose only multi-byte sequences are two-byte ones that also read as code page 932 stays
// code page 932: that is half-width katakana, which Japanese scripts use, where a UTF-8 file of
// only Latin accents, Greek or Cyrillic is rare (and can say so with a byte-order mark).
// A code page 932 text is misread only if every one of its non-ASCII bytes happens to form UTF-8
// and one of them is a kanji with a lead byte 0xE0-0xEF followed by a katakana - a whole file of
// that does not occur in practice.
#pragma once

#include <string_view>

namespace textenc {

enum class Encoding { CodePage932, Utf8 };

// Lead and trail bytes in their ranges, single bytes ASCII or half-width katakana.
bool IsCodePage932Text(std::string_view bytes);

// The rule above. whenAmbiguous decides text of two-byte UTF-8 sequences that is also valid code
// page 932: a chat client already known to send UTF-8 keeps being read as UTF-8.
Encoding DetectEncoding(std::string_view bytes, Encoding whenAmbiguous = Encoding::CodePage932);

} // namespace textenc
