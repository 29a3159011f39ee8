// velmora's command line and its start without a display. The command line is read before Qt
// starts, so --help and --version need no display, and Qt never sees (or takes) the arguments.
#pragma once

#include <string>

enum VelmoraExit {
    kExitClosed = 0,    // the window was closed
    kExitNoDisplay = 1, // no display could be opened
    kExitUsage = 2,     // bad command line
};

// Reads argv. Returns -1 to go on, with script set to the script to open (empty: none);
// otherwise the exit status, after --help or --version on stdout or an error on stderr.
// Several operands are joined with single blanks into one path: the program always took the
// whole remainder of its command line as one path, and an unquoted name with blanks still opens.
// overlayPort, when given, gets --overlay-port's value, or -1 when the option is absent.
int ParseCommandLine(int argc, char** argv, std::string& script, int* overlayPort = nullptr);

// Until EndDisplayGuard, Qt's messages are held back, and a Qt start that cannot open its display
// ends the program with one line on stderr and kExitNoDisplay instead of an abort.
void BeginDisplayGuard();
void EndDisplayGuard();
