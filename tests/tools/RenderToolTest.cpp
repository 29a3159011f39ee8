// velmora-render as a user runs it: a script in, one PNG per refresh out, the trace and the dump
// on stdout, one-line errors on stderr.
#include "RenderRun.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <fstream>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

} // namespace

using RenderTool = RenderFixture;

TEST_F(RenderTool, OneFramePerRefreshAtItsVirtualTime)
{
    // Four refreshes are expected: the two waits, the .wk and the end of the script. The waits add
    // up as 100 + 300 = 400 and 500 + 1000 = 1500.
    const std::string script = Script(".bc(Navy)\r\n.ws(300)\r\nA\r\n.wk\r\n.ws(1000)\r\n.cl\r\nB\r\n");
    const RunResult run = Render("--size 64x32 --out " + dir + " " + script);
    EXPECT_EQ(run.status, 0);
    // ticks at 100, 200 ...: .ws(300) from 100; .wk at 400 ends at the next tick; .ws(1000) from
    // 500; the end at 1500
    EXPECT_EQ(Frames(dir), (Lines{"0001-00000100.png", "0002-00000400.png", "0003-00000500.png", "0004-00001500.png"}));
    QImage first(QString::fromStdString(dir + "/0001-00000100.png"));
    ASSERT_EQ(first.size(), QSize(64, 32));
    // The mask drops alpha. The bottom right corner is away from the text, so it shows the bare
    // background, Navy being 000080.
    EXPECT_EQ(first.pixel(63, 31) & 0xFFFFFF, 0x000080u);
}

TEST_F(RenderTool, AlphaPicturesCarryCoverageWithoutHalo)
{
    // White text on red makes mixing visible in the green channel: a half-covered edge pixel
    // blended with ff0000 would have green near 128, while unmixed white keeps 255 and puts the
    // coverage in alpha alone.
    const std::string script = Script(".tp(1)\r\n.bc(ff0000)\r\n.tc(ffffff)\r\n.fs(0,40)\r\n\x81\xa1\r\n"); // ■
    ASSERT_EQ(Render("--size 60x50 --out " + dir + " " + script).status, 0);
    QImage image(QString::fromStdString(dir + "/0001-00000100.png"));
    EXPECT_TRUE(image.hasAlphaChannel());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(qAlpha(image.pixel(59, 49)), 0) << "background is transparent";
    int opaqueWhite = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 255 && (p & 0xFFFFFF) == 0xFFFFFF)
                ++opaqueWhite;
            // Fully transparent pixels are passed over, since their colour is never seen.
            if (qAlpha(p) > 0) {
                EXPECT_GE(qGreen(p), 250) << "edge pixel mixed with the red background at " << x << "," << y;
            }
        }
    // Without this lower bound an empty picture would pass, as the loop above checks only pixels
    // that are visible.
    EXPECT_GT(opaqueWhite, 100);
}

// Text in the key colour with an outline: the letter's body is see-through, only the red outline
// stands, with smooth edges on both of its sides.
TEST_F(RenderTool, HollowTextShowsOnlyItsOutline)
{
    const std::string script =
        Script(".bc(Black)\r\n.tc(Black)\r\n.ol(3)\r\n.oc(Red)\r\n.tp(1)\r\n.fs(0,60)\r\n\x81\xa1\r\n"); // ■
    ASSERT_EQ(Render("--size 90x80 --out " + dir + " " + script).status, 0);
    QImage image(QString::fromStdString(dir + "/0001-00000100.png"));
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.hasAlphaChannel());
    int partial = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 0)
                continue;
            // The comparison adds 1 for each partly covered pixel. Fully transparent ones were
            // skipped above, so what is counted is the smooth edge.
            partial += qAlpha(p) < 255;
            // The colour must be pure red even where alpha is low; a trace of the black body or
            // background would pull red below 250.
            ASSERT_TRUE(qRed(p) >= 250 && qGreen(p) <= 5 && qBlue(p) <= 5)
                << "not the red outline at " << x << "," << y << ": " << std::hex << p;
        }
    EXPECT_GT(partial, 8);
    // Through the middle of the square: outside, outline, hollow body, outline, outside.
    const int y = 5 + 30;
    // Equal neighbours collapse into one character, so the string grows only where the row
    // changes: "...###...###.." becomes ".#.#.". The threshold of 128 turns each smooth edge into
    // a single change instead of a run of its own.
    std::string runs;
    for (int x = 0; x < image.width(); ++x) {
        const char c = qAlpha(image.pixel(x, y)) > 128 ? '#' : '.';
        if (runs.empty() || runs.back() != c)
            runs += c;
    }
    EXPECT_EQ(runs, ".#.#.");
}

