#include "InlineMarkup.h"

#include "ColorTable.h"

#include <algorithm>

BOOL g_bColorMarkup = 0;
BOOL g_bRubyMarkup = 0;

namespace {

// Clears a markup switch while its scan runs, so that the segments the scan creates (which scan
// themselves on construction) are not split again by the same kind of markup; the switch is on
// again when the scan ends, however it ends.
class CScanGuard {
public:
    explicit CScanGuard(BOOL& sw) : m_sw(sw) { m_sw = 0; }
    ~CScanGuard() { m_sw = 1; }
    CScanGuard(const CScanGuard&) = delete;
    CScanGuard& operator=(const CScanGuard&) = delete;

private:
    BOOL& m_sw;
};

void AddPlain(const std::string& text, const SegmentAttributes& line, ISegmentSink& sink)
{
    sink.AddSegment(text, line.crText, line.nOutline, line.crOutline, line.bOutlineFill, nullptr, 0);
}

} // namespace

std::size_t ParseColorArg(const std::string& text, std::size_t pos, COLORREF& color)
{
    if (pos >= text.size() || text[pos] != '<')
        return 0;
    const CColorTable& table = CColorTable::Instance();
    // Neither a name nor six digits can be longer than this, so a line full of '>' stays cheap.
    const std::size_t longest = std::max<std::size_t>(6, table.GetMaxNameLength());
    for (std::size_t close = text.find('>', pos + 1); close != std::string::npos;
         close = text.find('>', close + 1)) {
        const std::size_t length = close - pos - 1;
        if (length > longest)
            break;
        const std::string candidate = text.substr(pos + 1, length);
        COLORREF value = 0;
        if (table.LookupColor(candidate, value)) {
            color = value;
            return length + 2;
        }
        if (length == 6) {
            color = CColorTable::ParseHexColor(candidate);
            return length + 2;
        }
    }
    return 0;
}

std::size_t ParseRubyText(const std::string& text, std::size_t pos, std::string& ruby)
{
    ruby.clear();
    if (pos >= text.size() || text[pos] != '<')
        return 0;
    const std::size_t close = text.find('>', pos + 1);
    if (close == std::string::npos)
        return 0;
    ruby = text.substr(pos + 1, close - pos - 1);
    return close - pos + 1;
}

std::size_t ParseRubyLevel(const std::string& text, std::size_t pos, int& level)
{
    level = 0;
    if (pos >= text.size() || text.size() - pos < 3)
        return 0;
    if (text[pos] != '<' || text[pos + 1] < '0' || text[pos + 1] > '9' || text[pos + 2] != '>')
        return 0;
    level = text[pos + 1] - '0';
    return 3;
}

void ParseRubySpans(const std::string& text, const SegmentAttributes& line, ISegmentSink& sink)
{
    if (!g_bRubyMarkup)
        return;
    CScanGuard guard(g_bRubyMarkup);

    std::string plain;
    auto flushPlain = [&] {
        if (!plain.empty())
            AddPlain(plain, line, sink);
        plain.clear();
    };

    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c != '#') {
            plain += c;
            ++i;
        } else if (i + 1 < n && text[i + 1] == '#') {
            plain += '#';
            i += 2;
        } else if (i + 1 < n && text[i + 1] == '(') {
            flushPlain();
            const std::size_t close = text.find(')', i + 2);
            if (close == std::string::npos) {
                plain.assign(text, i + 2, std::string::npos);
                flushPlain();
                return;
            }
            const std::string base = text.substr(i + 2, close - i - 2);
            i = close + 1;
            std::string ruby;
            int level = 0;
            if (const std::size_t used = ParseRubyText(text, i, ruby)) {
                i += used;
                if (const std::size_t usedLevel = ParseRubyLevel(text, i, level))
                    i += usedLevel;
                else
                    level = 1;
            }
            if (!base.empty())
                sink.AddSegment(base, line.crText, line.nOutline, line.crOutline, line.bOutlineFill, ruby.c_str(),
                                level);
        } else {
            ++i; // a lone '#' is dropped
        }
    }
    flushPlain();
}

void ParseColorSpans(const std::string& text, const SegmentAttributes& line, ISegmentSink& sink)
{
    if (!g_bColorMarkup)
        return;
    CScanGuard guard(g_bColorMarkup);

    std::string plain;
    // Plain parts between colour spans may still carry ruby.
    auto flushPlain = [&] {
        if (!plain.empty()) {
            if (g_bRubyMarkup)
                ParseRubySpans(plain, line, sink);
            else
                AddPlain(plain, line, sink);
        }
        plain.clear();
    };

    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c != '$') {
            plain += c;
            ++i;
        } else if (i + 1 < n && text[i + 1] == '$') {
            plain += '$';
            i += 2;
        } else if (i + 1 < n && text[i + 1] == '(') {
            flushPlain();
            const std::size_t close = text.find(')', i + 2);
            if (close == std::string::npos) {
                // An open span at the end is ordinary text without its "$(".
                plain.assign(text, i + 2, std::string::npos);
                flushPlain();
                return;
            }
            const std::string span = text.substr(i + 2, close - i - 2);
            i = close + 1;
            COLORREF crText = line.crText;
            COLORREF crOutline = line.crOutline;
            if (const std::size_t used = ParseColorArg(text, i, crText)) {
                i += used;
                i += ParseColorArg(text, i, crOutline);
            }
            if (!span.empty())
                sink.AddSegment(span, crText, line.nOutline, crOutline, line.bOutlineFill, nullptr, 0);
        } else {
            ++i; // a lone '$' is dropped
        }
    }
    flushPlain();
}
