/*
 * Feeds script files with awkward bytes to the document and checks the line queue, the page and
 * the message boxes. Each test writes its file, opens it through OpenDocumentFile, then reads the
 * queue directly or lets Tick run it onto the page. Script bytes are in code page 932, where a
 * character can take two bytes, while paths are UTF-8.
 */
#include "DocFixture.h"

#include "CodePage.h"

#include <random>

TEST_F(DocFixture, LineEndsOfAScriptFile)
{
    // CR LF is one line end, and a line end at the very end adds no empty line. In "a\r\r\nb" the
    // first CR ends "a" and the CR LF after it ends an empty line, so three lines come out.
    struct Row {
        std::string content;
        std::vector<std::string> lines;
    } rows[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\rc", {"a", "b", "c"}}, // a lone CR ends a line too
        {"a\n\r\nb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"", {}},
        {"\r\n", {""}},
        {std::string("x\0y\nz", 5), {"x", "z"}}, // a line ends at a NUL byte
    };
    for (const Row& row : rows) {
        // The rows share one document, so a row also fails if lines of the row before stay queued.
        const std::string path = WriteFile("s.txt", row.content);
        ASSERT_TRUE(m_doc->OpenDocumentFile(path));
        EXPECT_EQ(std::vector<std::string>(m_doc->GetQueue().begin(), m_doc->GetQueue().end()), row.lines)
            << testing::PrintToString(row.content);
    }
}

TEST_F(DocFixture, LongLinesBecomeSeveralPiecesWithoutSplittingCharacters)
{
    std::string exact(4095, 'a');
    std::string longer(5000, 'b');
    // 4094 single bytes, then a double-byte character across the 4095 boundary
    std::string kanji = std::string(4094, 'c') + "\x82\xA0" + "d";
    // A piece holds at most 4095 bytes: 4095 gives one piece with no empty one after it, 5000
    // gives 4095 + 905, and the third line breaks after 4094 so that its two-byte character moves
    // on whole.
    const std::string path = WriteFile("long.txt", exact + "\r\n" + longer + "\r\n" + kanji + "\r\n");
    ASSERT_TRUE(m_doc->OpenDocumentFile(path));
    const auto& q = m_doc->GetQueue();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0], exact);
    EXPECT_EQ(q[1], std::string(4095, 'b'));
    EXPECT_EQ(q[2], std::string(905, 'b'));
    EXPECT_EQ(q[3], std::string(4094, 'c'));
    // The literal is split because "\xA0d" would read d as a further hex digit.
    EXPECT_EQ(q[4], "\x82\xA0" "d");
}

TEST_F(DocFixture, OpeningReplacesQueueAndPageButKeepsAttributes)
{
    Queue({".tc(Red)", "shown", ".ws(5000)", "queued"});
    Tick();
    const std::string path = WriteFile("b.txt", "B\n");
    ASSERT_TRUE(m_doc->OpenDocumentFile(path));
    EXPECT_FALSE(m_doc->m_bWaiting);
    EXPECT_TRUE(Page().empty());
    Tick();
    EXPECT_EQ(Page(), (Texts{"B"}));
    EXPECT_EQ(m_doc->m_displayList[0].m_crText, RGB(255, 0, 0));
}

TEST_F(DocFixture, AFileThatCannotBeOpenedIsReportedAndChangesNothing)
{
    Queue({"shown", ".ws(5000)", "queued"});
    Tick();
    EXPECT_FALSE(m_doc->OpenDocumentFile(m_dir + "/missing.txt"));
    EXPECT_FALSE(m_doc->OpenDocumentFile(m_dir));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find("missing.txt"), std::string::npos);
    EXPECT_EQ(Page(), (Texts{"shown"}));
    // The wait line stays at the head of the queue while it holds, so it counts along with
    // "queued".
    EXPECT_EQ(m_doc->GetQueueLength(), 2u);
    EXPECT_TRUE(m_doc->m_strScriptPath.empty());
}

TEST_F(DocFixture, BinaryGarbageNeverCrashesOrHangs)
{
    // A fixed seed gives the same junk on every run, so a failure can be repeated.
    std::mt19937 rng(932);
    std::string junk(200000, '\0');
    for (char& c : junk)
        c = static_cast<char>(rng() & 0xFF);
    junk += "\x82"; // a lone lead byte at the very end
    Queue({".ic(1)", ".rc(1)"}); // markup scans see the junk too
    Tick();
    const std::string path = WriteFile("junk.bin", junk);
    ASSERT_TRUE(m_doc->OpenDocumentFile(path));
    EXPECT_GT(m_doc->GetQueueLength(), 100u);
    // Run it: waits are bounded by stopping, loads of random names find nothing.
    for (int i = 0; i < 50 && m_doc->GetQueueLength() > 0; ++i) {
        m_doc->m_bKeyPending = FALSE;
        m_doc->m_bClickPending = FALSE;
        Tick(100000);
        if (m_doc->m_bWaiting)
            m_doc->OnStopScript();
    }
    EXPECT_EQ(m_doc->GetQueueLength(), 0u);
}

TEST_F(DocFixture, JapaneseFileNamesAreFoundThroughTheFileSystemsEncoding)
{
    // The name is UTF-8 on disk but two code page 932 bytes in the script, so the load works only
    // if the name is converted.
    WriteFile(u8"次.txt", "next\r\n");
    const std::string first = WriteFile("first.txt", ".ld(\x8E\x9F.txt)\r\n"); // .ld(次.txt) in code page 932
    ASSERT_TRUE(m_doc->OpenDocumentFile(first));
    Tick();
    EXPECT_EQ(Page(), (Texts{"next"}));
    EXPECT_EQ(m_doc->m_strScriptPath, m_dir + u8"/次.txt");
}
