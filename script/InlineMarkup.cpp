#include "InlineMarkup.h"

#include "ColorTable.h"

#include <algorithm>
#include <utility>

namespace {

// The one walk both kinds of markup share, parameterised by its marker byte ("$" or "#"):
// - a byte other than the marker is plain text;
// - the marker twice is one literal marker;
// - the marker and "(" open a span running to the first ")" (no escapes inside); plain text
//   before it is flushed first, then takeSpan gets the span's text and the position after the
//   ")" and returns how many bytes it consumed there as arguments;
// - a span left open at the end is plain text without its opener;
// - the marker before anything else is dropped.
// Markup bytes lie below 0x40, so they are never the trail byte of a double-byte character and a
// byte-wise walk leaves double-byte text whole.
template <class AddPlain, class TakeSpan>
void WalkSpans(const std::string& text, char marker, AddPlain&& addPlain, TakeSpan&& takeSpan)
{
    std::string plain;
    auto flushPlain = [&] {
        if (!plain.empty())
            addPlain(plain);
        plain.clear();
    };

    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c != marker) {
            plain += c;
            ++i;
        } else if (i + 1 < n && text[i + 1] == marker) {
            plain += marker;
            i += 2;
        } else if (i + 1 < n && text[i + 1] == '(') {
            flushPlain();
            const std::size_t close = text.find(')', i + 2);
            if (close == std::string::npos) {
                plain.assign(text, i + 2, std::string::npos);
                break;
            }
            const std::string span = text.substr(i + 2, close - i - 2);
            i = close + 1;
            i += takeSpan(span, i);
        } else {
            ++i;
        }
    }
    flushPlain();
}

MarkupSegment MakeSegment(const std::string& text, const SegmentAttributes& attributes,
                          std::optional<std::string> ruby, int rubyLevel, MarkupSwitches own)
{
    return {text, attributes, std::move(ruby), rubyLevel, SplitMarkup(text, attributes, own)};
}

void ParseRubySpans(const std::string& text, const SegmentAttributes& line, std::vector<MarkupSegment>& out)
{
    // A ruby span's pieces are not split again.
    constexpr MarkupSwitches own = MarkupSwitches::None;
    WalkSpans(
        text, '#', [&](const std::string& plain) { out.push_back(MakeSegment(plain, line, std::nullopt, 0, own)); },
        [&](const std::string& base, std::size_t pos) {
            std::string ruby;
            int level = 0;
            std::size_t used = ParseRubyText(text, pos, ruby);
            if (used) {
                const std::size_t usedLevel = ParseRubyLevel(text, pos + used, level);
                used += usedLevel;
                if (!usedLevel)
                    level = 1;
            }
            // An empty base loses its arguments.
            if (!base.empty())
                out.push_back(MakeSegment(base, line, std::move(ruby), level, own));
            return used;
        });
}

void ParseColorSpans(const std::string& text, const SegmentAttributes& line, MarkupSwitches switches,
                     std::vector<MarkupSegment>& out)
{
    // The colour scan's own segments may still be split by ruby, never by colour again: a
    // span's text is drawn as written, "$$" included.
    const bool ruby = HasSwitch(switches, MarkupSwitches::RubySpans);
    const MarkupSwitches own = ruby ? MarkupSwitches::RubySpans : MarkupSwitches::None;
    WalkSpans(
        text, '$',
        [&](const std::string& plain) {
            // Plain parts between colour spans may carry ruby.
            if (ruby)
                ParseRubySpans(plain, line, out);
            else
                out.push_back(MakeSegment(plain, line, std::nullopt, 0, own));
        },
        [&](const std::string& span, std::size_t pos) {
            SegmentAttributes colored = line;
            std::size_t used = ParseColorArg(text, pos, colored.crText);
            if (used)
                used += ParseColorArg(text, pos + used, colored.crOutline);
            // An empty span adds nothing but still consumes its colours.
            if (!span.empty())
                out.push_back(MakeSegment(span, colored, std::nullopt, 0, own));
            return used;
        });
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

std::vector<MarkupSegment> SplitMarkup(const std::string& text, const SegmentAttributes& line,
                                       MarkupSwitches switches)
{
    std::vector<MarkupSegment> segments;
    if (HasSwitch(switches, MarkupSwitches::ColorSpans))
        ParseColorSpans(text, line, switches, segments);
    else if (HasSwitch(switches, MarkupSwitches::RubySpans))
        ParseRubySpans(text, line, segments);
    return segments;
}
