// velmora's command line, run as a user runs it: help and version need no display, a bad option
// is refused with the usage line, and a missing display is one line and a non-zero status.
#include "RenderRun.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// No display of any kind, unless the row sets one.
RunResult RunProgram(const std::string& env, const std::string& args, const std::string& errFile)
{
    // RunRender quotes the program: the quotes here close and reopen around the env command.
    return RunRender(args, errFile, "env' -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + env + " '" VELMORA);
}

std::string UnusedDisplay()
{
    for (int n = 917;; ++n) {
        struct stat st {};
        if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0)
            return ":" + std::to_string(n);
    }
}

} // namespace

using ProgramCommandLine = RenderFixture;

TEST_F(ProgramCommandLine, ConventionsWithoutADisplay)
{
    const std::string badDisplay = "DISPLAY=" + UnusedDisplay();
    struct Row {
        std::string env;
        std::string args;
        int status;
        std::string outStart; // stdout begins with this ("" = stdout empty)
        std::string errHas;   // stderr holds this ("" = stderr empty)
        std::size_t errLines;
    } rows[] = {
        {"", "--help", 0, "Usage: velmora ", "", 0},
        {"", "-h", 0, "Usage: velmora ", "", 0},
        {"", "--version", 0, "velmora ", "", 0},
        {"", "-V", 0, "velmora ", "", 0},
        {"", "--bogus", 2, "", "Usage: velmora ", 3},
        {"", "--help=1", 2, "", "Usage: velmora ", 3},
        {"", "s.txt", 1, "", "velmora: no usable display: DISPLAY is not set", 1},
        {"", "-- --help", 1, "", "velmora: no usable display", 1},
        {badDisplay, "", 1, "", "velmora: no usable display: cannot open display \"" + badDisplay.substr(8) + "\"", 1},
        {"QT_QPA_PLATFORM=xcb " + badDisplay, "s.txt", 1, "", "velmora: no usable display", 1},
    };
    for (const Row& row : rows) {
        const std::string what = row.env + " velmora " + row.args;
        const RunResult run = RunProgram(row.env, row.args, dir + "/stderr.txt");
        EXPECT_EQ(run.status, row.status) << what << ": " << run.err;
        if (row.outStart.empty()) {
            EXPECT_EQ(run.out, "") << what;
        } else {
            EXPECT_EQ(run.out.rfind(row.outStart, 0), 0u) << what << ": " << run.out;
        }
        EXPECT_EQ(SplitLines(run.err).size(), row.errLines) << what << ": " << run.err;
        if (!row.errHas.empty()) {
            EXPECT_NE(run.err.find(row.errHas), std::string::npos) << what << ": " << run.err;
        }
    }
    const RunResult help = RunProgram("", "--help", dir + "/stderr.txt");
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos) << help.out;
}
