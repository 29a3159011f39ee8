// The three test desktops are what they claim to be: the window manager and the compositor own
// their selections exactly where they should, and the program's page reaches the screen on each.
#include "DesktopTest.h"

namespace {

template <class Desktop>
class Probe : public Desktop {
protected:
    void Check(bool managed, bool composited)
    {
        EXPECT_EQ(this->x11->SelectionOwned("WM_S0"), managed);
        EXPECT_EQ(this->x11->SelectionOwned("_NET_WM_CM_S0"), composited);
        this->Script("s.txt", ".bc(000080)\r\n");
        this->Start(this->dir + "/s.txt");
        EXPECT_GT(this->CountAtLeast(0x000080, this->WindowRect(), 10000), 10000) << "the page reaches the screen";
    }
};

using BareDesktop = Probe<BareScreenTest>;
using ManagedDesktop = Probe<WindowManagerTest>;
using CompositedDesktop = Probe<CompositedTest>;

} // namespace

TEST_F(BareDesktop, HasNeitherWindowManagerNorCompositor) { Check(false, false); }
TEST_F(ManagedDesktop, HasAWindowManagerAndNoCompositor) { Check(true, false); }
TEST_F(CompositedDesktop, HasAWindowManagerAndACompositor) { Check(true, true); }
