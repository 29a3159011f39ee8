/*
 * Drives CPluginHost against real shared libraries. The compile-time checks pin the function
 * types; the tests then load a fake plugin whose calls are read back as text from the "calls"
 * property of the owner object, so order and arguments can be compared in one string. Whether a
 * library is still in the process is asked of the dynamic loader rather than of the host. Two
 * tests go further: one runs the chat plugin with a live dialog and a profile on disk, the other
 * forks children to provoke one memory layout under the sanitizer.
 */
#include "PluginHost.h"

#include "ParlorExports.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <type_traits>

// The host's view of the interface is the one the chat plugin exports.
static_assert(std::is_same_v<decltype(&TarnPlginGetName), CPluginHost::PFN_GETNAME>);
// A symbol looked up by name at run time carries no type, so a changed signature would still load
// and then be called wrongly; here it stops the build.
static_assert(std::is_same_v<decltype(&TarnPlginGetDescription), CPluginHost::PFN_GETDESCRIPTION>);
static_assert(std::is_same_v<decltype(&TarnPlginInit), CPluginHost::PFN_INIT>);
static_assert(std::is_same_v<decltype(&TarnPlginOpen), CPluginHost::PFN_OPEN>);
static_assert(std::is_same_v<decltype(&TarnPlginClose), CPluginHost::PFN_CLOSE>);
static_assert(std::is_same_v<decltype(&TarnPlginQuit), CPluginHost::PFN_QUIT>);
static_assert(std::is_same_v<decltype(&TarnPlginWriteProfile), CPluginHost::PFN_WRITEPROFILE>);
static_assert(std::is_same_v<decltype(&TarnPlginReadProfile), CPluginHost::PFN_READPROFILE>);
static_assert(std::is_same_v<decltype(&TarnPlginSetup), CPluginHost::PFN_SETUP>);
static_assert(std::is_same_v<decltype(&TarnPlginIsOpen), CPluginHost::PFN_ISOPEN>);
static_assert(std::is_same_v<decltype(&TarnPlginSend), CPluginHost::PFN_SEND>);
static_assert(std::is_same_v<decltype(&TarnPlginGetCaption), CPluginHost::PFN_GETCAPTION>);

namespace {

const std::string kFakeDir = FAKE_PLUGIN_DIR;
// Initialised in order of definition, so this must stay below kFakeDir.
const std::string kFake = kFakeDir + "/FakePlugin.so";
const std::string kFakeEleven = kFakeDir + "/FakePluginEleven.so";

bool IsMapped(const std::string& path)
{
    // RTLD_NOLOAD gives a handle only if the library is already resident, but success still adds a
    // reference. Without the dlclose below, the probe itself would keep the library mapped and
    // spoil the release tests.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return false;
    dlclose(module);
    return true;
}

// Gives the loader's handle for a resident library, or null. The loader hands out the same handle
// for each open of one library, so it can be compared with the one the plugin was given.
void* ModuleOf(const std::string& path)
{
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module)
        dlclose(module); // only the value is wanted; the host holds the library
    return module;
}

// An unset property converts to an empty string, so "" means that no call was recorded.
std::string Calls(const QObject& owner) { return owner.property("calls").toString().toStdString(); }

class PluginHostTest : public ::testing::Test {
protected:
    // The name appears in the recorded Init call, which shows that the second object arrived as
    // the receiver.
    PluginHostTest() { receiver.setObjectName("receiver"); }
    QObject owner;
    QObject receiver;
};

} // namespace

TEST_F(PluginHostTest, NothingLoadedDoesNothing)
{
    CPluginHost host;
    EXPECT_FALSE(host.IsLoaded());
    EXPECT_FALSE(host.Init());
    EXPECT_FALSE(host.Open());
    EXPECT_FALSE(host.Close());
    EXPECT_FALSE(host.Quit());
    EXPECT_FALSE(host.IsOpen());
    host.ReadProfile("/nonexistent.ini");
    host.WriteProfile("/nonexistent.ini");
    host.Unload();
    EXPECT_FALSE(host.IsLoaded());
}

TEST_F(PluginHostTest, PassesItsWindowsAndArgumentsInOrder)
{
    CPluginHost host;
    ASSERT_TRUE(host.Load(&owner, &receiver, kFake));
    ASSERT_TRUE(host.IsLoaded());
    EXPECT_TRUE(host.Init());
    host.ReadProfile("/tmp/velmora.ini");
    EXPECT_FALSE(host.IsOpen());
    EXPECT_TRUE(host.Open());
    EXPECT_TRUE(host.IsOpen());
    EXPECT_TRUE(host.Close());
    host.WriteProfile("/tmp/velmora.ini");
    EXPECT_TRUE(host.Quit());
    // Must be read while the host still holds the library; otherwise ModuleOf gives null. The log
    // has the handle in hexadecimal without a prefix.
    const std::string module = QString::number(reinterpret_cast<quintptr>(ModuleOf(kFake)), 16).toStdString();
    EXPECT_EQ(Calls(owner), "Init(receiver," + module +
                                ");ReadProfile(/tmp/velmora.ini);IsOpen;Open;IsOpen;Close;"
                                "WriteProfile(/tmp/velmora.ini);Quit;");

    // The plugin's own answer to Init is the host's.
    owner.setProperty("initResult", 0);
    EXPECT_FALSE(host.Init());
}

