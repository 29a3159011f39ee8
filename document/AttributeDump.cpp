/*
 * Turns an attribute set into script text, one command to a line. BuildAttributeDump appends to a
 * single string through two helpers: AppendFormat for numbers and face names, AppendColor for
 * colours, which it gets from FormatColorLine. Both helpers format into a fixed stack buffer
 * first, so a new kind of line must fit that buffer or it is cut.
 */
#include "AttributeDump.h"


#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

void AppendFormat(std::string& out, const char* format, ...)
{
    char line[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have, so the count is capped at the 127
    // characters the buffer holds. The longest call, two faces of 31 bytes, needs 80.
    if (n > 0)
        out.append(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
}

void AppendColor(std::string& out, const char* command, COLORREF color)
{
    char line[32];
    const int n = FormatColorLine(line, sizeof line, command, color);
    if (n > 0)
        out.append(line, static_cast<std::size_t>(n));
}

// The face field is NUL-terminated within its 32 bytes; never read past it.
std::string Face(const LOGFONT& lf)
{
    return std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
}

// A BOOL may be true with a value other than 1; the dump writes exactly 0 or 1.
int Flag(BOOL value) { return value ? 1 : 0; }

} // namespace

int FormatColorLine(char* buffer, std::size_t size, const char* command, COLORREF color)
{
    if (!buffer || size == 0)
        return 0;
    const int n = std::snprintf(buffer, size, "%s(%02x%02x%02x)\r\n", command, GetRValue(color), GetGValue(color),
                                GetBValue(color));
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // When the line is cut, n is still its full length: 13 characters into a 10-byte buffer return
    // 9.
    return static_cast<int>(std::min(static_cast<std::size_t>(n), size - 1));
}

std::string BuildAttributeDump(const CTelopAttributes& attr, const RECT& rc, bool topmost)
{
    std::string dump;
    dump.reserve(512);
    AppendFormat(dump, ".fs(0,%d)\r\n.fs(1,%d)\r\n", static_cast<int>(attr.m_lfHorz.lfHeight),
                 static_cast<int>(attr.m_lfVert.lfHeight));
    AppendFormat(dump, ".ff(0,%s)\r\n.ff(1,%s)\r\n", Face(attr.m_lfHorz).c_str(), Face(attr.m_lfVert).c_str());
    AppendFormat(dump, ".fv(%d)\r\n", Flag(attr.m_bVertical));
    AppendColor(dump, ".bc", attr.m_crBack);
    AppendFormat(dump, ".wz(%d,%d,%d,%d)\r\n", static_cast<int>(rc.left), static_cast<int>(rc.top),
                 static_cast<int>(rc.right - rc.left), static_cast<int>(rc.bottom - rc.top));
    AppendFormat(dump, ".il(%d)\r\n", attr.m_nLineSpacing);
    // Hidden ruby is written as level 0, whatever level is stored.
    AppendFormat(dump, ".rb(%d)\r\n", attr.m_bShowRuby ? attr.m_nShowRubyLevel : 0);
    AppendColor(dump, ".hc", attr.m_crHatch);
    AppendFormat(dump, ".ht(%d)\r\n", attr.m_nHatchType);
    AppendFormat(dump, ".hs(%d)\r\n", attr.m_nHatchSpacing);
    AppendFormat(dump, ".tp(%d)\r\n", Flag(attr.m_bTransparent));
    AppendColor(dump, ".tc", attr.m_crText);
    AppendFormat(dump, ".ol(%d)\r\n", attr.m_nOutline);
    AppendColor(dump, ".oc", attr.m_crOutline);
    AppendFormat(dump, ".op(%d)\r\n", Flag(attr.m_bOutlineFill));
    AppendFormat(dump, ".ic(%d)\r\n", Flag(attr.m_bColorMarkup));
    AppendFormat(dump, ".rc(%d)\r\n", Flag(attr.m_bRubyMarkup));
    AppendFormat(dump, ".tm(%d)\r\n", topmost ? 1 : 0);
    return dump;
}
