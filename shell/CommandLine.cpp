/*
 * Turns the arguments into a script path and an overlay port, or into an exit status, and guards
 * the start of Qt. ParseCommandLine needs only the C and C++ libraries, so it can run first.
 * Between BeginDisplayGuard and EndDisplayGuard, GuardHandler collects Qt's messages in g_held; a
 * fatal one ends the process there, otherwise EndDisplayGuard replays them in order. The two guard
 * calls must come as a pair, since the second one uses the list the first one made.
 */
#include "CommandLine.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kUsage[] = "Usage: velmora [OPTION]... [--] [SCRIPT]\n";

void PrintHelp()
{
    std::printf("%s", kUsage);
    std::printf("Shows captions (telops) in a window, driven by a script; SCRIPT is opened at start.\n"
                "\n"
                "  --overlay-port=PORT  serve the overlay (browser source and cues) on PORT, 0 for off;\n"
                "                 overrides Port of [Overlay] in the settings\n"
                "  -h, --help     show this help and exit\n"
                "  -V, --version  show the version and exit\n"
                "  --             end of options: what follows is the script, even if it begins with '-'\n"
                "\n"
                "SCRIPT is a file name as the file system has it. Several words are joined with single\n"
                "blanks into one name, as the whole command line always was one path.\n"
                "\n"
                "Exit status:\n"
                "  0  the window was closed\n"
                "  1  no display could be opened (velmora-render renders a script without one)\n"
                "  2  bad command line\n");
}

// The context's strings are Qt's own literals and outlive the guard.
struct HeldMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};

QtMessageHandler g_previousHandler = nullptr;
std::vector<HeldMessage>* g_held = nullptr;

void GuardHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Qt aborts once the handler returns from a fatal message, so the process has to end in here.
    // Messages held so far are dropped.
    if (type == QtFatalMsg) {
        const char* display = std::getenv("DISPLAY");
        if (display && *display)
            std::fprintf(stderr, "velmora: no usable display: cannot open display \"%s\"\n", display);
        else
            std::fprintf(stderr, "velmora: no usable display: DISPLAY is not set\n");
        // _exit skips the exit handlers and any stdio flush, so the line is pushed out by hand.
        std::fflush(stderr);
        _exit(kExitNoDisplay);
    }
    if (g_held)
        g_held->push_back({type, context.file, context.line, context.function, context.category, text});
}

} // namespace

int ParseCommandLine(int argc, char** argv, std::string& script, int* overlayPort)
{
    // Lies above the character range, so it cannot be mistaken for 'h', 'V' or getopt's '?'.
    enum : int { kOptOverlayPort = 1000 };
    static const option kOptions[] = {
        {"overlay-port", required_argument, nullptr, kOptOverlayPort},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt_long keeps its position in this global; resetting it starts each call at argv[1].
    optind = 1;
    if (overlayPort)
        *overlayPort = -1;
    int c;
    while ((c = getopt_long(argc, argv, "hV", kOptions, nullptr)) != -1) {
        switch (c) {
        case 'h':
            PrintHelp();
            return kExitClosed;
        case 'V':
            std::printf("velmora %s\n", VELMORA_VERSION);
            return kExitClosed;
        case kOptOverlayPort: {
            char* end = nullptr;
            const long port = std::strtol(optarg, &end, 10);
            // The digit test rejects an empty value, a sign and leading blanks, which strtol would
            // let pass. "80x" stops at the 'x', and an overflowing number comes back as LONG_MAX,
            // above 65535.
            if (*optarg < '0' || *optarg > '9' || *end != '\0' || port > 65535) {
                std::fprintf(stderr, "velmora: bad --overlay-port %s (0 to 65535)\n%s", optarg, kUsage);
                return kExitUsage;
            }
            if (overlayPort)
                *overlayPort = static_cast<int>(port);
            break;
        }
        default: // getopt_long has named the option
            std::fprintf(stderr, "%sTry 'velmora --help' for more information.\n", kUsage);
            return kExitUsage;
        }
    }
    script.clear();
    // What is left from optind on are the operands: "my" and "show.txt" give "my show.txt".
    for (int i = optind; i < argc; ++i) {
        if (i > optind)
            script += ' ';
        script += argv[i];
    }
    return -1;
}

void BeginDisplayGuard()
{
    // The list has to exist before the handler that fills it.
    g_held = new std::vector<HeldMessage>;
    g_previousHandler = qInstallMessageHandler(GuardHandler);
}

void EndDisplayGuard()
{
    // Restored before the replay, so the messages reach the earlier handler instead of coming back
    // to GuardHandler.
    qInstallMessageHandler(g_previousHandler);
    std::vector<HeldMessage>* held = g_held;
    g_held = nullptr;
    // Qt started after all: what it said on the way goes out as it would have.
    for (const HeldMessage& m : *held)
        qt_message_output(m.type, QMessageLogContext(m.file, m.line, m.function, m.category), m.text);
    delete held;
}
