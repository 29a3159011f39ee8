// velmora: the caption program. The command line after the program name is one script path.
#include "CommandLine.h"
#include "CrashReport.h"
#include "MainFrame.h"
#include "QtMessageBox.h"
#include "SerialDialogWnd.h"
#include "TelopApp.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    InstallCrashReport();
    std::string script;
    int overlayPort = -1;
    if (const int status = ParseCommandLine(argc, argv, script, &overlayPort); status >= 0)
        return status;
    // Qt gets the program name only: the script is ours, whatever it looks like.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    BeginDisplayGuard();
    QApplication application(qtArgc, qtArgv);
    EndDisplayGuard();
    InstallQtMessageBoxHandler();
    CSerialDialogWnd::Install();

    // Signals are caught before anything can show a message box: SIGTERM and SIGINT close the
    // window like the exit command, so the settings are written, also from inside a modal box.
    CTelopApp app;
    bool terminated = false;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, [&app, &terminated] {
            char byte;
            [[maybe_unused]] const ssize_t n = read(g_signalPipe[0], &byte, 1);
            terminated = true;
            if (app.GetMainFrame())
                app.GetMainFrame()->close();
            // Modal boxes end too: before the main loop runs, quit() alone would not end theirs.
            for (int i = 0; i < 16 && QApplication::activeModalWidget(); ++i)
                QApplication::activeModalWidget()->close();
            QCoreApplication::quit();
        });
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }

    app.InitInstance(script, overlayPort);
    // A signal during start-up has closed the window already; the main loop would not end.
    if (terminated)
        return 0;
    return application.exec();
}
