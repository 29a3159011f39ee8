// The built module as a host sees it: its exported names, and its own message boxes.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// This process loads the module itself: the same sanitizer default as a plugin host's
// (PluginHost.cpp), or the leak check at exit may crash on the module's thread-local block.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

namespace {

// Lists the module's dynamic symbols through nm and keeps what follows the last space of each
// line: "0000000000001139 T TarnPlginInit" yields "TarnPlginInit". If nm cannot be started the set
// is empty, which fails the comparison.
std::set<std::string> DefinedDynamicSymbols(const std::string& path)
{
    std::set<std::string> names;
    FILE* nm = popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
    if (!nm)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const std::size_t space = text.rfind(' ');
        names.insert(text.substr(space == std::string::npos ? 0 : space + 1));
    }
    pclose(nm);
    return names;
}

} // namespace

TEST(ParlorModule, ExportsExactlyTheTwelveFunctions)
{
    // Sets are compared for equality, so an additional exported symbol fails the test just as a
    // missing one does.
    const std::set<std::string> expected = {
        "TarnPlginGetName",     "TarnPlginGetDescription", "TarnPlginInit",        "TarnPlginOpen",
        "TarnPlginClose",       "TarnPlginQuit",           "TarnPlginWriteProfile", "TarnPlginReadProfile",
        "TarnPlginSetup",       "TarnPlginIsOpen",         "TarnPlginSend",        "TarnPlginGetCaption",
    };
    EXPECT_EQ(DefinedDynamicSymbols(PARLOR_MODULE_PATH), expected);
}

TEST(ParlorModule, ShowsItsOwnMessageBoxes)
{
    // QApplication keeps references to argc and argv, so they have to outlive it.
    static int argc = 1;
    static char name[] = "parlor_module_tests";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    // RTLD_NOW resolves every function at load time, so an unresolved one fails here and not in
    // the middle of a call.
    void* module = dlopen(PARLOR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto setup = reinterpret_cast<int (*)(QObject*)>(dlsym(module, "TarnPlginSetup"));
    ASSERT_NE(setup, nullptr);

    QString title;
    QString text;
    QTimer timer;
    timer.setInterval(5);
    // The setup call blocks in the box's modal loop, so the box has to be read and accepted from a
    // timer running inside that loop. Ticks before the box appears do nothing.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer.stop();
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    timer.start();
    EXPECT_EQ(setup(nullptr), 0);
    EXPECT_EQ(title.toStdString(), "Tarn plugin for Parlor");
    EXPECT_EQ(text.toStdString(), "設定はありません。");
    // The function pointer setup is invalid once the module is unloaded, so this comes last.
    dlclose(module);
}
