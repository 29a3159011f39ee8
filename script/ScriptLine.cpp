#include "ScriptLine.h"

#include "ColorTable.h"

#include <climits>
#include <string_view>

const ScriptCommand g_scriptCommands[32] = {
    {CMD_FS, ".fs"}, {CMD_FF, ".ff"}, {CMD_FV, ".fv"}, {CMD_BC, ".bc"}, {CMD_WZ, ".wz"}, {CMD_IL, ".il"},
    {CMD_RB, ".rb"}, {CMD_HC, ".hc"}, {CMD_HT, ".ht"}, {CMD_HS, ".hs"}, {CMD_TP, ".tp"}, {CMD_TC, ".tc"},
    {CMD_OL, ".ol"}, {CMD_OC, ".oc"}, {CMD_OP, ".op"}, {CMD_IC, ".ic"}, {CMD_RC, ".rc"}, {CMD_TM, ".tm"},
    {CMD_WT, ".wt"}, {CMD_WS, ".ws"}, {CMD_WK, ".wk"}, {CMD_WM, ".wm"}, {CMD_WB, ".wb"}, {CMD_RF, ".rf"},
    {CMD_CL, ".cl"}, {CMD_EX, ".ex"}, {CMD_LD, ".ld"}, {CMD_QT, ".qt"}, {CMD_DU, ".du"}, {CMD_CM, ".cm"},
    {CMD_PA, ".pa"}, {CMD_DC, ".dc"},
};

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

