// Colour values and the colour-name table: any text reads as a 24-bit colour or not at all, six
// hex digits read as RRGGBB, and a defined name is found again in any letter case.
#include "FuzzCheck.h"

#include "CodePage.h"
#include "ColorTable.h"

namespace {

int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

std::string SwapAsciiCase(std::string s)
{
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzInput input(data, size);
    CColorTable& table = CColorTable::Instance();
    table.RemoveAll();
    table.EnsureBuiltIns();
    FUZZ_CHECK(table.GetCount() == 16);

    while (!input.Empty()) {
        std::string name = input.Until('\n');
        name = name.substr(0, name.find('\0'));
        const COLORREF defined = (input.Byte() << 16 | input.Byte() << 8 | input.Byte()) & 0xFFFFFF;

        COLORREF value = 0xFF000000;
        if (table.ReadColorValue(name, value))
            FUZZ_CHECK(value <= 0xFFFFFF);
        else
            FUZZ_CHECK(name.size() != 6); // six bytes always read, a non-digit as 0
        if (name.size() == 6) {
            const COLORREF hex = table.ParseHexColor(name);
            const COLORREF expected = RGB(Hex(name[0]) * 16 + Hex(name[1]), Hex(name[2]) * 16 + Hex(name[3]),
                                          Hex(name[4]) * 16 + Hex(name[5]));
            FUZZ_CHECK(hex == expected);
        }

        if (name.empty())
            continue;
        const std::size_t before = table.GetCount();
        const BOOL replaced = table.DefineColor(name, defined);
        FUZZ_CHECK(table.GetCount() == before + (replaced ? 0 : 1));
        COLORREF found = 0;
        FUZZ_CHECK(table.LookupColor(name, found) && found == defined);
        // Folding ASCII case keeps a double-byte character's trail byte when it is a letter.
        bool single = true;
        for (std::size_t i = 0; i < name.size(); i += cp932::CharLength(name, i))
            single = single && cp932::CharLength(name, i) == 1;
        if (single) {
            FUZZ_CHECK(table.LookupColor(SwapAsciiCase(name), found) && found == defined);
        }
        FUZZ_CHECK(table.GetMaxNameLength() >= name.size());
    }
    return 0;
}
