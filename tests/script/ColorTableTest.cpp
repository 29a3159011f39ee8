/*
 * Checks the table that maps colour names to values, and the reading of a colour from text, by
 * name or as six hex digits. The tests work on the table the fixture hands out through Table(),
 * which holds no names until EnsureBuiltIns or DefineColor puts some in. A failed lookup or read
 * must leave the caller's colour alone, so the tests preset it with a value that no row expects.
 */
#include "ColorTable.h"

#include "ScriptFixture.h"

#include <string>

namespace {

class ColorTableTest : public ScriptFixture {};

TEST_F(ColorTableTest, BuiltInsInTableOrder)
{
    Table().EnsureBuiltIns();
    struct Row {
        const char* name;
        COLORREF value;
    };
    const Row rows[] = {
        {"Black", RGB(0, 0, 0)},       {"Green", RGB(0, 128, 0)},     {"Silver", RGB(192, 192, 192)},
        {"Lime", RGB(0, 255, 0)},      {"Gray", RGB(128, 128, 128)},  {"Olive", RGB(128, 128, 0)},
        {"White", RGB(255, 255, 255)}, {"Yellow", RGB(255, 255, 0)},  {"Maroon", RGB(128, 0, 0)},
        {"Navy", RGB(0, 0, 128)},      {"Red", RGB(255, 0, 0)},       {"Blue", RGB(0, 0, 255)},
        {"Purple", RGB(128, 0, 128)},  {"Teal", RGB(0, 128, 128)},    {"Fuchsia", RGB(255, 0, 255)},
        {"Aqua", RGB(0, 255, 255)},
    };
    // Fatal, because the loop below reads sixteen entries by index.
    ASSERT_EQ(Table().GetCount(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(Table().GetName(i), rows[i].name) << i;
        EXPECT_EQ(Table().GetValue(i), rows[i].value) << rows[i].name;
    }
    // A second call leaves a filled table alone.
    Table().DefineColor("Red", RGB(1, 1, 1));
    // Red is entry 10. Its new value must survive this call, and the count must stay at 16, so the
    // built-ins are neither written again nor appended twice.
    Table().EnsureBuiltIns();
    EXPECT_EQ(Table().GetCount(), 16u);
    EXPECT_EQ(Table().GetValue(10), RGB(1, 1, 1));
}

TEST_F(ColorTableTest, EmptyTableKnowsNoNames)
{
    COLORREF c = 7;
    EXPECT_FALSE(Table().LookupColor("Red", c));
    EXPECT_EQ(c, 7u);
}

TEST_F(ColorTableTest, LookupFoldsCaseButTrimsNothing)
{
    Table().EnsureBuiltIns();
    // "ＡＢｃ" defined, looked up as "ａｂＣ": full-width letters fold like ASCII ones.
    Table().DefineColor("\x82\x60\x82\x61\x82\x83", RGB(1, 2, 3));
    struct Row {
        std::string name;
        bool found;
        COLORREF value;
    };
    const Row rows[] = {
        {"Red", true, RGB(255, 0, 0)},
        {"RED", true, RGB(255, 0, 0)},
        {"rEd", true, RGB(255, 0, 0)},
        {" Red", false, 0},
        {"Red ", false, 0},
        {"Re", false, 0},
        {"", false, 0},
        {"\x82\x81\x82\x82\x82\x62", true, RGB(1, 2, 3)},
        {"\x82\x60\x82\x61", false, 0},
        // Full-width "ＲＥＤ" is a different name from "Red".
        {"\x82\x71\x82\x64\x82\x63", false, 0},
    };
    for (const Row& r : rows) {
        COLORREF c = 0xDEADBEEF;
        EXPECT_EQ(Table().LookupColor(r.name, c) != FALSE, r.found) << r.name;
        EXPECT_EQ(c, r.found ? r.value : 0xDEADBEEF) << r.name;
    }
}

TEST_F(ColorTableTest, DefineReplacesWithoutRegardToCase)
{
    Table().EnsureBuiltIns();
    // The result tells whether an entry was replaced: false for a new name, true for one already
    // there in any case.
    EXPECT_FALSE(Table().DefineColor("Orange", RGB(255, 128, 0)));
    EXPECT_EQ(Table().GetCount(), 17u);
    EXPECT_TRUE(Table().DefineColor("ORANGE", RGB(255, 160, 0)));
    EXPECT_EQ(Table().GetCount(), 17u);
    // Replacing changes the value but keeps the spelling of the first definition.
    EXPECT_EQ(Table().GetName(16), "Orange");
    COLORREF c = 0;
    EXPECT_TRUE(Table().LookupColor("orange", c));
    EXPECT_EQ(c, RGB(255, 160, 0));
    EXPECT_EQ(Table().GetMaxNameLength(), 7u); // "Fuchsia"
}

TEST_F(ColorTableTest, ParseHexColor)
{
    struct Row {
        const char* text;
        COLORREF value;
    };
    // Each pair of characters is one channel, and a character that is not a hex digit counts as 0
    // instead of failing. In "#ff000" the pairs are "#f", "f0" and "00", giving 15, 240 and 0.
    const Row rows[] = {
        {"000000", RGB(0, 0, 0)},        {"ffffff", RGB(255, 255, 255)}, {"FFFFFF", RGB(255, 255, 255)},
        {"ff0000", RGB(255, 0, 0)},      {"00ff00", RGB(0, 255, 0)},     {"0000ff", RGB(0, 0, 255)},
        {"123456", RGB(0x12, 0x34, 0x56)}, {"aBcDeF", RGB(0xAB, 0xCD, 0xEF)}, {"#ff000", RGB(15, 240, 0)},
        {"zzzzzz", RGB(0, 0, 0)},        {"g0G0 9", RGB(0, 0, 9)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CColorTable::ParseHexColor(r.text), r.value) << r.text;
}

TEST_F(ColorTableTest, ReadColorValue)
{
    Table().EnsureBuiltIns();
    struct Row {
        const char* text;
        bool ok;
        COLORREF value;
    };
    // Text that is no known name is read as hex if it is six bytes long: "#c0c0c0" has seven and
    // "c0c0c" five, so both fail.
    const Row rows[] = {
        {"Silver", true, RGB(192, 192, 192)}, {"silver", true, RGB(192, 192, 192)},
        {"c0c0c0", true, RGB(192, 192, 192)}, {"#c0c0c0", false, 0},
        {"c0c0c", false, 0},                  {"", false, 0},
        {"Silvery", false, 0},
    };
    for (const Row& r : rows) {
        COLORREF c = 0xDEADBEEF;
        EXPECT_EQ(Table().ReadColorValue(r.text, c) != FALSE, r.ok) << r.text;
        EXPECT_EQ(c, r.ok ? r.value : 0xDEADBEEF) << r.text;
    }
    // A six-byte name shadows the hex reading of the same text.
    Table().DefineColor("c0c0c0", RGB(1, 2, 3));
    COLORREF c = 0;
    // Without the name this text would give 192 for each channel.
    EXPECT_TRUE(Table().ReadColorValue("C0C0C0", c));
    EXPECT_EQ(c, RGB(1, 2, 3));
}

} // namespace
