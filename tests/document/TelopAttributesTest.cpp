// Two attribute sets are equal exactly when every member is: a member left out of the comparison
// would let the page cache keep a page that the attributes no longer draw.
#include "TelopAttributes.h"

#include <gtest/gtest.h>

#include <functional>

// A member added to CTelopAttributes needs a row here, because the loop checks only what the table
// lists. The two fonts get a row per field, so a comparison that passes over one of these fields
// is caught by name.
TEST(TelopAttributes, EveryMemberTakesPartInEquality)
{
    struct Row {
        const char* member;
        // Kept as a function so that the same change can be applied to two separate objects.
        std::function<void(CTelopAttributes&)> change;
    } rows[] = {
        {"m_crText", [](CTelopAttributes& a) { a.m_crText = RGB(1, 2, 3); }},
        {"m_crBack", [](CTelopAttributes& a) { a.m_crBack = RGB(1, 2, 3); }},
        {"m_lfHorz height", [](CTelopAttributes& a) { a.m_lfHorz.lfHeight = 30; }},
        {"m_lfHorz weight", [](CTelopAttributes& a) { a.m_lfHorz.lfWeight = FW_BOLD; }},
        {"m_lfHorz italic", [](CTelopAttributes& a) { a.m_lfHorz.lfItalic = 1; }},
        {"m_lfHorz pitch and family", [](CTelopAttributes& a) { a.m_lfHorz.lfPitchAndFamily = 1; }},
        {"m_lfHorz face", [](CTelopAttributes& a) { SetFace(a.m_lfHorz, "Gothic"); }},
        {"m_lfVert escapement", [](CTelopAttributes& a) { a.m_lfVert.lfEscapement = 2700; }},
        {"m_lfVert face", [](CTelopAttributes& a) { SetFace(a.m_lfVert, "@Gothic"); }},
        {"m_nOutline", [](CTelopAttributes& a) { a.m_nOutline = 1; }},
        {"m_crOutline", [](CTelopAttributes& a) { a.m_crOutline = RGB(1, 2, 3); }},
        {"m_bOutlineFill", [](CTelopAttributes& a) { a.m_bOutlineFill = TRUE; }},
        {"m_bVertical", [](CTelopAttributes& a) { a.m_bVertical = TRUE; }},
        {"m_crHatch", [](CTelopAttributes& a) { a.m_crHatch = RGB(1, 2, 3); }},
        {"m_nHatchType", [](CTelopAttributes& a) { a.m_nHatchType = 1; }},
        {"m_nHatchSpacing", [](CTelopAttributes& a) { a.m_nHatchSpacing = 1; }},
        {"m_bTransparent", [](CTelopAttributes& a) { a.m_bTransparent = TRUE; }},
        {"m_nLineSpacing", [](CTelopAttributes& a) { a.m_nLineSpacing = 1; }},
        {"m_bColorMarkup", [](CTelopAttributes& a) { a.m_bColorMarkup = TRUE; }},
        {"m_bShowRuby", [](CTelopAttributes& a) { a.m_bShowRuby = TRUE; }},
        {"m_nShowRubyLevel", [](CTelopAttributes& a) { a.m_nShowRubyLevel = 1; }},
        {"m_bRubyMarkup", [](CTelopAttributes& a) { a.m_bRubyMarkup = TRUE; }},
    };
    const CTelopAttributes defaults;
    // Two untouched sets must be equal first, or the inequality checks below would prove nothing.
    EXPECT_TRUE(defaults == CTelopAttributes{});
    for (const Row& row : rows) {
        CTelopAttributes changed;
        row.change(changed);
        // This also fails when a row's value happens to be the member's default, so a new row must
        // pick a different one.
        EXPECT_FALSE(changed == defaults) << row.member;
        EXPECT_TRUE(changed != defaults) << row.member;
        // A second object built the same way must compare equal, which an operator that finds
        // differences everywhere would not pass.
        CTelopAttributes same;
        row.change(same);
        EXPECT_TRUE(changed == same) << row.member;
    }
}

TEST(TelopAttributes, FaceNamesCompareUpToTheirTerminator)
{
    CTelopAttributes a;
    CTelopAttributes b;
    SetFace(a.m_lfHorz, "Gothic");
    SetFace(b.m_lfHorz, "Gothic");
    // "Gothic" fills bytes 0 to 5 and its terminator byte 6, so a comparison of the whole array
    // would see byte 20 and call the fonts different.
    b.m_lfHorz.lfFaceName[20] = 'x'; // behind the terminator: not part of the name
    EXPECT_TRUE(a == b);
    SetFace(b.m_lfHorz, std::string(40, 'A')); // cut to 31 bytes and its terminator
    // LF_FACESIZE is 32, so 31 of the 40 letters remain; reading the array as a C string relies on
    // the terminator being there.
    EXPECT_EQ(std::string(b.m_lfHorz.lfFaceName), std::string(LF_FACESIZE - 1, 'A'));
}
