#include "CrashReport.h"

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kFrames = 64;

void Write(const char* text) { [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, text, std::strlen(text)); }

void OnFatalSignal(int signal)
{
    // Only async-signal-safe calls: the heap may be what broke.
    Write("velmora: fatal signal ");
    char number[4] = {static_cast<char>('0' + signal / 10 % 10), static_cast<char>('0' + signal % 10), '\n', '\0'};
    Write(signal < 10 ? number + 1 : number);
    void* frames[kFrames];
    backtrace_symbols_fd(frames, backtrace(frames, kFrames), STDERR_FILENO);
    // The handler was reset on entry: the signal now ends the program as it would have.
    raise(signal);
}

} // namespace

void InstallCrashReport()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own report says more.
    return;
#else
    // The first backtrace loads the unwinder, which allocates: not inside the handler.
    void* warm[1];
    backtrace(warm, 1);
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int signal : kSignals)
        sigaction(signal, &action, nullptr);
#endif
}
