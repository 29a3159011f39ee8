/*
 * Checks how the two fonts, horizontal and vertical, travel between the document's attributes and
 * the settings file. Fonts are read into the attributes when a document is set up, changed there
 * by script commands and written back when it is closed. ReadFontProfile and WriteFontProfile are
 * also called directly to see what a section does to a given LOGFONT.
 */
#include "DocFixture.h"

#include <cstring>
#include <sstream>

namespace {
// Face names are held as code page 932 bytes, so tests compare them byte for byte.
const char kGothic[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e"; // ＭＳ ゴシック
}

TEST_F(DocFixture, FontDefaultsWithoutSettings)
{
    for (const LOGFONT* lf : {&m_doc->m_attributes.m_lfHorz, &m_doc->m_attributes.m_lfVert}) {
        EXPECT_EQ(lf->lfHeight, 24);
        EXPECT_EQ(lf->lfWeight, 400);
        EXPECT_EQ(lf->lfCharSet, DEFAULT_CHARSET);
    }
    EXPECT_STREQ(m_doc->m_attributes.m_lfHorz.lfFaceName, kGothic);
    // A leading "@" selects the face with glyphs turned for vertical writing.
    EXPECT_EQ(std::string(m_doc->m_attributes.m_lfVert.lfFaceName), std::string("@") + kGothic);
}

TEST_F(DocFixture, FontSectionsAreReadAsStored)
{
    // The sign of the height is dropped, and 257 is 0x101, whose low byte is 1.
    WriteFile("velmora.ini", "[FontHorz]\nHeight=-18\nWeight=700\nItalic=257\nFaceName=IPAGothic\n"
                             "[FontVert]\nHeight=0\nFaceName=Ignored\n");
    // The fixture's own document was set up before this file was written, so a second one is
    // needed to read it.
    CTelopDoc doc(m_profile, m_clock);
    doc.AddView(&m_client);
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.m_attributes.m_lfHorz.lfHeight, 18);
    EXPECT_EQ(doc.m_attributes.m_lfHorz.lfWeight, 700);
    EXPECT_EQ(doc.m_attributes.m_lfHorz.lfItalic, 1) << "low byte";
    EXPECT_STREQ(doc.m_attributes.m_lfHorz.lfFaceName, "IPAGothic");
    EXPECT_EQ(doc.m_attributes.m_lfVert.lfHeight, 24) << "Height 0 skips the section";
    EXPECT_EQ(std::string(doc.m_attributes.m_lfVert.lfFaceName), std::string("@") + kGothic);
}

TEST_F(DocFixture, FontsRoundTripAndOtherSettingsSurvive)
{
    WriteFile("velmora.ini", "; hand-written\n[Velmora]\nDdeServiceName=x\n[FontHorz]\nUnknown=keep\n");
    LOGFONT lf{};
    lf.lfHeight = 40;
    lf.lfWeight = 700;
    lf.lfItalic = 1;
    lf.lfUnderline = 1;
    lf.lfCharSet = 128;
    lf.lfPitchAndFamily = 0x31;
    std::strcpy(lf.lfFaceName, "@\x82\x6c\x82\x72 \x96\xbe\x92\xa9"); // @ＭＳ 明朝
    CTelopDoc::WriteFontProfile(m_profile, "FontHorz", lf);
    LOGFONT back{};
    back.lfHeight = 1;
    // The section is found although it is written in lower case here.
    CTelopDoc::ReadFontProfile(m_profile, "fonthorz", back);
    EXPECT_EQ(back.lfHeight, 40);
    EXPECT_EQ(back.lfWeight, 700);
    EXPECT_EQ(back.lfItalic, 1);
    EXPECT_EQ(back.lfUnderline, 1);
    EXPECT_EQ(back.lfCharSet, 128);
    EXPECT_EQ(back.lfPitchAndFamily, 0x31);
    EXPECT_STREQ(back.lfFaceName, lf.lfFaceName);
    EXPECT_EQ(m_profile.GetProfileString("Velmora", "DdeServiceName"), "x");
    EXPECT_EQ(m_profile.GetProfileString("FontHorz", "Unknown"), "keep");
    std::ifstream in(m_profile.GetPath());
    std::stringstream all;
    all << in.rdbuf();
    // Searching backwards from position 0 can match only at the very start, so the comment must
    // still be the first line.
    EXPECT_EQ(all.str().rfind("; hand-written\n", 0), 0u);
}

TEST_F(DocFixture, ScriptFontChangesAreWrittenAtClose)
{
    Queue({".fs(0,40)", ".ff(1,IPAMincho)"});
    Tick();
    // Script changes live in the attributes until the document is closed, and only then reach the
    // settings.
    m_doc->OnCloseDocument();
    EXPECT_EQ(m_profile.GetProfileInt("FontHorz", "Height", 0), 40);
    EXPECT_EQ(m_profile.GetProfileString("FontVert", "FaceName"), "IPAMincho");
}

TEST_F(DocFixture, LongFaceNamesInSettingsAreNotTaken)
{
    // lfFaceName has room for 32 bytes with the ending null, so a name of 32 letters does not fit.
    // The face lf started with stays, while the height from the same section is still taken.
    WriteFile("velmora.ini", "[FontHorz]\nHeight=30\nFaceName=" + std::string(32, 'f') + "\n");
    LOGFONT lf = m_doc->m_attributes.m_lfHorz;
    CTelopDoc::ReadFontProfile(m_profile, "FontHorz", lf);
    EXPECT_EQ(lf.lfHeight, 30);
    EXPECT_STREQ(lf.lfFaceName, kGothic);
}
