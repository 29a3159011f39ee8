// Each entry pairs a command with what it does to the attribute set. Most store what their
// reader returns in one member (".ol" comes clamped by its reader); the font commands pick the
// font by their first argument; ".il" and ".rb" keep room for the ruby, which is drawn in the
// line spacing.
#include "AttributeCommands.h"

#include "ScriptLine.h"

namespace {

using Apply = void (*)(const CScriptLine&, CTelopAttributes&);

struct AttributeCommand {
    int kind;
    Apply apply;
};

template <typename T, BOOL (CScriptLine::*Read)(T&) const, T CTelopAttributes::*Member>
void Store(const CScriptLine& line, CTelopAttributes& attr)
{
    T value{};
    if ((line.*Read)(value))
        attr.*Member = value;
}

LOGFONT& FontOf(CTelopAttributes& attr, int which) { return which == 0 ? attr.m_lfHorz : attr.m_lfVert; }

void SetFontSize(const CScriptLine& line, CTelopAttributes& attr)
{
    int which = 0;
    int height = 0;
    if (line.ReadFontSize(which, height))
        FontOf(attr, which).lfHeight = height;
}

void SetFontFace(const CScriptLine& line, CTelopAttributes& attr)
{
    int which = 0;
    std::string face;
    // A face that does not fit the font record with its terminating zero is ignored, not cut.
    if (line.ReadFontFace(which, face) && face.size() < static_cast<std::size_t>(LF_FACESIZE))
        SetFace(FontOf(attr, which), face);
}

// ".rc" reads its argument as ".rb" does; only whether it is on counts.
void StoreRubyMarkup(const CScriptLine& line, CTelopAttributes& attr)
{
    BOOL on = FALSE;
    int level = 0;
    if (line.ReadLevel(on, level))
        attr.m_bRubyMarkup = on;
}

void RaiseRubySpacing(CTelopAttributes& attr)
{
    if (attr.m_bShowRuby && attr.m_nLineSpacing < 50)
        attr.m_nLineSpacing = 50;
}

void SetLineSpacing(const CScriptLine& line, CTelopAttributes& attr)
{
    Store<int, &CScriptLine::ReadLineSpacing, &CTelopAttributes::m_nLineSpacing>(line, attr);
    RaiseRubySpacing(attr);
}

void SetRuby(const CScriptLine& line, CTelopAttributes& attr)
{
    BOOL on = FALSE;
    int level = 0;
    if (line.ReadLevel(on, level)) {
        attr.m_bShowRuby = on;
        attr.m_nShowRubyLevel = level;
    }
    RaiseRubySpacing(attr);
}

const AttributeCommand kAttributeCommands[] = {
    {CMD_FS, SetFontSize},
    {CMD_FF, SetFontFace},
    {CMD_FV, Store<BOOL, &CScriptLine::ReadVertical, &CTelopAttributes::m_bVertical>},
    {CMD_BC, Store<COLORREF, &CScriptLine::ReadColor, &CTelopAttributes::m_crBack>},
    {CMD_IL, SetLineSpacing},
    {CMD_RB, SetRuby},
    {CMD_HC, Store<COLORREF, &CScriptLine::ReadColor, &CTelopAttributes::m_crHatch>},
    {CMD_HT, Store<int, &CScriptLine::ReadHatchType, &CTelopAttributes::m_nHatchType>},
    {CMD_HS, Store<int, &CScriptLine::ReadHatchSpacing, &CTelopAttributes::m_nHatchSpacing>},
    {CMD_TP, Store<BOOL, &CScriptLine::ReadTransparent, &CTelopAttributes::m_bTransparent>},
    {CMD_TC, Store<COLORREF, &CScriptLine::ReadColor, &CTelopAttributes::m_crText>},
    {CMD_OL, Store<int, &CScriptLine::ReadOutline, &CTelopAttributes::m_nOutline>},
    {CMD_OC, Store<COLORREF, &CScriptLine::ReadColor, &CTelopAttributes::m_crOutline>},
    {CMD_OP, Store<BOOL, &CScriptLine::ReadOutlineFill, &CTelopAttributes::m_bOutlineFill>},
    {CMD_IC, Store<BOOL, &CScriptLine::ReadColorMarkup, &CTelopAttributes::m_bColorMarkup>},
    {CMD_RC, StoreRubyMarkup},
};

} // namespace

bool RunAttributeCommand(const CScriptLine& line, int kind, CTelopAttributes& attributes)
{
    for (const AttributeCommand& command : kAttributeCommands)
        if (command.kind == kind) {
            command.apply(line, attributes);
            return true;
        }
    return false;
}