TEST_F(RenderTool, BadArgumentsAndMissingScripts)
{
    // A script that works, so that in the rows using it the argument under test is the only thing
    // wrong.
    const std::string good = Script("A\r\n");
    // The usage rows cover a missing script, malformed sizes, limits that are not a number,
    // negative or beyond 32 bits, an unknown option, a value given to a switch, a second script
    // and an option without its value.
    struct Row {
        std::string args;
        bool usage; // a command-line error shows the usage line; a file error does not
    } rows[] = {
        {"", true},
        {"--size 0x10 x.txt", true},
        {"--size=64x32x " + good, true},
        {"--out " + good + " " + good, false}, // a file, not a folder
        {"--out /proc/self " + good, false},   // a folder nobody can create files in
        {"--out " + dir + " " + dir + "/missing.txt", false},
        {"--until x " + good, true},
        {"--until -5 " + good, true},
        {"--until 99999999999 " + good, true},
        {"--frames " + good, true},
        {"--trace=1 " + good, true},
        {good + " " + good, true},
        {"--out", true},
    };
    for (const Row& row : rows) {
        const RunResult run = Render(row.args);
        // Both kinds of failure share status 2; only the number of lines on stderr tells them
        // apart.
        EXPECT_EQ(run.status, 2) << row.args;
        const Lines lines = SplitLines(run.err);
        // This has to be an ASSERT, because the lines are indexed right below.
        ASSERT_EQ(lines.size(), row.usage ? 2u : 1u) << row.args << ": " << run.err;
        EXPECT_NE(lines[0].find("velmora-render: "), std::string::npos) << row.args << ": " << run.err;
        if (row.usage) {
            EXPECT_EQ(lines[1].rfind("Usage: velmora-render ", 0), 0u) << row.args << ": " << run.err;
        }
        EXPECT_TRUE(run.out.empty()) << row.args;
    }
    // The missing-script row names dir as its output folder, so a frame written before the script
    // was found would show up here.
    EXPECT_TRUE(Frames(dir).empty());
}

TEST_F(RenderTool, HelpVersionAndOptionForms)
{
    // In the last form help wins: the unknown option after it is not reported, and stderr stays
    // empty.
    for (const char* args : {"--help", "-h", "--help --bogus"}) {
        const RunResult run = Render(args);
        EXPECT_EQ(run.status, 0) << args;
        // Searching backwards from position 0 can only match at the very start, so this reads as
        // "begins with".
        EXPECT_EQ(run.out.rfind("Usage: velmora-render ", 0), 0u) << args;
        EXPECT_NE(run.out.find("Exit status:"), std::string::npos) << args;
        EXPECT_EQ(run.err, "") << args;
    }
    for (const char* args : {"--version", "-V"}) {
        const RunResult run = Render(args);
        EXPECT_EQ(run.status, 0) << args;
        EXPECT_EQ(run.out.rfind("velmora-render ", 0), 0u) << args;
        EXPECT_EQ(SplitLines(run.out).size(), 1u) << args;
    }
    // --opt=value, and -- before a script whose name begins with '-'.
    Script("A\r\n", "-dash.txt");
    // A folder of its own, so the frame list holds this run's picture and nothing else.
    const std::string out = OutDir("eq");
    const RunResult run = Render("--size=48x24 --out=" + out + " -- " + dir + "/-dash.txt");
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Frames(out), (Lines{"0001-00000100.png"}));
    EXPECT_EQ(QImage(QString::fromStdString(out + "/0001-00000100.png")).size(), QSize(48, 24));
}

