// Running velmora-render from a test: a private folder, the command, its output and its frames.
#pragma once

#include <QDir>
#include <QStringList>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// A status of -1 means the run gave no exit code: popen failed, or the command did not end in a
// normal exit.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// The shell started by popen parses the whole line. args goes in bare, so it can hold several
// words and the caller must quote a path with spaces; program and errFile stand in single quotes.
inline RunResult RunRender(const std::string& args, const std::string& errFile,
                           const std::string& program = VELMORA_RENDER)
{
    // Under LeakSanitizer its list of suppressions would end up among the tool's messages.
    const std::string command = "LSAN_OPTIONS=\"print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}\" '" + program +
                                "' " + args + " 2>'" + errFile + "'";
    FILE* pipe = popen(command.c_str(), "r");
    RunResult run;
    if (!pipe)
        return run;
    std::array<char, 4096> buffer{};
    std::size_t n;
    // Reading to the end before pclose keeps the child from blocking on a full pipe; stderr goes
    // to a file and needs no second reader.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The file is complete only once pclose has waited for the child.
    std::ifstream err(errFile, std::ios::binary);
    std::ostringstream text;
    text << err.rdbuf();
    run.err = text.str();
    return run;
}

// A final line break adds no empty line: "a\n" and "a" both give one line, and empty text gives
// none.
inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The PNG names in a folder, sorted.
inline std::vector<std::string> Frames(const std::string& dir)
{
    std::vector<std::string> names;
    for (const QString& name : QDir(QString::fromStdString(dir)).entryList({"*.png"}, QDir::Files, QDir::Name))
        names.push_back(name.toStdString());
    return names;
}

class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the name must be a writable array.
        char tmpl[] = "/tmp/velmora-render-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string Script(const std::string& text, const std::string& name = "s.txt")
    {
        // The temporary stream closes at the end of this statement, so the script is fully written
        // before a run reads it.
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
        return dir + "/" + name;
    }
    RunResult Render(const std::string& args) { return RunRender(args, dir + "/stderr.txt"); }
    // A fresh folder for frames inside the private one.
    std::string OutDir(const std::string& name)
    {
        const std::string out = dir + "/" + name;
        QDir().mkpath(QString::fromStdString(out));
        return out;
    }

    std::string dir;
};
