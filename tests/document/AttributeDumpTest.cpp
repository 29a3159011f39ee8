/*
 * Checks the text form of a document's display attributes: twenty dot-command lines, each ended by
 * CR LF. The colour formatter is tested by itself first, with its byte order and its behaviour in
 * small buffers. The remaining tests build whole dumps from a document, either after queued script
 * lines have run in a tick or after fields were set directly, and compare single lines by their
 * position. That position is fixed, so adding or moving a line in the dump shifts the expected
 * numbers.
 */
#include "AttributeDump.h"
#include "DocFixture.h"

#include <cstring>
#include <sstream>

namespace {

const std::string kGothic = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e"; // ＭＳ ゴシック

// Whatever follows the last CR LF is not returned as a line but fails the check at the end, so an
// unterminated dump cannot go unnoticed.
std::vector<std::string> Lines(const std::string& dump)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = dump.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(dump.substr(start, end - start));
    EXPECT_EQ(start, dump.size()) << "the dump ends with CR LF";
    return lines;
}

} // namespace

// A COLORREF keeps red in its lowest byte, so RGB(0x1a, 0x2b, 0x3c) is the number 0x3c2b1a.
// Printing that number directly would swap red and blue.
TEST(FormatColorLineTest, RedFirstLowerCaseAndCount)
{
    struct Row {
        COLORREF color;
        const char* line;
    } rows[] = {
        {RGB(0x1a, 0x2b, 0x3c), ".tc(1a2b3c)\r\n"},
        {RGB(255, 0, 0), ".tc(ff0000)\r\n"},
        {RGB(0, 0, 255), ".tc(0000ff)\r\n"},
        {0xFF000000u | RGB(1, 2, 3), ".tc(010203)\r\n"}, // the high byte is not a colour
    };
    for (const Row& row : rows) {
        char buffer[64];
        const int n = FormatColorLine(buffer, sizeof buffer, ".tc", row.color);
        EXPECT_STREQ(buffer, row.line);
        EXPECT_EQ(n, static_cast<int>(std::strlen(row.line)));
    }
}

TEST(FormatColorLineTest, ASmallBufferGetsWhatFitsAndItsCount)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // The full line would be 13 characters. Eight bytes hold seven of them and the terminator, and
    // the result counts what was stored, not what was wanted.
    EXPECT_EQ(FormatColorLine(buffer, sizeof buffer, ".oc", RGB(0xab, 0xcd, 0xef)), 7);
    EXPECT_STREQ(buffer, ".oc(abc");
    EXPECT_EQ(FormatColorLine(buffer, 0, ".oc", 0), 0);
    EXPECT_EQ(buffer[0], '.') << "a size of 0 writes nothing";
}

TEST_F(DocFixture, AttributeDumpOfTheDefaults)
{
    const RECT client{108, 90, 732, 542};
    const std::string expected = ".fs(0,24)\r\n.fs(1,24)\r\n"
                                 ".ff(0," + kGothic + ")\r\n.ff(1,@" + kGothic + ")\r\n"
                                 ".fv(0)\r\n.bc(000000)\r\n.wz(108,90,624,452)\r\n.il(0)\r\n.rb(0)\r\n"
                                 ".hc(0000ff)\r\n.ht(0)\r\n.hs(0)\r\n.tp(0)\r\n.tc(ffffff)\r\n.ol(0)\r\n"
                                 ".oc(ff0000)\r\n.op(0)\r\n.ic(0)\r\n.rc(0)\r\n.tm(0)\r\n";
    // The window line gives position and size, not the far corner: 732 - 108 = 624 and 542 - 90 =
    // 452.
    EXPECT_EQ(BuildAttributeDump(m_doc->m_attributes, client, false), expected);
    EXPECT_EQ(Lines(BuildAttributeDump(m_doc->m_attributes, client, true)).back(), ".tm(1)");
}

TEST_F(DocFixture, AttributeDumpFollowsTheScript)
{
    struct Row {
        std::vector<const char*> script;
        std::size_t line; // 1-based
        std::string expected;
    } rows[] = {
        {{".fs(0,40)"}, 1, ".fs(0,40)"},
        {{".fs(1,36)"}, 2, ".fs(1,36)"},
        {{".fv(1)"}, 5, ".fv(1)"},
        {{".bc(102030)"}, 6, ".bc(102030)"},
        {{".il(7)"}, 8, ".il(7)"},
        {{".rb(3)"}, 9, ".rb(3)"},
        {{".rb(3)", ".rb(0)"}, 9, ".rb(0)"},
        {{".hc(00ff00)"}, 10, ".hc(00ff00)"},
        {{".ht(2)"}, 11, ".ht(2)"},
        {{".hs(4)"}, 12, ".hs(4)"},
        {{".tp(1)"}, 13, ".tp(1)"},
        {{".tc(1a2b3c)"}, 14, ".tc(1a2b3c)"},
        {{".ol(3)"}, 15, ".ol(3)"},
        {{".oc(abcdef)"}, 16, ".oc(abcdef)"},
        {{".op(1)"}, 17, ".op(1)"},
        {{".ic(1)"}, 18, ".ic(1)"},
        {{".rc(1)"}, 19, ".rc(1)"},
    };
    const RECT client{0, 0, 640, 480};
    for (const Row& row : rows) {
        // Every row starts from a new document, so an attribute set by one script cannot satisfy
        // the next row.
        ASSERT_TRUE(m_doc->OnNewDocument());
        for (const char* line : row.script)
            m_doc->QueueLine(line);
        Tick();
        const std::vector<std::string> lines = Lines(BuildAttributeDump(m_doc->m_attributes, client, false));
        ASSERT_EQ(lines.size(), 20u);
        std::ostringstream script;
        for (const char* line : row.script)
            script << line << ' ';
        EXPECT_EQ(lines[row.line - 1], row.expected) << script.str();
        m_doc->OnStopScript();
        m_doc->DeleteContents();
    }
}

TEST_F(DocFixture, AttributeDumpRubyLevelOnlyWhileShown)
{
    m_doc->m_attributes.m_nShowRubyLevel = 3;
    m_doc->m_attributes.m_bShowRuby = FALSE;
    // Index 8 is the ninth line. The stored level 3 is kept while ruby is hidden, but the dump
    // reports 0.
    EXPECT_EQ(Lines(BuildAttributeDump(m_doc->m_attributes, RECT{}, false))[8], ".rb(0)");
    m_doc->m_attributes.m_bShowRuby = TRUE;
    EXPECT_EQ(Lines(BuildAttributeDump(m_doc->m_attributes, RECT{}, false))[8], ".rb(3)");
}

TEST_F(DocFixture, AttributeDumpFaceStopsAtTheEndOfItsField)
{
    // All LF_FACESIZE bytes are filled, so reading the name must stop at the field's size and not
    // run on in search of a terminator.
    std::memset(m_doc->m_attributes.m_lfHorz.lfFaceName, 'A', LF_FACESIZE); // no terminator in the field
    const std::vector<std::string> lines = Lines(BuildAttributeDump(m_doc->m_attributes, RECT{}, false));
    EXPECT_EQ(lines[2], ".ff(0," + std::string(LF_FACESIZE, 'A') + ")");
    EXPECT_EQ(lines[3], ".ff(1,@" + kGothic + ")");
}
