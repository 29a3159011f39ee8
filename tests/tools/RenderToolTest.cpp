// velmora-render as a user runs it: a script in, one PNG per refresh out.
#include <QImage>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

struct RunResult {
    int status;
    std::string out;
};

RunResult Render(const std::string& args)
{
    const std::string command = std::string(VELMORA_RENDER) + " " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    RunResult run{-1, {}};
    if (!pipe)
        return run;
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe))
        run.out += buffer.data();
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/velmora-render-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string Script(const std::string& text)
    {
        std::ofstream(dir + "/s.txt", std::ios::binary) << text;
        return dir + "/s.txt";
    }
    std::string dir;
};

} // namespace

TEST_F(RenderTool, OneFramePerRefreshAtItsVirtualTime)
{
    const std::string script = Script(".bc(Navy)\r\n.ws(300)\r\nA\r\n.wk\r\n.ws(1000)\r\n.cl\r\nB\r\n");
    const RunResult run = Render("--size 64x32 --out " + dir + " " + script);
    EXPECT_EQ(run.status, 0);
    // ticks at 100, 200 ...: .ws(300) from 100; .wk at 400 ends at the next tick; .ws(1000) from
    // 500; the end at 1500
    FILE* ls = popen(("ls " + dir + " | grep png").c_str(), "r");
    std::string names;
    std::array<char, 256> buffer{};
    while (ls && fgets(buffer.data(), buffer.size(), ls))
        names += buffer.data();
    if (ls)
        pclose(ls);
    EXPECT_EQ(names, "0001-00000100.png\n0002-00000400.png\n0003-00000500.png\n0004-00001500.png\n");
    QImage first(QString::fromStdString(dir + "/0001-00000100.png"));
    ASSERT_EQ(first.size(), QSize(64, 32));
    EXPECT_EQ(first.pixel(63, 31) & 0xFFFFFF, 0x000080u);
}

TEST_F(RenderTool, AlphaPicturesCarryCoverageWithoutHalo)
{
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
            if (qAlpha(p) > 0) {
                EXPECT_GE(qGreen(p), 250) << "edge pixel mixed with the red background at " << x << "," << y;
            }
        }
    EXPECT_GT(opaqueWhite, 100);
}

TEST_F(RenderTool, BadArgumentsAndMissingScripts)
{
    EXPECT_EQ(Render("").status, 2);
    EXPECT_EQ(Render("--size 0x10 x.txt").status, 2);
    EXPECT_EQ(Render("--out " + dir + "/nope " + Script("A\r\n")).status, 2);
    EXPECT_EQ(Render("--out " + dir + " " + dir + "/missing.txt").status, 2);
    EXPECT_EQ(Render("--until x " + Script("A\r\n")).status, 2);
}
