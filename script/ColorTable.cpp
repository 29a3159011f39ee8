/*
 * Keeps the colour names in a vector in the order they were added and searches it from the front,
 * ignoring case. Definitions and lookups compare names the same way, so one name never gets two
 * entries through them. Reading a value tries the names first and the hex digits second.
 */
#include "ColorTable.h"

#include "CodePage.h"

#include <algorithm>

namespace {

struct BuiltIn {
    const char* name;
    COLORREF value;
};

// The HTML 4 basic colour keywords, in the order scripts have always found them.
constexpr BuiltIn kBuiltIns[] = {
    {"Black", RGB(0, 0, 0)},       {"Green", RGB(0, 128, 0)},     {"Silver", RGB(192, 192, 192)},
    {"Lime", RGB(0, 255, 0)},      {"Gray", RGB(128, 128, 128)},  {"Olive", RGB(128, 128, 0)},
    {"White", RGB(255, 255, 255)}, {"Yellow", RGB(255, 255, 0)},  {"Maroon", RGB(128, 0, 0)},
    {"Navy", RGB(0, 0, 128)},      {"Red", RGB(255, 0, 0)},       {"Blue", RGB(0, 0, 255)},
    {"Purple", RGB(128, 0, 128)},  {"Teal", RGB(0, 128, 128)},    {"Fuchsia", RGB(255, 0, 255)},
    {"Aqua", RGB(0, 255, 255)},
};

// A bad byte and '0' both give 0, so the caller cannot tell them apart.
BYTE HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<BYTE>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<BYTE>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<BYTE>(c - 'a' + 10);
    return 0;
}

} // namespace

CColorTable& CColorTable::Instance()
{
    static CColorTable table;
    return table;
}

void CColorTable::EnsureBuiltIns()
{
    // One entry defined beforehand is enough to keep the built-ins out, so this has to run before
    // the first definition.
    if (!m_entries.empty())
        return;
    for (const BuiltIn& b : kBuiltIns)
        m_entries.push_back(Entry{b.name, b.value});
}

BOOL CColorTable::LookupColor(const std::string& name, COLORREF& value) const
{
    for (const Entry& e : m_entries) {
        if (cp932::EqualNoCase(e.name, name)) {
            value = e.value;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CColorTable::DefineColor(const std::string& name, COLORREF value)
{
    for (Entry& e : m_entries) {
        if (cp932::EqualNoCase(e.name, name)) {
            // The entry keeps its index and its first spelling: defining "red" changes the value
            // under "Red".
            e.value = value;
            return TRUE;
        }
    }
    m_entries.push_back(Entry{name, value});
    return FALSE;
}

// An empty table gives 0; the built-ins alone give 7, from "Fuchsia".
std::size_t CColorTable::GetMaxNameLength() const
{
    std::size_t longest = 0;
    for (const Entry& e : m_entries)
        longest = std::max(longest, e.name.size());
    return longest;
}

COLORREF CColorTable::ParseHexColor(const std::string& text)
{
    // Only six-byte texts are meant to get here; missing bytes count 0 like any non-digit.
    auto digit = [&text](std::size_t i) { return i < text.size() ? HexValue(text[i]) : BYTE{0}; };
    // "FF8000" gives the pairs 255, 8 * 16 + 0 = 128 and 0; "1G" would give 16.
    auto pair = [&digit](std::size_t i) { return static_cast<BYTE>(digit(i) * 16 + digit(i + 1)); };
    return RGB(pair(0), pair(2), pair(4));
}

BOOL CColorTable::ReadColorValue(const std::string& text, COLORREF& value) const
{
    // A name wins over the hex reading, so ".dc" can give a six-byte text a meaning of its own.
    if (LookupColor(text, value))
        return TRUE;
    // On this path value keeps what the caller had in it.
    if (text.size() != 6)
        return FALSE;
    value = ParseHexColor(text);
    return TRUE;
}