TEST_F(PluginHostTest, SecondLoadKeepsTheFirstLibraryAndWindows)
{
    CPluginHost host;
    ASSERT_TRUE(host.Load(&owner, &receiver, kFake));
    QObject other;
    // The path does not exist, yet Load succeeds: with a library already held, the new name and
    // windows are ignored.
    EXPECT_TRUE(host.Load(&other, &other, "/nonexistent/Other.so"));
    EXPECT_TRUE(host.Init());
    EXPECT_EQ(Calls(other), "");
    // rfind from position 0 is a "starts with" test; the handle after the comma differs from run
    // to run.
    EXPECT_EQ(Calls(owner).rfind("Init(receiver,", 0), 0u);
}

TEST_F(PluginHostTest, UnloadAndDestructionReleaseTheLibrary)
{
    {
        // The inner scope ends without Unload, so the destructor alone has to release the library.
        CPluginHost host;
        ASSERT_TRUE(host.Load(&owner, &receiver, kFake));
        EXPECT_TRUE(IsMapped(kFake));
    }
    EXPECT_FALSE(IsMapped(kFake));

    CPluginHost host;
    ASSERT_TRUE(host.Load(&owner, &receiver, kFake));
    host.Unload();
    EXPECT_FALSE(host.IsLoaded());
    EXPECT_FALSE(IsMapped(kFake));
    EXPECT_FALSE(host.Init());
    EXPECT_FALSE(host.IsOpen());
    EXPECT_EQ(Calls(owner), ""); // nothing reached a plugin after it was let go
}

TEST_F(PluginHostTest, FindsLibrariesByTheNameRule)
{
    // A .dll ending, in either case, stands for .so, while the rest of the name is case-sensitive:
    // FakePlugin.DLL loads FakePlugin.so, but fakeplugin.so fails. A full path works whatever the
    // program folder is.
    const struct {
        std::string programDir;
        std::string name;
        bool loads;
    } rows[] = {
        {kFakeDir, "FakePlugin.so", true},
        {kFakeDir, "FakePlugin.dll", true},
        {kFakeDir, "FakePlugin.DLL", true},
        {kFakeDir, kFakeDir + "/FakePlugin.dll", true},
        {"/nonexistent", kFakeDir + "/FakePlugin.so", true},
        {"/nonexistent", "FakePlugin.so", false}, // a bare name is not found in the working folder
        {kFakeDir, "fakeplugin.so", false},
        {kFakeDir, "Missing.dll", false},
        {kFakeDir, "", false},
        {kFakeDir, "FakePluginEleven.dll", false}, // lacks one of the twelve
    };
    for (const auto& row : rows) {
        CPluginHost host;
        host.SetProgramDir(row.programDir);
        EXPECT_EQ(host.Load(&owner, &receiver, row.name), row.loads ? TRUE : FALSE) << row.name;
        EXPECT_EQ(host.IsLoaded(), row.loads ? TRUE : FALSE) << row.name;
    }
    EXPECT_FALSE(IsMapped(kFakeEleven)); // refused and not kept
}

TEST_F(PluginHostTest, FindsInstalledLibrariesBelowThePrefix)
{
    // <prefix>/bin holds the program, <prefix>/lib/velmora the plugins.
    QTemporaryDir prefix;
    ASSERT_TRUE(QDir(prefix.path()).mkpath("bin") && QDir(prefix.path()).mkpath("lib/velmora"));
    // A failed ASSERT inside the lambda leaves only the lambda; the test goes on and its rows then
    // fail.
    const auto place = [&](const std::string& from, const QString& to) {
        ASSERT_TRUE(QFile::copy(QString::fromStdString(from), prefix.filePath(to))) << to.toStdString();
    };
    place(kFake, "lib/velmora/Only.so");
    place(kFake, "bin/Both.so");
    // Only the copy in bin has all the functions, so a successful load cannot have come from this
    // one.
    place(kFakeEleven, "lib/velmora/Both.so");
    place(kFakeEleven, "lib/velmora/Broken.so");

    const struct {
        std::string name;
        bool loads;
    } rows[] = {
        {"Only.so", true},
        {"Only.dll", true},
        {"Both.so", true}, // the program's own folder comes first
        {"Broken.so", false},
        {"Missing.so", false},
    };
    for (const auto& row : rows) {
        CPluginHost host;
        host.SetProgramDir(prefix.filePath("bin").toStdString());
        EXPECT_EQ(host.Load(&owner, &receiver, row.name), row.loads ? TRUE : FALSE) << row.name;
    }
}

