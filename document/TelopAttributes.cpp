/*
 * Writes face names into font records and compares fonts and whole attribute sets by value.
 */
#include "TelopAttributes.h"

#include <algorithm>
#include <cstring>

void SetFace(LOGFONT& lf, const std::string& face)
{
    // Clearing the whole field first leaves no rest of a longer old name and provides the
    // terminating zero, since at most 31 of the 32 bytes are copied.
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    std::memcpy(lf.lfFaceName, face.data(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
}

bool SameFont(const LOGFONT& a, const LOGFONT& b)
{
    // Not a memcmp: bytes behind the face name's terminating zero may differ between two equal
    // fonts.
    return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
           a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
           a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
           a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily &&
           std::strncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
}

bool operator==(const CTelopAttributes& a, const CTelopAttributes& b)
{
    // A member added to the struct must be added here as well, or two sets that differ only in it
    // compare equal.
    return a.m_crText == b.m_crText && a.m_crBack == b.m_crBack && SameFont(a.m_lfHorz, b.m_lfHorz) &&
           SameFont(a.m_lfVert, b.m_lfVert) && a.m_nOutline == b.m_nOutline && a.m_crOutline == b.m_crOutline &&
           a.m_bOutlineFill == b.m_bOutlineFill && a.m_bVertical == b.m_bVertical && a.m_crHatch == b.m_crHatch &&
           a.m_nHatchType == b.m_nHatchType && a.m_nHatchSpacing == b.m_nHatchSpacing &&
           a.m_bTransparent == b.m_bTransparent && a.m_nLineSpacing == b.m_nLineSpacing &&
           a.m_bColorMarkup == b.m_bColorMarkup && a.m_bShowRuby == b.m_bShowRuby &&
           a.m_nShowRubyLevel == b.m_nShowRubyLevel && a.m_bRubyMarkup == b.m_bRubyMarkup;
}
