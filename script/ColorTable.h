// The process-wide table of colour names used by scripts (".bc", ".tc", ".dc", "$(...)<Red>").
// Starts empty; the 16 built-in names are filled in when the first dot-line is classified.
// Names compare without regard to case (ASCII and full-width letters); ".dc" replaces or adds.
#pragma once

#include "WinTypes.h"

#include <string>
#include <vector>

class CColorTable {
public:
    static CColorTable& Instance();

    // Fills in the 16 built-in entries when the table is empty.
    void EnsureBuiltIns();
    BOOL LookupColor(const std::string& name, COLORREF& value) const;
    // TRUE when an entry of that name existed and was changed; FALSE when one was appended.
    BOOL DefineColor(const std::string& name, COLORREF value);
    // Removes every entry; the built-ins come back at the next classified dot-line.
    void RemoveAll() { m_entries.clear(); }
    std::size_t GetCount() const { return m_entries.size(); }
    // Entry access in table order, index below GetCount().
    const std::string& GetName(std::size_t index) const { return m_entries[index].name; }
    COLORREF GetValue(std::size_t index) const { return m_entries[index].value; }
    // Byte length of the longest name; a longer text cannot be a name (folding keeps lengths).
    std::size_t GetMaxNameLength() const;

    // RRGGBB of a six-byte text; a byte that is not a hex digit counts 0.
    static COLORREF ParseHexColor(const std::string& text);
    // A colour value: a known name, else exactly six bytes read as RRGGBB.
    BOOL ReadColorValue(const std::string& text, COLORREF& value) const;

private:
    struct Entry {
        std::string name;
        COLORREF value;
    };
    std::vector<Entry> m_entries;
};