int NumberOf(std::string_view field)
{
    std::size_t i = 0;
    while (i < field.size() && IsBlank(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    // Saturate instead of wrapping: a huge wait or size stays huge and keeps its sign.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + (field[i] - '0');
        if (value > limit)
            value = limit;
    }
    return static_cast<int>(negative ? -value : value);
}

// The fields some readers need: the text before the first comma and the text after it.
struct SplitAtComma {
    bool hasComma = false;
    std::string_view before;
    std::string_view after;

    explicit SplitAtComma(std::string_view args)
    {
        const std::size_t comma = args.find(',');
        if (comma == npos)
            return;
        hasComma = true;
        before = args.substr(0, comma);
        after = args.substr(comma + 1);
    }
    // A comma at position 1 or later: the first field is not empty.
    bool HasFirstField() const { return hasComma && !before.empty(); }
};

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

int ReadNumber(const std::string& field) { return NumberOf(field); }

int CScriptLine::GetKind() const
{
    const std::string& s = m_strLine;
    if (s.empty() || s[0] != '.')
        return LINE_TEXT;

    // No colour can be asked for before the first dot-line, so this is late enough.
    CColorTable::Instance().EnsureBuiltIns();

    std::string key;
    for (std::size_t i = 0; i < s.size() && i < 3; ++i)
        key += AsciiLower(s[i]);
    for (const ScriptCommand& cmd : g_scriptCommands) {
        if (key == cmd.keyword)
            return cmd.id;
    }
    // ".." escapes a text line that starts with a dot.
    if (s.size() >= 2 && s[1] == '.')
        return LINE_TEXT;
    return LINE_UNRECOGNIZED;
}

std::string CScriptLine::GetText() const
{
    if (!m_strLine.empty() && m_strLine[0] == '.')
        return m_strLine.substr(1);
    return m_strLine;
}

std::string CScriptLine::GetArgs() const
{
    const std::size_t open = m_strLine.find('(');
    const std::size_t close = m_strLine.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::string();
    return m_strLine.substr(open + 1, close - open - 1);
}

BOOL CScriptLine::ReadColor(COLORREF& color) const
{
    const std::string args = GetArgs();
    if (args.empty())
        return FALSE;
    return CColorTable::Instance().ReadColorValue(args, color);
}

BOOL CScriptLine::ReadOutline(int& width) const
{
    const std::string args = GetArgs();
    if (args.empty())
        return FALSE;
    const int n = NumberOf(args);
    width = n < 0 ? 0 : (n > 50 ? 50 : n);
    return TRUE;
}

namespace {

// The on/off readers all share one rule: any number but 0 is on.
BOOL ReadOnOff(const std::string& args, BOOL& on)
{
    if (args.empty())
        return FALSE;
    on = NumberOf(args) != 0 ? TRUE : FALSE;
    return TRUE;
}

BOOL ReadPlainNumber(const std::string& args, int& value)
{
    if (args.empty())
        return FALSE;
    value = NumberOf(args);
    return TRUE;
}

} // namespace

BOOL CScriptLine::ReadOutlineFill(BOOL& on) const { return ReadOnOff(GetArgs(), on); }

BOOL CScriptLine::ReadVertical(BOOL& on) const { return ReadOnOff(GetArgs(), on); }

BOOL CScriptLine::ReadPosition(int& x, int& y) const
{
    const std::string args = GetArgs();
    if (args.empty())
        return FALSE;
    const SplitAtComma split(args);
    if (!split.hasComma)
        return FALSE;
    x = NumberOf(split.before);
    y = NumberOf(split.after);
    return TRUE;
}

BOOL CScriptLine::ReadSize(int& width, int& height) const
{
    const std::string args = GetArgs();
    if (args.empty())
        return FALSE;
    const std::size_t c1 = args.find(',');
    if (c1 == std::string::npos)
        return FALSE;
    const std::size_t c2 = args.find(',', c1 + 1);
    if (c2 == std::string::npos)
        return FALSE;
    const std::size_t c3 = args.find(',', c2 + 1);
    if (c3 == std::string::npos)
        return FALSE;
    const std::string_view view(args);
    width = NumberOf(view.substr(c2 + 1, c3 - c2 - 1));
    height = NumberOf(view.substr(c3 + 1));
    return TRUE;
}

BOOL CScriptLine::ReadFontSize(int& which, int& height) const
{
    const std::string args = GetArgs();
    if (args.empty())
        return FALSE;
    const SplitAtComma split(args);
    if (!split.HasFirstField())
        return FALSE;
    const int h = NumberOf(split.after);
    if (h < 1)
        return FALSE;
    which = NumberOf(split.before);
    height = h;
    return TRUE;
}

BOOL CScriptLine::ReadFontFace(int& which, std::string& face) const
{
    const std::string args = GetArgs();
    if (args.empty())
        return FALSE;
    const SplitAtComma split(args);
    if (!split.HasFirstField())
        return FALSE;
    which = NumberOf(split.before);
    face.assign(split.after);
    return TRUE;
}

BOOL CScriptLine::ReadWaitTime(int& ms) const { return ReadPlainNumber(GetArgs(), ms); }

BOOL CScriptLine::ReadPath(std::string& path) const
{
    std::string args = GetArgs();
    if (args.empty())
        return FALSE;
    path = std::move(args);
    return TRUE;
}

BOOL CScriptLine::ReadDeferRefresh(BOOL& on) const { return ReadOnOff(GetArgs(), on); }

BOOL CScriptLine::ReadLineSpacing(int& percent) const
{
    const std::string args = GetArgs();
    if (args.empty())
        return FALSE;
    const int n = NumberOf(args);
    percent = n < 0 ? 0 : (n > 100 ? 100 : n);
    return TRUE;
}

BOOL CScriptLine::ReadColorMarkup(BOOL& on) const { return ReadOnOff(GetArgs(), on); }

BOOL CScriptLine::ReadLevel(BOOL& on, int& level) const
{
    const std::string args = GetArgs();
    if (args.empty())
        return FALSE;
    const int n = NumberOf(args);
    on = n != 0 ? TRUE : FALSE;
    level = n;
    return TRUE;
}

BOOL CScriptLine::ReadTopmost(BOOL& on) const { return ReadOnOff(GetArgs(), on); }

BOOL CScriptLine::DefineColorArg() const
{
    const std::string args = GetArgs();
    if (args.empty())
        return FALSE;
    const SplitAtComma split(args);
    if (!split.HasFirstField())
        return FALSE;
    CColorTable& table = CColorTable::Instance();
    COLORREF value = 0;
    if (!table.ReadColorValue(std::string(split.before), value))
        return FALSE;
    table.DefineColor(std::string(split.after), value);
    return TRUE;
}

BOOL CScriptLine::ReadHatchType(int& type) const { return ReadPlainNumber(GetArgs(), type); }

BOOL CScriptLine::ReadHatchSpacing(int& spacing) const { return ReadPlainNumber(GetArgs(), spacing); }

BOOL CScriptLine::ReadTransparent(BOOL& on) const { return ReadOnOff(GetArgs(), on); }
