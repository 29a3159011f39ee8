/*
 * Supplies the QApplication for the test program and drives dialogs that block their caller.
 * WhenModal queues a zero timer, which first fires inside the loop the caller starts next. Poll
 * then looks once per turn for a modal widget, acts on it, or gives up after kPatience turns and
 * rejects what is open. It must therefore be called before the dialog is run.
 */
#include "DialogTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_app = new QApplication(m_argc, m_argv); }
    void TearDown() override { delete m_app; }

private:
    int m_argc = 1;
    char m_name[24] = "shell_dialogs_tests";
    char* m_argv[2] = {m_name, nullptr};
    QApplication* m_app = nullptr;
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// How many turns of the event loop to wait for the dialog to become modal.
constexpr int kPatience = 1000;

void Poll(std::function<void(QWidget*)> act, int turnsLeft)
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        const QPointer<QDialog> dialog = qobject_cast<QDialog*>(modal);
        // The dialog may be deleted inside act; the QPointer then turns null and the check below
        // skips it.
        act(modal);
        // A failed assertion inside act returns early; end the dialog so the test goes on.
        if (dialog && dialog->isVisible()) {
            ADD_FAILURE() << "the dialog was left open";
            dialog->reject();
        }
        return;
    }
    if (turnsLeft > 0) {
        QTimer::singleShot(0, [act = std::move(act), turnsLeft] { Poll(act, turnsLeft - 1); });
        return;
    }
    ADD_FAILURE() << "no modal dialog appeared";
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
    }
}

} // namespace

void WhenModal(std::function<void(QWidget* modal)> act)
{
    QTimer::singleShot(0, [act = std::move(act)] { Poll(act, kPatience); });
}

QStringList TabOrder(QWidget* first)
{
    QStringList names;
    QWidget* widget = first;
    // The focus chain is a ring, so the walk ends on coming back to first, which is itself
    // included.
    do {
        if (widget->focusPolicy() & Qt::TabFocus)
            names << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget && widget != first);
    return names;
}
