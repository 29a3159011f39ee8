// One script line: its classification and the readers of its dot-command arguments.
// Holds its own copy of the line (code page 932 bytes, no CR, LF or NUL). Reading arguments
// changes nothing except through DefineColorArg, which defines a colour name.
#pragma once

#include "WinTypes.h"

#include <string>

// Line kinds: 0 is a text line, 1 to 32 the command ids of the table, 33 an unrecognised dot-line.
enum ScriptLineKind : int {
    LINE_TEXT = 0,
    CMD_FS = 1, CMD_FF, CMD_FV, CMD_BC, CMD_WZ, CMD_IL, CMD_RB, CMD_HC,
    CMD_HT, CMD_HS, CMD_TP, CMD_TC, CMD_OL, CMD_OC, CMD_OP, CMD_IC,
    CMD_RC, CMD_TM, CMD_WT, CMD_WS, CMD_WK, CMD_WM, CMD_WB, CMD_RF,
    CMD_CL, CMD_EX, CMD_LD, CMD_QT, CMD_DU, CMD_CM, CMD_PA, CMD_DC,
    LINE_UNRECOGNIZED = 33,
};

struct ScriptCommand {
    int id;
    const char* keyword; // a dot and two lower-case letters
};
// The 32 commands in table order.
extern const ScriptCommand g_scriptCommands[32];

// Number reading of every numeric field: blanks, optional sign, decimal digits; no digits is 0.
// Values beyond the 32-bit range saturate at INT_MIN / INT_MAX.
int ReadNumber(const std::string& field);

class CScriptLine final {
public:
    explicit CScriptLine(std::string line) : m_strLine(std::move(line)) {}

    int GetKind() const;
    std::string GetText() const;
    BOOL ReadColor(COLORREF& color) const;
    BOOL ReadOutline(int& width) const;
    BOOL ReadOutlineFill(BOOL& on) const;
    BOOL ReadVertical(BOOL& on) const;
    BOOL ReadPosition(int& x, int& y) const;
    BOOL ReadSize(int& width, int& height) const;
    BOOL ReadFontSize(int& which, int& height) const;
    BOOL ReadFontFace(int& which, std::string& face) const;
    BOOL ReadWaitTime(int& ms) const;
    BOOL ReadPath(std::string& path) const;
    BOOL ReadDeferRefresh(BOOL& on) const;
    BOOL ReadLineSpacing(int& percent) const;
    BOOL ReadColorMarkup(BOOL& on) const;
    BOOL ReadLevel(BOOL& on, int& level) const;
    BOOL ReadTopmost(BOOL& on) const;
    BOOL DefineColorArg() const;
    BOOL ReadHatchType(int& type) const;
    BOOL ReadHatchSpacing(int& spacing) const;
    BOOL ReadTransparent(BOOL& on) const;
    std::string GetArgs() const;

    const std::string& GetLine() const { return m_strLine; }

private:
    std::string m_strLine;
};
