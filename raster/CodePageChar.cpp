#include "CodePageChar.h"

#include "CodePage.h"

#include <vector>

namespace {

constexpr char32_t kUnknown = 0xFFFFFFFF;

char32_t Convert(std::string_view one)
{
    const std::u16string u = cp932::ToUtf16(one);
    if (u.size() == 1 && !(u[0] >= 0xD800 && u[0] <= 0xDFFF))
        return u[0];
    if (u.size() == 2 && u[0] >= 0xD800 && u[0] <= 0xDBFF && u[1] >= 0xDC00 && u[1] <= 0xDFFF)
        return 0x10000 + ((static_cast<char32_t>(u[0]) - 0xD800) << 10) + (u[1] - 0xDC00);
    return 0xFFFD; // one character becomes one glyph, whatever the converter made of it
}

} // namespace

CCodePageChar DecodeCodePageChar(std::string_view text, std::size_t pos)
{
    // Index: a single byte b at b, a pair (lead, trail) at 256 + lead * 256 + trail.
    static std::vector<char32_t> table(256 + 65536, kUnknown);
    CCodePageChar c;
    c.bytes = static_cast<int>(cp932::CharLength(text, pos));
    c.doubleByte = c.bytes == 2;
    const auto b0 = static_cast<unsigned char>(text[pos]);
    std::size_t index = b0;
    if (c.doubleByte)
        index = 256 + b0 * 256u + static_cast<unsigned char>(text[pos + 1]);
    if (table[index] == kUnknown)
        table[index] = Convert(text.substr(pos, c.bytes));
    c.code = table[index];
    return c;
}
