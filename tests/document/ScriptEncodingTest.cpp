// Script files in code page 932 read exactly as before; UTF-8 ones are converted, and what has no
// code page 932 form is reported with its line.
#include "DocFixture.h"

#include "CodePage.h"
#include "ScriptText.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Binary mode matters here, since the tests compare line ends byte for byte.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names of the "*.txt" files in dir, sorted.
std::vector<std::string> TextFiles(const std::string& dir)
{
    // Only the directory itself is listed, so the copies in its "utf-8" folder do not mix with the
    // originals.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".txt")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ScriptText, EveryExampleReadsAsCodePage932Unchanged)
{
    const std::vector<std::string> names = TextFiles(EXAMPLES_DIR);
    // Without a minimum, an empty directory would let the loop below pass with nothing checked.
    ASSERT_GE(names.size(), 5u);
    for (const std::string& name : names) {
        const std::string bytes = ReadAll(std::string(EXAMPLES_DIR) + "/" + name);
        const CScriptText script = DecodeScriptText(bytes);
        EXPECT_EQ(script.encoding, textenc::Encoding::CodePage932) << name;
        // Compared inside EXPECT_TRUE, so a failure prints the name and not two whole files.
        EXPECT_TRUE(script.text == bytes) << name;
    }
}

TEST(ScriptText, TheUtf8CopiesOfTheExamplesReadAsTheOriginals)
{
    const std::vector<std::string> names = TextFiles(EXAMPLES_DIR "/utf-8");
    ASSERT_GE(names.size(), 5u);
    for (const std::string& name : names) {
        const CScriptText script = DecodeScriptText(ReadAll(std::string(EXAMPLES_DIR) + "/utf-8/" + name));
        std::string original = ReadAll(std::string(EXAMPLES_DIR) + "/" + name);
        // Erasing one character at the match removes the CR and leaves the LF: "A\r\nB" becomes
        // "A\nB".
        for (std::size_t at; (at = original.find("\r\n")) != std::string::npos;)
            original.erase(at, 1); // the copies end their lines with LF alone
        EXPECT_EQ(script.encoding, textenc::Encoding::Utf8) << name;
        EXPECT_TRUE(script.text == original) << name;
        EXPECT_TRUE(script.dropped.empty()) << name;
    }
}

TEST(ScriptText, DecodingTable)
{
    const auto cp = textenc::Encoding::CodePage932;
    const auto utf8 = textenc::Encoding::Utf8;
    using Dropped = std::vector<std::pair<std::size_t, char32_t>>;
    // The bytes C3 BD are valid in both encodings, and as UTF-8 they would be one accented letter.
    // Without a mark they stay code page 932, while a UTF-8 mark settles the matter and is itself
    // removed from the text.
    struct Row {
        const char* what;
        std::string bytes;
        std::string text;
        textenc::Encoding encoding;
        Dropped dropped;
    } rows[] = {
        {"code page 932", ".tc(Red)\r\n\x82\xB1\x82\xF1\r\n", ".tc(Red)\r\n\x82\xB1\x82\xF1\r\n", cp, {}},
        {"UTF-8 Japanese", u8".cm 字幕\r\nこんにちは\r\n", ".cm \x8E\x9A\x96\x8B\r\n\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\r\n",
         utf8, {}},
        {"ﾃｽ as code page 932 stays", "\xC3\xBD\r\n", "\xC3\xBD\r\n", cp, {}},
        {"ﾃｽ written in UTF-8 with a mark", "\xEF\xBB\xBF" u8"ﾃｽ\r\n", "\xC3\xBD\r\n", utf8, {}},
        {"a mark on plain ASCII is removed", "\xEF\xBB\xBF" "A\nB", "A\nB", utf8, {}},
        {"what has no form is left out, with its line", u8"一\r\n二\n三😀x\r四é", "\x88\xEA\r\n\x93\xF1\n\x8E\x4Fx\r\x8E\x6C",
         utf8, {{3, 0x1F600}, {4, 0xE9}}},
        {"invalid bytes after a mark", "\xEF\xBB\xBF" "a\xFF" "b", "ab", utf8, {{1, 0xFFFD}}},
    };
    for (const Row& row : rows) {
        const CScriptText script = DecodeScriptText(row.bytes);
        EXPECT_EQ(script.encoding, row.encoding) << row.what;
        EXPECT_EQ(script.text, row.text) << row.what;
        // Copied into pairs, which can be compared and printed as a whole.
        Dropped dropped;
        for (const auto& d : script.dropped)
            dropped.emplace_back(d.line, d.ch);
        EXPECT_EQ(dropped, row.dropped) << row.what;
    }
}

TEST_F(DocFixture, AUtf8ScriptShowsItsTextAndReportsWhatItLeavesOut)
{
    ASSERT_TRUE(m_doc->OpenDocumentFile(WriteFile("u.txt", u8"日本語\r\n.ws(0)\r\nsmile😀!\r\n")));
    // Text is converted before it is queued, so the engine sees code page 932 whatever the file
    // held.
    EXPECT_EQ(m_doc->GetQueue().front(), "\x93\xFA\x96\x7B\x8C\xEA");
    ASSERT_EQ(boxes.size(), 1u);
    const std::string text = cp932::ToUtf8(boxes[0].text);
    EXPECT_NE(text.find(m_dir + "/u.txt"), std::string::npos) << text;
    // The emoji is reported with its line, the third of the script, and its code point.
    EXPECT_NE(text.find(u8"3行目 U+1F600"), std::string::npos) << text;
    Tick();
    Tick();
    // Only the character without a form is lost, and the rest of its line is still shown.
    EXPECT_EQ(Page(), (Texts{"\x93\xFA\x96\x7B\x8C\xEA", "smile!"}));

    boxes.clear();
    ASSERT_TRUE(m_doc->OpenDocumentFile(WriteFile("c.txt", "\x82\xB1\r\n")));
    EXPECT_TRUE(boxes.empty()) << "nothing to report";
}

TEST_F(DocFixture, NamesFromOutsideAreFileSystemBytes)
{
    // The second name has a letter that code page 932 lacks and the third is not valid UTF-8, so a
    // conversion on the way would damage them. The path has to pass through byte for byte.
    const std::string names[] = {u8"日本語.txt", u8"café.txt", "latin1-\xE9.txt"};
    for (const std::string& name : names) {
        ASSERT_TRUE(m_doc->OpenDocumentFile(WriteFile(name, "ok\r\n"))) << name;
        EXPECT_EQ(m_doc->m_strScriptPath, m_dir + "/" + name);
        EXPECT_EQ(m_doc->GetQueue().front(), "ok");
    }
}

TEST_F(DocFixture, NamesInScriptsFindTheirFiles)
{
    ASSERT_EQ(mkdir((m_dir + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((m_dir + u8"/表").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((m_dir + "/Mixed").c_str(), 0700), 0);
    WriteFile("sub/s2.txt", "s2\r\n");
    WriteFile(u8"表/次.txt", "hyou\r\n");
    WriteFile("Mixed/Case.txt", "case\r\n");
    // Names in scripts may use either slash and any letter case, and are turned from code page 932
    // into the names on disk. The second byte of 表 is 0x5C, the code of a backslash, so separators
    // have to be found by character. Replacing by byte would cut that name in the middle.
    struct Row {
        std::string written; // code page 932, as a script holds it
        const char* shown;
    } rows[] = {
        {"sub\\s2.txt", "s2"},
        {"SUB/S2.TXT", "s2"},
        {"Sub\\S2.Txt", "s2"},
        {"\x95\x5C\\\x8E\x9F.txt", "hyou"}, // 表\次.txt: 表's second byte is 0x5C
        {"mixed\\CASE.TXT", "case"},
        {"missing\\s2.txt", "not found"},
    };
    for (const Row& row : rows) {
        // A load that works drops the second line with the rest of the queue, so "not found"
        // appears only when the lookup fails.
        const std::string first = WriteFile("first.txt", ".ld(" + row.written + ")\r\nnot found\r\n");
        ASSERT_TRUE(m_doc->OpenDocumentFile(first));
        Tick();
        EXPECT_EQ(Page(), (Texts{row.shown})) << row.shown;
    }

    // ".ex" names are looked up the same way; URLs are left as written.
    m_client.opened.clear();
    const std::string ex = ".ex(" + m_dir + "\\SUB\\S2.TXT)";
    // The first path is matched to the real names on disk. The last one names no existing file, so
    // only its backslash changes.
    Queue({ex.c_str(), ".ex(https://example.org/a\\b)", ".ex(C:\\a (1).txt)"});
    Tick();
    EXPECT_EQ(m_client.opened, (std::vector<std::string>{m_dir + "/sub/s2.txt", "https://example.org/a\\b", "C:/a (1).txt"}));
}
