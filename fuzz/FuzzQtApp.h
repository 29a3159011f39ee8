// The one Qt application object of a fuzz process whose target needs an event loop.
#pragma once

#include <QCoreApplication>

inline void EnsureQtApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}
