/*
 * Decodes a script's bytes into code page 932 text and words the report on characters lost on the
 * way. DecodeScriptText picks the encoding once for the whole file, then converts UTF-8 line by
 * line and records each lost character; DroppedCharsMessage turns that record into one message.
 */
#include "ScriptText.h"

#include "CodePage.h"

#include <cstdio>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kListedMax = 5;

} // namespace

CScriptText DecodeScriptText(std::string_view bytes)
{
    CScriptText script;
    bool bom = false;
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        bytes.remove_prefix(kByteOrderMark.size());
        bom = true;
    }
    // A byte-order mark settles the encoding, so detection is asked only without one. Code page
    // 932 bytes are copied unchanged and nothing can be dropped.
    if (!bom && textenc::DetectEncoding(bytes) == textenc::Encoding::CodePage932) {
        script.text = std::string(bytes);
        return script;
    }
    script.encoding = textenc::Encoding::Utf8;
    script.text.reserve(bytes.size());
    // Line by line, so that each dropped character can be told with its line.
    std::size_t line = 1;
    std::size_t pos = 0;
    std::u32string dropped;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        dropped.clear();
        script.text += cp932::FromUtf8Dropping(bytes.substr(pos, end - pos), dropped);
        for (const char32_t ch : dropped)
            script.dropped.push_back({line, ch});
        if (end == bytes.size())
            break;
        std::size_t next = end + 1;
        if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n')
            ++next;
        // The line ending is copied as it was, CR LF as one ending, so the caller finds the same
        // lines as the count here.
        script.text.append(bytes.substr(end, next - end));
        pos = next;
        ++line;
    }
    return script;
}

std::string DroppedCharsMessage(const std::string& name, const CScriptText& script)
{
    if (script.dropped.empty())
        return std::string();
    std::string list;
    for (std::size_t i = 0; i < script.dropped.size() && i < kListedMax; ++i) {
        char item[48];
        std::snprintf(item, sizeof item, "%s%zu", i ? ", " : "", script.dropped[i].line);
        list += item;
        std::snprintf(item, sizeof item, " U+%04X", static_cast<unsigned>(script.dropped[i].ch));
        list += u8"行目";
        list += item;
    }
    if (script.dropped.size() > kListedMax)
        list += u8", …";
    char count[32];
    std::snprintf(count, sizeof count, "%zu", script.dropped.size());
    return cp932::FromUtf8(name + "\n" + u8"コードページ932にない文字を" + count + u8"文字除きました (" + list + ")。");
}
