// Every example script in the user manual runs as the manual says: the fenced ```velmora blocks
// and the one-line examples of the command table, rendered by velmora-render.
#include "CodePage.h"
#include "RenderRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Example {
    std::string where; // manual:line, for failure messages
    std::vector<std::string> lines;
    bool fromTable = false;
};

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Trim(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(' ');
    const std::size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<Example> ExamplesOf(const std::string& name)
{
    std::vector<Example> examples;
    const std::vector<std::string> lines = ReadLines(std::string(DOCS_DIR) + "/" + name);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = Trim(lines[i]);
        const std::string where = name + ":" + std::to_string(i + 1);
        if (line == "```velmora") {
            Example example{where, {}, false};
            // The block's own indentation (inside a list item) is not part of the script.
            const std::size_t indent = lines[i].find('`');
            for (++i; i < lines.size() && Trim(lines[i]) != "```"; ++i)
                example.lines.push_back(lines[i].size() > indent ? lines[i].substr(indent) : Trim(lines[i]));
            examples.push_back(example);
        } else if (line.rfind("| `.", 0) == 0) {
            // A row of the command table: its last cell is the example.
            const std::size_t end = line.rfind("` |");
            const std::size_t start = line.rfind("| `", end);
            if (end != std::string::npos && start != std::string::npos && start + 3 < end)
                examples.push_back({where, {line.substr(start + 3, end - start - 3)}, true});
        }
    }
    return examples;
}

// The texts of the pieces of each frame in a --trace output, joined in drawing order.
std::vector<std::string> PageTexts(const std::string& trace)
{
    std::vector<std::string> pages;
    for (const std::string& line : SplitLines(trace)) {
        if (line.rfind("frame ", 0) == 0) {
            pages.emplace_back();
        } else if (line.rfind("piece ", 0) == 0 && !pages.empty()) {
            const std::size_t open = line.find(" \"");
            std::string text;
            for (std::size_t i = open + 2; open != std::string::npos && i + 1 < line.size(); ++i) {
                if (line[i] == '\\' && i + 2 < line.size())
                    ++i;
                text += line[i];
            }
            pages.back() += text;
        }
    }
    return pages;
}

// A text line the reader should see on some page as written: no dot-command, no markup.
bool IsPlainText(const std::string& line)
{
    if (line.empty() || line.find_first_of("$#") != std::string::npos)
        return false;
    return line[0] != '.' || line.rfind("..", 0) == 0;
}

const std::set<std::string> kAttributeCommands = {".fs", ".ff", ".fv", ".bc", ".il", ".rb", ".hc", ".ht", ".hs",
                                                  ".tp", ".tc", ".ol", ".oc", ".op", ".ic", ".rc"};

class ManualExamples : public RenderFixture, public ::testing::WithParamInterface<const char*> {
protected:
    RunResult RenderExample(const Example& example, const std::string& name, const std::string& flags)
    {
        std::string text;
        for (const std::string& line : example.lines)
            text += line + "\r\n";
        // Saved as a reader would save it from the manual: UTF-8. Every character must also have
        // a code page 932 form, the text the program holds.
        EXPECT_EQ(cp932::ToUtf8(cp932::FromUtf8(text)), text) << example.where << ": a character without a code page 932 form";
        const std::string script = Script(text, name + ".txt");
        return Render("--size 640x360 --until 60000 " + flags + " --out " + OutDir(name) + " " + script);
    }
};

TEST_P(ManualExamples, RenderAndShowTheirText)
{
    const std::vector<Example> examples = ExamplesOf(GetParam());
    int blocks = 0;
    int rows = 0;
    for (const Example& example : examples)
        ++(example.fromTable ? rows : blocks);
    EXPECT_GE(blocks, 6) << "the manual's ```velmora blocks were not found";
    EXPECT_EQ(rows, 32) << "one example per dot-command";

    // What an empty run ends with, to see that an attribute command's example changes something.
    const std::string baseline = RenderExample({"baseline", {"x"}, true}, "baseline", "--dump").out;

    int n = 0;
    for (const Example& example : examples) {
        const std::string name = "e" + std::to_string(++n);
        const RunResult run = RenderExample(example, name, example.fromTable ? "--dump" : "--trace");
        // The one message an example may cause: ".ex" names what it would open (status 1 where
        // the renderer reports its messages in its status).
        EXPECT_TRUE(run.status == 0 || (run.status == 1 && !run.err.empty())) << example.where << ": " << run.err;
        for (const std::string& message : SplitLines(run.err)) {
            EXPECT_EQ(message.rfind("velmora-render: not opening ", 0), 0u) << example.where << ": " << message;
        }
        const std::string command = example.lines[0].substr(0, 3);
        if (example.fromTable && command == ".du") {
            // Its whole point: running out of lines shows nothing new.
            EXPECT_TRUE(Frames(dir + "/" + name).empty()) << example.where;
            continue;
        }
        EXPECT_FALSE(Frames(dir + "/" + name).empty()) << example.where << ": no frame";

        if (example.fromTable) {
            if (kAttributeCommands.count(command)) {
                EXPECT_NE(run.out, baseline) << example.where << ": " << example.lines[0] << " changes nothing";
            }
            continue;
        }
        const std::vector<std::string> pages = PageTexts(run.out);
        for (const std::string& line : example.lines) {
            if (!IsPlainText(line))
                continue;
            const std::string shown = line.rfind("..", 0) == 0 ? line.substr(1) : line;
            bool found = false;
            for (const std::string& page : pages)
                found = found || page.find(shown) != std::string::npos;
            EXPECT_TRUE(found) << example.where << ": \"" << shown << "\" is on no page";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Manuals, ManualExamples, ::testing::Values("manual.ja.md", "manual.en.md"),
                         [](const auto& info) { return std::string(info.param).substr(7, 2); });

} // namespace