TEST_F(PluginHostTest, DrivesTheChatPlugin)
{
    // QApplication keeps a reference to argc and uses argv for its whole life, hence statics.
    static int argc = 1;
    static char name[] = "plugin_host_tests";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string ini = dir.filePath("velmora.ini").toStdString();
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // ReadProfile.
    std::ofstream(ini) << "[Parlor]\nPort=4321\n";

    CPluginHost host;
    // The stored default name finds the module beside the program.
    host.SetProgramDir(QFileInfo(PARLOR_MODULE_PATH).absolutePath().toStdString());
    ASSERT_TRUE(host.Load(&owner, &receiver, "Parlor.dll"));
    ASSERT_TRUE(host.Init());
    host.ReadProfile(ini);
    EXPECT_FALSE(host.IsOpen());

    QString shown;
    QTimer timer;
    timer.setInterval(5);
    // Open does not return while its modal dialog is up, so the timer, started beforehand, answers
    // from inside the dialog's event loop. Ticks before the dialog appears do nothing.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer.stop();
        auto* edit = dialog->findChild<QAbstractSpinBox*>("port")->findChild<QLineEdit*>();
        shown = edit->text();
        edit->setText("0");
        dialog->accept();
    });
    timer.start();
    EXPECT_TRUE(host.Open());
    EXPECT_EQ(shown.toStdString(), "4321");
    EXPECT_TRUE(host.IsOpen());
    EXPECT_TRUE(host.Close());
    EXPECT_FALSE(host.IsOpen());
    host.WriteProfile(ini);
    EXPECT_TRUE(host.Quit());
    EXPECT_FALSE(owner.property("ParlorWndClass").isValid());
    host.Unload();
    EXPECT_FALSE(host.IsLoaded());

    std::ifstream in(ini);
    std::stringstream text;
    text << in.rdbuf();
    // The 0 typed into the dialog has replaced 4321, and survives Close until WriteProfile.
    EXPECT_EQ(text.str(), "[Parlor]\nPort=0\n");
}

// A plugin's thread-local block may start anywhere, 16 bytes into a page as well: the sanitizer
// took such a block for one with an old C library's header, and its leak check (at every exit of a
// sanitizer build) crashed. A child places the block there and runs the check.
TEST_F(PluginHostTest, APluginsThreadLocalBlockLeavesTheLeakCheckWhole)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only sanitizer builds check for leaks";
#else
    // Each attempt shifts where the allocator's batches fall before the block is placed.
    bool placed = false;
    for (int attempt = 0; attempt < 32 && !placed; ++attempt) {
        // Each child starts from the parent's heap state, and a crash in the check ends only the
        // child.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            void* module = dlopen(kFake.c_str(), RTLD_NOW | RTLD_LOCAL);
            auto* name = module ? reinterpret_cast<char* (*)()>(dlsym(module, "FakeThreadLocalName")) : nullptr;
            if (!name)
                _exit(2);
            // Blocks of the thread-local block's size come one after another: take them until
            // the next one starts 16 bytes into a page; the module's block is that next one.
            static void* taken[8192];
            // At most 31 * 7 = 217 shifting blocks come first, and the search stops at 8000,
            // within the array. Being static, the array keeps the blocks reachable for the leak
            // check.
            std::size_t count = 0;
            for (int i = 0; i < attempt * 7; ++i)
                taken[count++] = std::malloc(sizeof(char[24]));
            auto next = [&] { return reinterpret_cast<std::uintptr_t>(taken[count++] = std::malloc(sizeof(char[24]))); };
            std::uintptr_t last = next();
            while (count < 8000) {
                const std::uintptr_t current = next();
                // Assumes the last stride repeats: next = current + (current - last). With offsets
                // 4048 and 4080 that is 4112, and 4112 % 4096 = 16.
                if (current > last && (2 * current - last) % 4096 == 16)
                    break;
                last = current;
            }
            // The first use of the thread-local data makes its block. If it landed elsewhere, exit
            // code 3 asks for another attempt.
            if (reinterpret_cast<std::uintptr_t>(name()) % 4096 != 16)
                _exit(3);
            // The result is ignored: reaching _exit(0) is the pass, whether or not leaks are
            // reported.
            __lsan_do_recoverable_leak_check();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
            continue;
        // Any ending but 3 stops the attempts, a crash or a failed load (2) included, and is
        // judged below.
        placed = true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the child ended with status " << status << " (exit " << WEXITSTATUS(status) << ", signal "
            << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    }
    EXPECT_TRUE(placed) << "no attempt put the block 16 bytes into a page";
#endif
}