TEST_F(RenderTool, OutFolderIsMadeAndOnlyOldFramesAreRemoved)
{
    const std::string script = Script(".ws(100)\r\nA\r\n");
    // Neither "new" nor "deeper" exists yet, so the tool has to make both levels.
    const std::string out = dir + "/new/deeper";
    ASSERT_EQ(Render("--size 32x32 --out " + out + " " + script).status, 0);
    EXPECT_EQ(Frames(out), (Lines{"0001-00000100.png", "0002-00000200.png"}));

    // An earlier, longer run's frames go; anything not named like a frame stays.
    const Lines kept = {"0009-00000900.png.bak", "001-00000100.png", "0001-0000010.png", "notes.png", "0003-00000300.txt"};
    // Each name misses the frame pattern in one way: a further suffix, three digits in the number,
    // seven digits in the time, no numbers at all, or another extension.
    for (const std::string& name : kept)
        std::ofstream(out + "/" + name) << "x";
    std::ofstream(out + "/0007-00000700.png") << "x";
    // Five digits still count as a frame number, so this file must go although a number is
    // normally padded to four.
    std::ofstream(out + "/12345-00001200.png") << "x";
    ASSERT_EQ(Render("--size 32x32 --out " + out + " " + script).status, 0);
    // The order is by name: the first two agree up to "0001-0000010", where '.' sorts before '0'.
    // The .bak and .txt files are not listed because Frames takes *.png only, so the loop below
    // checks for them by name.
    EXPECT_EQ(Frames(out), (Lines{"0001-0000010.png", "0001-00000100.png", "0002-00000200.png", "001-00000100.png", "notes.png"}));
    for (const std::string& name : kept)
        EXPECT_TRUE(QFile::exists(QString::fromStdString(out + "/" + name))) << name;
}

TEST_F(RenderTool, ScriptNamesAreTheFileSystemsBytes)
{
    // The third name holds the single byte E9, which is not valid UTF-8 before a dot. It can be
    // opened only if the argument's bytes reach the file system unchanged, without a trip through
    // decoded text.
    struct Row {
        std::string name;
        std::string content;
    } rows[] = {
        {u8"日本語.txt", "A\r\n"},
        {u8"café.txt", "A\r\n"},
        {"latin1-\xE9.txt", "A\r\n"},
        {u8"sub dir/with space.txt", "A\r\n"},
    };
    // Script does not create folders, so the one in the last row has to exist first.
    QDir().mkpath(QString::fromStdString(dir + "/sub dir"));
    for (const Row& row : rows) {
        // row refers into the array, so the pointer difference is its index: the folders are f0 to
        // f3, and no row sees another's frames.
        const std::string out = OutDir("f" + std::to_string(&row - rows));
        // The quotes around the script path keep the shell from splitting it at its spaces.
        const RunResult run = Render("--size 32x32 --out " + out + " '" + Script(row.content, row.name) + "'");
        EXPECT_EQ(run.status, 0) << row.name << ": " << run.err;
        EXPECT_EQ(Frames(out).size(), 1u) << row.name;
    }
}

TEST_F(RenderTool, ScriptsBesideAProgramInAJapaneseFolderAreFound)
{
    // A copy of the program in a folder with a Japanese name: ".ld" looks beside it last.
    const std::string folder = dir + u8"/字幕ツール";
    QDir().mkpath(QString::fromStdString(folder));
    ASSERT_TRUE(QFile::copy(VELMORA_RENDER, QString::fromStdString(folder + "/velmora-render")));
    std::ofstream(folder + "/Beside.txt", std::ios::binary) << ".tc(Lime)\r\n\x8E\x9A\r\n"; // 字
    // first.txt lies in dir and the wanted script only beside the copied program, so the search
    // has to go on to that folder. The name also differs in case from Beside.txt and must still
    // match.
    Script(".ld(beside.TXT)\r\nnot found\r\n", "first.txt");
    const std::string out = OutDir("frames");
    const RunResult run = RunRender("--dump --out " + out + " " + dir + "/first.txt", dir + "/stderr.txt",
                                    folder + "/velmora-render");
    EXPECT_EQ(run.status, 0) << run.err;
    // The dump shows the attributes at the end of the run, and nothing but Beside.txt sets the
    // text colour to Lime, 00ff00.
    EXPECT_NE(run.out.find(".tc(00ff00)"), std::string::npos) << "the script beside the program ran: " << run.out;
}

