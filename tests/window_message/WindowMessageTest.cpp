/*
 * Checks the window messaging calls against a recording window: a sent message is handled before
 * the call returns, while a posted one waits until Qt delivers posted events. Null and plain
 * QObject targets and window properties are tried as well.
 */
#include "WindowMessage.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CRecorder : public CMessageWindow {
public:
    std::vector<UINT> messages;
    std::string lastText;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Logged before any handling, so the test can count messages whichever branch answers
        // them.
        messages.push_back(message);
        if (message == WM_SETTEXT) {
            lastText = reinterpret_cast<const char*>(lParam);
            return TRUE;
        }
        return CMessageWindow::WindowProc(message, wParam, lParam);
    }
};

} // namespace

TEST(WindowMessage, SendIsSynchronousPostIsQueued)
{
    // QCoreApplication keeps a reference to argc, so argc must outlive it.
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    CRecorder window;
    EXPECT_TRUE(SetWindowTextA(&window, "chat\r"));
    EXPECT_EQ(window.lastText, "chat\r");
    EXPECT_EQ(SendMessage(&window, WM_CHAT_UNDO, 1, 2), 0); // unhandled: default answer 0
    EXPECT_TRUE(PostMessage(&window, WM_APP + 3, 0, 0));
    // These are the two sends; the posted message is not delivered yet.
    EXPECT_EQ(window.messages.size(), 2u);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(window.messages.size(), 3u);
    EXPECT_EQ(window.messages.back(), WM_APP + 3);

    QObject plain; // not a message window: messages are answered with 0
    EXPECT_EQ(SendMessage(&plain, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")), 0);
    EXPECT_EQ(SendMessage(nullptr, WM_SETTEXT, 0, 0), 0);
    EXPECT_FALSE(PostMessage(nullptr, WM_APP, 0, 0));

    int block = 0;
    EXPECT_TRUE(SetProp(&plain, "ParlorWndClass", &block));
    EXPECT_EQ(GetProp(&plain, "ParlorWndClass"), &block);
    // Removal hands back the stored pointer, and the lookup after it finds nothing.
    EXPECT_EQ(RemoveProp(&plain, "ParlorWndClass"), &block);
    EXPECT_EQ(GetProp(&plain, "ParlorWndClass"), nullptr);
}
