// One QApplication for the whole test program, made before the first test and ended after the
// last (a QApplication must outlive every widget).
#pragma once

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A runtime folder of its own, so the command services of parallel runs never meet.
        char tmpl[] = "/tmp/velmora-run-XXXXXX";
        if (mkdtemp(tmpl))
            setenv("XDG_RUNTIME_DIR", tmpl, 1);
        static int argc = 1;
        static char name[] = "shell_tests";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
        if (const char* run = std::getenv("XDG_RUNTIME_DIR"))
            std::system((std::string("rm -rf '") + run + "'").c_str());
    }

private:
    QApplication* m_app = nullptr;
};