TEST_F(RenderTool, CharactersLeftOutAreReportedInTheExitStatus)
{
    // The script is UTF-8 here, and the emoji is the character that gets dropped; the rest of its
    // line must still be drawn.
    const RunResult run = Render("--size 64x32 --trace --out " + dir + " " + Script(u8"字幕😀\r\nok\r\n"));
    // Status 1 marks a run that finished but left something out, unlike the 2 of a refused command
    // line. The frame is written all the same.
    EXPECT_EQ(run.status, 1);
    const Lines err = SplitLines(run.err);
    ASSERT_EQ(err.size(), 1u) << run.err;
    EXPECT_NE(err[0].find(u8"1行目 U+1F600"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(u8"\"字幕\""), std::string::npos) << run.out;
    EXPECT_EQ(Frames(dir).size(), 1u);
}

TEST_F(RenderTool, TraceListsThePiecesOfEveryFrame)
{
    // A line with quotes and a backslash, then the same page twice more (the waits change
    // nothing), then a ruby segment.
    const std::string script = Script(".ol(2)\r\n.op(1)\r\n.oc(00ff00)\r\n.tc(1a2b3c)\r\nSay \"hi\" \\ now\r\n"
                                      ".ws(100)\r\n.ws(100)\r\n.ol(0)\r\n.rc(1)\r\n.rb(1)\r\n"
                                      "#(\x8a\xbf\x8e\x9a)<\x82\xa9\x82\xf1\x82\xb6>\r\n"); // 漢字 かんじ
    const std::string out = OutDir("frames");
    const RunResult run = Render("--size 320x200 --trace --out " + out + " " + script);
    ASSERT_EQ(run.status, 0) << run.err;
    const Lines lines = SplitLines(run.out);
    // Quotes and backslashes inside the text are each escaped with a backslash, so the closing
    // quote can be told from one in the text.
    const std::string first = "piece x=0 y=0 outline=2 fill=1 text=1a2b3c edge=00ff00 vertical=0 \"Say \\\"hi\\\" \\\\ now\"";
    // Three frame lines and five pieces: one piece on each of the first two pages, three on the
    // last.
    ASSERT_EQ(lines.size(), 8u) << run.out;
    EXPECT_EQ(lines[0], "frame 1 t=100 320x200 " + out + "/0001-00000100.png");
    EXPECT_EQ(lines[1], first);
    EXPECT_EQ(lines[2], "frame 2 t=200 320x200 " + out + "/0002-00000200.png");
    EXPECT_EQ(lines[3], first) << "an unchanged page still reports its pieces";
    // The end: ruby on (spacing raised to 50). Row 1: 24 + 2 * 2 high, 14 above it; row 2 starts
    // at 14 + 28 + 12.
    EXPECT_EQ(lines[4], "frame 3 t=300 320x200 " + out + "/0003-00000300.png");
    // Ruby moved the same line down by 14: a spacing of 50 percent on a row of 28 gives 28 * 150 /
    // 100 - 28. The second row has no outline, so its share is 24 * 150 / 100 - 24 = 12.
    EXPECT_EQ(lines[5], "piece x=0 y=14 outline=2 fill=1 text=1a2b3c edge=00ff00 vertical=0 \"Say \\\"hi\\\" \\\\ now\"");
    EXPECT_EQ(lines[6], "piece x=0 y=54 outline=0 fill=1 text=1a2b3c edge=00ff00 vertical=0 \"" u8"漢字" "\"");
    // The ruby: half height (12) above the row, centred on its base.
    int x = -1, y = -1;
    char text[64] = {};
    // The x is read instead of compared, because it depends on the widths of the installed font.
    // %63s stops at white space and leaves room for the terminator in text.
    ASSERT_EQ(std::sscanf(lines[7].c_str(), "piece x=%d y=%d outline=0 fill=1 text=1a2b3c edge=00ff00 vertical=0 %63s",
                          &x, &y, text), 3)
        << lines[7];
    // One ruby row above the base: 54 - 12 = 42.
    EXPECT_EQ(y, 42);
    EXPECT_GE(x, 0);
    // Were each character as wide as it is high, three of 12 over two of 24 would start at (48 -
    // 36) / 2 = 6; the bounds allow for other widths.
    EXPECT_LT(x, 24);
    EXPECT_EQ(std::string(text), "\"" u8"かんじ" "\"");
    EXPECT_EQ(Frames(out).size(), 3u);
}

TEST_F(RenderTool, DumpGivesTheAttributesAtTheEnd)
{
    const RunResult plain = Render("--size 64x32 --dump --out " + dir + " " + Script("A\r\n"));
    ASSERT_EQ(plain.status, 0);
    // The whole dump is compared, so both the order and the starting values count. Only .wz comes
    // from the command line here, taking its size from --size.
    EXPECT_EQ(SplitLines(plain.out),
              (Lines{".fs(0,24)", ".fs(1,24)", u8".ff(0,ＭＳ ゴシック)", u8".ff(1,@ＭＳ ゴシック)", ".fv(0)", ".bc(000000)",
                     ".wz(0,0,64,32)", ".il(0)", ".rb(0)", ".hc(0000ff)", ".ht(0)", ".hs(0)", ".tp(0)", ".tc(ffffff)",
                     ".ol(0)", ".oc(ff0000)", ".op(0)", ".ic(0)", ".rc(0)", ".tm(0)"}));

    const std::string out = OutDir("moved");
    const RunResult moved =
        Render("--size 64x32 --dump --out " + out + " " +
               Script(".fs(0,30)\r\n.tc(1a2b3c)\r\n.tm(1)\r\n.wz(10,20,200,100)\r\n.wz(-5,7)\r\nA\r\n", "m.txt"));
    ASSERT_EQ(moved.status, 0);
    const Lines lines = SplitLines(moved.out);
    // The dump lists every attribute whether or not the script touched it, so the count stays at
    // 20 and the fixed indexes below hold.
    ASSERT_EQ(lines.size(), 20u) << moved.out;
    EXPECT_EQ(lines[0], ".fs(0,30)");
    EXPECT_EQ(lines[6], ".wz(-5,7,200,100)") << "the last position, the size of the first .wz";
    EXPECT_EQ(lines[13], ".tc(1a2b3c)");
    EXPECT_EQ(lines[19], ".tm(1)");
    // Each .wz draws before it moves: the first at the old size, later frames at the new one.
    const Lines frames = Frames(out);
    // Two from the .wz commands and one from the end of the script.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(QImage(QString::fromStdString(out + "/" + frames[0])).size(), QSize(64, 32));
    EXPECT_EQ(QImage(QString::fromStdString(out + "/" + frames[1])).size(), QSize(200, 100));
    EXPECT_EQ(QImage(QString::fromStdString(out + "/" + frames[2])).size(), QSize(200, 100));
}

TEST_F(RenderTool, OpeningAFileOnlyNamesIt)
{
    // The file name itself has brackets and a space, so it must not end at the first ')'. What
    // follows the closing bracket is left out of the message.
    const RunResult run = Render("--size 32x32 --out " + dir + " " + Script(".ex(/tmp/a (1).txt) more\r\nA\r\n"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "velmora-render: not opening /tmp/a (1).txt\n");
    EXPECT_EQ(Frames(dir), (Lines{"0001-00000100.png"}));
}

TEST_F(RenderTool, UntilEndsTheRunAtItsTick)
{
    // The refreshes fall at 100 and, after the wait, at 100 + 1000 = 1100. The limit is inclusive:
    // 1099 loses the second frame and 1100 keeps it. A limit of 0 ends before the first tick and
    // is still a success.
    const std::string script = Script(".ws(1000)\r\nA\r\n");
    struct Row {
        const char* until;
        Lines frames;
    } rows[] = {
        {"1099", {"0001-00000100.png"}},
        {"1100", {"0001-00000100.png", "0002-00001100.png"}},
        {"0", {}},
    };
    for (const Row& row : rows) {
        const std::string out = OutDir(std::string("until-") + row.until);
        const RunResult run = Render("--size 32x32 --until " + std::string(row.until) + " --out " + out + " " + script);
        EXPECT_EQ(run.status, 0) << row.until;
        EXPECT_EQ(Frames(out), row.frames) << row.until;
    }
}

TEST_F(RenderTool, ScriptFailuresLaterOnAreNotExitFailures)
{
    // Unlike a script missing from the command line, which gives status 2, one missing inside a
    // script does not stop the run: the line after it is still drawn.
    const RunResult run = Render("--size 32x32 --out " + dir + " " + Script(".ld(missing.txt)\r\nA\r\n"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "") << "a script name found nowhere is passed over silently";
    EXPECT_EQ(Frames(dir), (Lines{"0001-00000100.png"}));
}
