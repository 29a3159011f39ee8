// Splits code page 932 bytes into the characters text is measured and drawn by, each with the
// Unicode character its glyph comes from. Conversions are remembered, as text is measured
// one growing prefix at a time.
#pragma once

#include <string_view>

struct CCodePageChar {
    char32_t code = 0;       // U+FFFD for bytes that are not valid code page 932
    int bytes = 0;           // 1 or 2
    bool doubleByte = false; // full-width: stands upright in vertical writing
};

// The character starting at text[pos] (pos < text.size()).
CCodePageChar DecodeCodePageChar(std::string_view text, std::size_t pos);
