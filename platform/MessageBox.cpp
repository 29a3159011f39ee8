/*
 * Message boxes go through one replaceable handler kept in Handler(), a function-local static
 * built on first use. AfxMessageBox adds the title and passes on to ShowMessageBox, which returns
 * whatever the handler answers.
 */
#include "MessageBox.h"

#include "CodePage.h"

#include <cstdio>

const char* const g_szAppTitle = "Velmora";

namespace {

int DefaultHandler(const std::string& text, const std::string& caption, UINT)
{
    std::fprintf(stderr, "%s: %s\n", cp932::ToUtf8(caption).c_str(), cp932::ToUtf8(text).c_str());
    return IDOK;
}

MessageBoxHandler& Handler()
{
    static MessageBoxHandler handler = DefaultHandler;
    return handler;
}

} // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    MessageBoxHandler old = std::move(Handler());
    // The move above leaves the stored function unspecified, so this assignment must follow.
    Handler() = handler ? std::move(handler) : MessageBoxHandler(DefaultHandler);
    return old;
}

int ShowMessageBox(const std::string& text, const std::string& caption, UINT type)
{
    // Copy, so that a handler may replace itself while it runs.
    MessageBoxHandler handler = Handler();
    return handler(text, caption, type);
}

int AfxMessageBox(const std::string& text, UINT type) { return ShowMessageBox(text, g_szAppTitle, type); }
