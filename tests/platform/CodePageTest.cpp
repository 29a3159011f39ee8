#include "CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, ByteClasses)
{
    EXPECT_TRUE(cp932::IsLeadByte(0x81));
    EXPECT_TRUE(cp932::IsLeadByte(0x9F));
    EXPECT_TRUE(cp932::IsLeadByte(0xE0));
    EXPECT_TRUE(cp932::IsLeadByte(0xFC));
    EXPECT_FALSE(cp932::IsLeadByte(0xA0)); // half-width katakana are single bytes
    EXPECT_FALSE(cp932::IsLeadByte('A'));
    EXPECT_TRUE(cp932::IsTrailByte(0x40));
    EXPECT_FALSE(cp932::IsTrailByte(0x7F));
    EXPECT_FALSE(cp932::IsTrailByte(0x3F));

    const std::string s = "a\x82\xA0\x82"; // a, あ, lone lead byte at the end
    EXPECT_EQ(cp932::CharLength(s, 0), 1u);
    EXPECT_EQ(cp932::CharLength(s, 1), 2u);
    EXPECT_EQ(cp932::CharLength(s, 3), 1u);
    EXPECT_EQ(cp932::CharLength(s, 4), 0u);
}

TEST(CodePage, RoundTripsJapaneseText)
{
    const std::string utf8 = u8"ＭＳ ゴシック、ｼﾘｱﾙ～";
    const std::string bytes = cp932::FromUtf8(utf8);
    EXPECT_EQ(bytes.substr(0, 4), "\x82\x6c\x82\x72");
    EXPECT_EQ(cp932::ToUtf8(bytes), utf8);
    EXPECT_EQ(cp932::ToUtf16(bytes), cp932::ToUtf16(cp932::FromUtf16(u"ＭＳ ゴシック、ｼﾘｱﾙ～")));
}

TEST(CodePage, BadInputIsReplacedNotLost)
{
    // A lone lead byte, then valid text: the rest must survive. An unassigned pair is one character.
    EXPECT_EQ(cp932::ToUtf8("\x82!"), "\xEF\xBF\xBD!");
    EXPECT_EQ(cp932::ToUtf8("\x85\x40z"), "\xEF\xBF\xBDz");
    EXPECT_EQ(cp932::ToUtf8(std::string("x\0y", 3)), std::string("x\0y", 3));
    EXPECT_EQ(cp932::FromUtf8(u8"a😀b"), "a?b");
    EXPECT_EQ(cp932::FromUtf8("a\xFF" "b"), "a?b");
}

TEST(CodePage, CaseFoldingCoversAsciiAndFullWidthLettersOnly)
{
    struct Row {
        const char* a;
        const char* b;
        bool equal;
    } rows[] = {
        {"Red", "rED", true},
        {"Red", " Red", false},
        {"\x82\x60\x82\x61", "\x82\x81\x82\x82", true},   // ＡＢ / ａｂ
        {"\x82\x60", "A", false},                           // full-width is not ASCII
        {"\x83\x9F", "\x83\xBF", false},                    // Greek is not folded
        {"\x82\xA0", "\x82\xA0", true},
        {"ab", "abc", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(cp932::EqualNoCase(r.a, r.b), r.equal) << r.a << " vs " << r.b;
}
