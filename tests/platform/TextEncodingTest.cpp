/*
 * Covers how text of unknown origin is read and turned into code page 932 or file names. The
 * detection table pairs each byte string with two answers, one without knowledge of the source and
 * one for a source that has sent UTF-8 before. The conversion test checks what is left out and
 * where it stood, and the path tests turn script names into file system paths, then look them up
 * in a real folder. The tests are independent; only the lookup test touches the disk.
 */
#include "CodePage.h"
#include "PathLookup.h"
#include "TextEncoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using textenc::Encoding;

// In these rows the hint matters only where the bytes are valid in both encodings and their UTF-8
// reading has no sequence longer than two bytes. C3 BD is one accented letter or two katakana, so
// the hint decides. A valid three-byte sequence is taken as UTF-8 without it, broken UTF-8 stays
// code page 932 despite it, and plain ASCII reports code page 932 either way.
TEST(TextEncoding, WhichReadingWins)
{
    const auto utf8 = Encoding::Utf8;
    const auto cp = Encoding::CodePage932;
    struct Row {
        const char* what;
        std::string bytes;
        Encoding plain;        // nothing known about the source
        Encoding knownUtf8;    // the source has sent UTF-8 before
    } rows[] = {
        {"ASCII reads the same either way", ".tc(Red)\r\nHello", cp, cp},
        {"UTF-8 Japanese", u8"こんにちは", utf8, utf8},
        {"code page 932 Japanese", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD", cp, cp},
        {"half-width katakana that is also UTF-8 (ý)", "\xC3\xBD", cp, utf8},
        {"two such pairs", "\xC3\xBD\xC3\xBD", cp, utf8},
        {"katakana before a full-width katakana (Ã A in UTF-8)", "\xC3\x83\x41", cp, utf8},
        {"katakana that break UTF-8 (ﾃｽﾄ)", "\xC3\xBD\xC4", cp, cp},
        {"UTF-8 of two bytes that is not code page 932 (Cyrillic)", u8"Привет", utf8, utf8},
        {"UTF-8 Latin accents only: also katakana, so code page 932", u8"café", cp, utf8},
        {"UTF-8 with an emoji", u8"a😀b", utf8, utf8},
        {"overlong form", "\xC0\xAF", cp, cp},
        {"surrogate in UTF-8", "\xED\xA0\x80", cp, cp},
        {"past U+10FFFF", "\xF4\x90\x80\x80", cp, cp},
        {"cut sequence at the end", u8"日本\xE8\xAA", cp, cp},
        {"level-2 kanji then katakana: valid UTF-8 of three bytes", "\xE0\xA0\xB1", utf8, utf8},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(textenc::DetectEncoding(row.bytes), row.plain) << row.what;
        EXPECT_EQ(textenc::DetectEncoding(row.bytes, Encoding::Utf8), row.knownUtf8) << row.what;
    }
}

TEST(TextEncoding, DroppingConversionNamesWhatHasNoCodePageForm)
{
    std::u32string dropped;
    // Only 日 has a code page form, 93 FA. The expected literal is split before b because b is a
    // hex digit and would otherwise join the \xFA escape.
    EXPECT_EQ(cp932::FromUtf8Dropping(u8"aé日😀b\xFF", dropped), "a\x93\xFA" "b");
    EXPECT_EQ(dropped, (std::u32string{0xE9, 0x1F600, 0xFFFD}));

    // Where each piece stood, and whether it was a character (U+FFFD itself is one) or broken bytes.
    std::vector<cp932::DroppedPiece> pieces;
    // Offsets count bytes of the UTF-8 input: a is at 0, é at 1, the cut sequence E3 81 at 3, b at
    // 5, the genuine U+FFFD at 6 and the stray FF at 9. Both the cut sequence and the genuine
    // character report code FFFD, so only the utf8 flag tells them apart.
    EXPECT_EQ(cp932::FromUtf8Dropping("a\xC3\xA9\xE3\x81" "b\xEF\xBF\xBD\xFF", pieces), "ab");
    const struct {
        std::size_t offset, length;
        char32_t code;
        bool utf8;
    } want[] = {{1, 2, 0xE9, true}, {3, 2, 0xFFFD, false}, {6, 3, 0xFFFD, true}, {9, 1, 0xFFFD, false}};
    // This must stop the test on a mismatch, since the loop below indexes want by the number of
    // pieces.
    ASSERT_EQ(pieces.size(), std::size(want));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].offset, want[i].offset) << i;
        EXPECT_EQ(pieces[i].length, want[i].length) << i;
        EXPECT_EQ(pieces[i].code, want[i].code) << i;
        EXPECT_EQ(pieces[i].utf8, want[i].utf8) << i;
    }
}

TEST(PathLookup, ScriptNamesBecomeFileSystemPaths)
{
    struct Row {
        std::string written; // code page 932
        std::string path;
    } rows[] = {
        {"sub\\s2.txt", "sub/s2.txt"},
        {"\x95\x5C\\a.txt", u8"表/a.txt"}, // 表 ends in 0x5C: not a separator
        {"C:\\x\\y", "C:/x/y"},
        {"\x93\xFA\x96\x7B.txt", u8"日本.txt"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(pathlookup::FromScriptName(row.written), row.path) << row.path;
}

TEST(PathLookup, MissingNamesAreMatchedWithoutRegardToCase)
{
    char tmpl[] = "/tmp/velmora-lookup-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    ASSERT_EQ(mkdir((dir + "/Sub").c_str(), 0700), 0);
    // Full-width and Cyrillic names check that case is ignored beyond ASCII.
    ASSERT_EQ(mkdir((dir + u8"/ＡＢ").c_str(), 0700), 0);
    std::ofstream(dir + "/Sub/Script.TXT") << "x";
    std::ofstream(dir + "/Sub/both.txt") << "x";
    // Needs a file system that distinguishes case. A request for Both.txt matches neither name
    // exactly, and BOTH.txt wins because B (0x42) sorts before b (0x62).
    std::ofstream(dir + "/Sub/BOTH.txt") << "x";
    std::ofstream(dir + u8"/ＡＢ/Дом.txt") << "x";
    struct Row {
        std::string asked;
        bool found;
        std::string result;
    } rows[] = {
        {dir + "/Sub/Script.TXT", true, dir + "/Sub/Script.TXT"},
        {dir + "/sub/script.txt", true, dir + "/Sub/Script.TXT"},
        {dir + "/SUB//SCRIPT.txt", true, dir + "/Sub/Script.TXT"},
        {dir + "/Sub/Both.txt", true, dir + "/Sub/BOTH.txt"}, // two match: the first in byte order
        {dir + u8"/ａｂ/дом.TXT", true, dir + u8"/ＡＢ/Дом.txt"},
        {dir + "/sub/nothing.txt", false, ""},
        {dir + "/sub/script.txt/x", false, ""},
    };
    for (const Row& row : rows) {
        std::string found;
        EXPECT_EQ(pathlookup::FindNoCase(row.asked, found), row.found) << row.asked;
        // After a failed lookup only the return value is checked; the content of found is left
        // open.
        if (row.found) {
            EXPECT_EQ(found, row.result) << row.asked;
        }
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}
