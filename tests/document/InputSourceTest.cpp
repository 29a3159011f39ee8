/*
 * Feeds text to the document the way its sources do, by keyboard, clipboard, serial line, plug-in
 * and service, and checks which lines reach the queue. A source has a switch, and text that comes
 * while it is off is dropped. Keyboard, clipboard and serial text gathers in a buffer until a
 * carriage return completes the line, while service text is queued at once. The last tests cover
 * the calls to the client that go with the clipboard switch and the font dialogs.
 */
#include "DocFixture.h"

#include "CodePage.h"

namespace {
std::vector<std::string> Lines(const CTelopDoc& doc)
{
    return std::vector<std::string>(doc.GetQueue().begin(), doc.GetQueue().end());
}
} // namespace

TEST_F(DocFixture, KeyboardBytesAreQueuedUnchangedAtEnter)
{
    m_doc->OnKeyboardText("x"); // off: dropped
    // The call flips the switch, so the three calls in this test turn the keyboard on, off and on
    // again.
    m_doc->OnKeyboardIn();
    for (const char* key : {"a", "b", "\x08", "c", "\r"})
        m_doc->OnKeyboardText(key);
    m_doc->OnKeyboardIn();
    m_doc->OnKeyboardText("y");
    m_doc->OnKeyboardIn();
    // A double-byte character comes as two calls, lead byte and then trail byte, and has to be put
    // together unchanged.
    for (const char* key : {"z", "\x82", "\xA0", "\r", ".", "t", "c", "(", "R", "e", "d", ")", "\r"})
        m_doc->OnKeyboardText(key);
    // The backspace stays in the line as a byte and erases nothing. The literal is split after it
    // because "\x08c" would be read as one longer escape.
    EXPECT_EQ(Lines(*m_doc), (std::vector<std::string>{"ab\x08" "c", "z\x82\xA0", ".tc(Red)"}));
    Tick();
    EXPECT_EQ(m_doc->m_attributes.m_crText, RGB(255, 0, 0)) << "a typed dot-command runs like a script line";
}

TEST_F(DocFixture, SourceTextIsCutAtCarriageReturns)
{
    // Only a carriage return ends a line, and line feeds are dropped wherever they stand. In
    // "a\n\rb\r\r" the first return ends "a", the second "b", and the third an empty line. What
    // follows the last return stays in the buffer, like "thr".
    struct Row {
        void (CTelopDoc::*entry)(const std::string&);
        BOOL CTelopDoc::*source;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        std::string left;
    } rows[] = {
        {&CTelopDoc::OnClipboardText, &CTelopDoc::m_bClipboardIn, {"x", "y\r\n"}, {"xy"}, ""},
        {&CTelopDoc::OnSerialText, &CTelopDoc::m_bSerialIn, {"one\r\ntwo\rthr"}, {"one", "two"}, "thr"},
        {&CTelopDoc::OnSerialText, &CTelopDoc::m_bSerialIn, {"a\n\rb\r\r"}, {"a", "b", ""}, ""},
        {&CTelopDoc::OnSerialText, &CTelopDoc::m_bSerialIn, {"lone\nlf\r"}, {"lonelf"}, ""},
        {&CTelopDoc::OnClipboardText, &CTelopDoc::m_bClipboardIn, {"a\r", "b", "c\r"}, {"a", "bc"}, ""},
    };
    for (const Row& row : rows) {
        TearDown();
        SetUp();
        // Set directly rather than through the menu call, so the clipboard rows do not join the
        // viewer.
        m_doc.get()->*row.source = TRUE;
        for (const std::string& chunk : row.chunks)
            (m_doc.get()->*row.entry)(chunk);
        EXPECT_EQ(Lines(*m_doc), row.lines) << testing::PrintToString(row.chunks);
        const std::string& left = row.source == &CTelopDoc::m_bSerialIn ? m_doc->m_strSerialBuf : m_doc->m_strClipboardBuf;
        EXPECT_EQ(left, row.left);
    }
}

TEST_F(DocFixture, SourcesThatAreOffDropTheirText)
{
    m_doc->OnClipboardText("clip\r");
    m_doc->OnSerialText("serial\r");
    m_doc->OnPluginText("plugin\r");
    EXPECT_EQ(m_doc->GetQueueLength(), 0u);
    // Nothing may stay in the buffer either, or it would turn up in front of the first line after
    // switching on.
    EXPECT_TRUE(m_doc->m_strClipboardBuf.empty());
}

TEST_F(DocFixture, LinesOfSeveralSourcesRunInTheOrderTheirEndsArrived)
{
    m_doc->m_bKeyboardIn = TRUE;
    m_doc->m_bSerialIn = TRUE;
    // "ser" comes first but its line ends last, so "k" is queued ahead of it. Separate buffers
    // keep the two from mixing.
    m_doc->OnSerialText("ser");
    m_doc->OnKeyboardText("k");
    m_doc->OnKeyboardText("\r");
    m_doc->OnSerialText("ial\r");
    EXPECT_EQ(Lines(*m_doc), (std::vector<std::string>{"k", "serial"}));
}

TEST_F(DocFixture, ServiceTextQueuesItsFirstLineOnly)
{
    // The service is on from the start and needs no carriage return: the text up to the first line
    // end is one line, and the rest is dropped.
    m_doc->OnServiceText("first\r\nsecond");
    EXPECT_EQ(Lines(*m_doc), (std::vector<std::string>{"first"}));
    m_doc->OnServiceIn();
    m_doc->OnServiceText("off");
    m_doc->OnServiceIn();
    m_doc->OnServiceText("on again");
    m_doc->OnServiceDisable();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, MB_ICONHAND);
    // Message texts are code page 932 bytes and are converted for the comparison.
    EXPECT_EQ(cp932::ToUtf8(boxes[0].text), u8"同名のDDEｻｰﾊﾞｰが見つかったので、\nDDEｻｰﾋﾞｽ機能を無効にしました。");
    m_doc->OnServiceIn(); // unavailable: the switch stays off
    m_doc->OnServiceText("ignored");
    EXPECT_FALSE(m_doc->m_bServiceIn);
    EXPECT_EQ(Lines(*m_doc), (std::vector<std::string>{"first", "on again"}));
}

TEST_F(DocFixture, ClipboardSwitchJoinsAndLeavesTheViewer)
{
    m_doc->OnClipboardIn();
    m_doc->OnClipboardText("x\r");
    m_doc->OnClipboardIn();
    m_doc->OnClipboardText("y\r");
    // Switching on joins the viewer and switching off leaves it, one call for each change.
    EXPECT_EQ(m_client.clipboardJoins, (std::vector<bool>{true, false}));
    EXPECT_EQ(Lines(*m_doc), (std::vector<std::string>{"x"}));
}

TEST_F(DocFixture, FontDialogsStoreAPositiveHeightAndRefreshOnlyOnOk)
{
    m_doc->OnFontHorz(); // Cancel
    EXPECT_TRUE(m_client.renders.empty());
    EXPECT_EQ(m_doc->m_attributes.m_lfHorz.lfHeight, 24);
    LOGFONT chosen = m_doc->m_attributes.m_lfVert;
    // A negative height is the Windows way to give the character height without internal leading.
    // The document keeps only the size, 36.
    chosen.lfHeight = -36;
    m_client.chosenFont = &chosen;
    m_doc->OnFontVert();
    EXPECT_EQ(m_doc->m_attributes.m_lfVert.lfHeight, 36);
    EXPECT_EQ(m_client.renders.size(), 1u);
    EXPECT_EQ(m_doc->m_attributes.m_lfHorz.lfHeight, 24);
}
