// A script file's bytes as the program's text. Code page 932 is taken as it is; UTF-8 (a file
// that starts with a byte-order mark, or whose bytes are UTF-8 by the rule in TextEncoding.h) is
// converted, and the characters that have no code page 932 form are left out and listed, so that
// they can be reported where they are dropped instead of being replaced unseen.
#pragma once

#include "TextEncoding.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct CScriptText {
    struct Dropped {
        std::size_t line; // from 1; CR LF, LF and a lone CR each end a line
        char32_t ch;      // U+FFFD for bytes that were not UTF-8
    };
    std::string text; // code page 932
    textenc::Encoding encoding = textenc::Encoding::CodePage932;
    std::vector<Dropped> dropped;
};

CScriptText DecodeScriptText(std::string_view bytes);

// The report of what was dropped, in code page 932, for the file path (file-system bytes); empty
// when nothing was. Lists the first few characters as U+XXXX with their lines.
std::string DroppedCharsMessage(const std::string& name, const CScriptText& script);
