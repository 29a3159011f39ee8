// The current-attribute dialog: the dump of the document shown in its edit, taken once when it
// opens, and Copy putting exactly that text on the clipboard while the dialog stays open.
#include "AttributeDialog.h"
#include "AttributeDump.h"
#include "CodePage.h"
#include "DialogTestSupport.h"
#include "DocumentClient.h"
#include "Profile.h"
#include "TelopDoc.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The view and frame as far as the dump asks them: where the client area is, whether on top.
class CViewStandIn : public IDocumentClient {
public:
    // This is the return value of the three window queries below; false plays a document whose
    // view has no window.
    bool hasWindow = true;
    bool topmost = false;
    // Left, top, right and bottom: the size is 732 - 108 = 624 by 542 - 90 = 452, the numbers
    // expected in the .wz line.
    RECT client{108, 90, 732, 542};

    void RenderTelops() override {}
    void UpdateAllViews() override {}
    void RepaintViewNow() override {}
    bool GetMainWindowRect(RECT&) override { return hasWindow; }
    // Fills rc even when it returns false, so a caller that ignored the result would show the
    // wrong area in the dump.
    bool GetViewClientScreenRect(RECT& rc) override
    {
        rc = client;
        return hasWindow;
    }
    void MoveMainWindow(int, int, int, int) override {}
    // As above, top is set whatever the result, which lets a row combine topmost with no window.
    bool IsMainWindowTopmost(bool& top) override
    {
        top = topmost;
        return hasWindow;
    }
    void RaiseMainWindow() override {}
    void SetMainWindowTopmost(bool) override {}
    void OpenWithDesktop(const std::string&) override {}
    bool OpenDocumentFile(const std::string&) override { return false; }
    bool GetViewFont(LOGFONT&) override { return false; }
    HWND GetViewWindow() override { return nullptr; }
    HWND GetTextReceiver() override { return nullptr; }
};

// Stores the name as CP932 bytes. The name must come to fewer than LF_FACESIZE bytes, so that a
// zero from the memset still ends it.
void SetFace(LOGFONT& lf, const char* utf8)
{
    const std::string bytes = cp932::FromUtf8(utf8);
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    std::memcpy(lf.lfFaceName, bytes.data(), bytes.size());
}

class AttributeDialogTest : public ::testing::Test {
protected:
    // The horizontal and vertical fonts get different heights and faces, so a dump that swapped
    // them would not match the expected lines.
    void SetUp() override
    {
        m_doc.m_attributes.m_lfHorz.lfHeight = 24;
        m_doc.m_attributes.m_lfVert.lfHeight = 30;
        SetFace(m_doc.m_attributes.m_lfHorz, "ＭＳ ゴシック");
        SetFace(m_doc.m_attributes.m_lfVert, "@ＭＳ ゴシック");
        // The dump writes red first, as 1a2b3c, while the COLORREF value is 0x3c2b1a.
        m_doc.m_attributes.m_crText = RGB(0x1a, 0x2b, 0x3c);
        m_doc.m_attributes.m_bShowRuby = TRUE;
        m_doc.m_attributes.m_nShowRubyLevel = 3;
        // With no area given to the dialog, the position and topmost state in the dump come from
        // this view.
        m_doc.m_pView = &m_view;
    }

    QString EditText(const CAttributeDialog& dlg) const
    {
        return dlg.findChild<QPlainTextEdit*>(QStringLiteral("attributes"))->toPlainText();
    }

    CProfile m_profile{"/nonexistent/velmora-dialog-test.ini"};
    CTelopDoc m_doc{m_profile};
    CViewStandIn m_view;
};

} // namespace

TEST_F(AttributeDialogTest, ControlsCarryTheirNamesAndTexts)
{
    CAttributeDialog dlg;
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("現在の属性"));
    EXPECT_EQ(dlg.objectName(), QStringLiteral("currentAttributes"));

    auto* edit = dlg.findChild<QPlainTextEdit*>(QStringLiteral("attributes"));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::NoWrap);

    auto* close = dlg.findChild<QPushButton*>(QStringLiteral("close"));
    auto* copy = dlg.findChild<QPushButton*>(QStringLiteral("copy"));
    ASSERT_NE(close, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(close->text(), QString::fromUtf8("閉じる(&X)"));
    EXPECT_TRUE(close->isDefault());
    EXPECT_EQ(copy->text(), QString::fromUtf8("ｺﾋﾟｰ(&C)"));
    EXPECT_FALSE(copy->isDefault());
}

TEST_F(AttributeDialogTest, ShowsTheDumpOfTheGivenAreaAndTopmostState)
{
    CAttributeDialog dlg;
    dlg.m_pDoc = &m_doc;
    // Area and state must be set before OnInitDialog, which builds the dump. The edges 10, 20,
    // 330, 260 become .wz(10,20,320,240), position and then size.
    dlg.SetViewClientRect(RECT{10, 20, 330, 260});
    dlg.SetTopmost(true);
    EXPECT_EQ(dlg.OnInitDialog(), TRUE);

    EXPECT_EQ(dlg.m_strDump, BuildAttributeDump(m_doc.m_attributes, RECT{10, 20, 330, 260}, true));
    // The comparison above uses the same builder on both sides and would not notice a wrong
    // format, so some lines are also checked as literal text.
    for (const char* line : {".fs(0,24)\r\n.fs(1,30)\r\n", ".wz(10,20,320,240)\r\n", ".rb(3)\r\n", ".tc(1a2b3c)\r\n",
                             ".tm(1)\r\n"})
        EXPECT_NE(dlg.m_strDump.find(line), std::string::npos) << line;
    // The dump is held in CP932, so the Japanese text searched for is converted first.
    EXPECT_NE(dlg.m_strDump.find(cp932::FromUtf8(".ff(1,@ＭＳ ゴシック)\r\n")), std::string::npos);

    // The edit shows the same lines, one per row.
    QString expected = QString::fromStdString(cp932::ToUtf8(dlg.m_strDump));
    // QPlainTextEdit gives its text back with a bare newline between rows, whereas the dump ends
    // its lines with CR LF.
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(EditText(dlg), expected);
    EXPECT_EQ(EditText(dlg).count(QLatin1Char('\n')), 20);
    EXPECT_TRUE(EditText(dlg).startsWith(QString::fromUtf8(".fs(0,24)\n.fs(1,30)\n.ff(0,ＭＳ ゴシック)\n")));
}

TEST_F(AttributeDialogTest, WithoutAGivenAreaTheDocumentsViewIsAsked)
{
    // In the last row the view has no window but still reports topmost as true; the dump must fall
    // back to zeros for both.
    const struct {
        bool hasWindow;
        bool topmost;
        const char* wz;
        const char* tm;
    } rows[] = {
        {true, false, ".wz(108,90,624,452)\r\n", ".tm(0)\r\n"},
        {true, true, ".wz(108,90,624,452)\r\n", ".tm(1)\r\n"},
        {false, true, ".wz(0,0,0,0)\r\n", ".tm(0)\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.wz);
        m_view.hasWindow = row.hasWindow;
        m_view.topmost = row.topmost;
        // A new dialog for each row, because the dump is taken once, when the dialog opens.
        CAttributeDialog dlg;
        dlg.m_pDoc = &m_doc;
        dlg.OnInitDialog();
        EXPECT_NE(dlg.m_strDump.find(row.wz), std::string::npos) << dlg.m_strDump;
        EXPECT_NE(dlg.m_strDump.find(row.tm), std::string::npos) << dlg.m_strDump;
    }
}

TEST_F(AttributeDialogTest, CopyPutsExactlyTheDumpTakenAtOpeningOnTheClipboard)
{
    // Known old content, so a Copy that did nothing could not pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    CAttributeDialog dlg;
    dlg.m_pDoc = &m_doc;
    dlg.OnInitDialog();
    const std::string dump = dlg.m_strDump;
    m_doc.m_attributes.m_crText = RGB(0, 0, 0); // changes after opening are not part of the snapshot
    dlg.OnCopy();

    const QString copied = QGuiApplication::clipboard()->text();
    // The clipboard holds Unicode; turned back into CP932 it must equal the dump byte for byte.
    EXPECT_EQ(cp932::FromUtf8(copied.toStdString()), dump);
    // This check and the next two pin the line ends: 20 lines, each closed by one CR LF, with no
    // blank line added at the end.
    EXPECT_TRUE(copied.endsWith(QStringLiteral(")\r\n")));
    EXPECT_FALSE(copied.endsWith(QStringLiteral("\r\n\r\n")));
    EXPECT_EQ(copied.count(QStringLiteral("\r\n")), 20);
    EXPECT_TRUE(copied.contains(QString::fromUtf8(".ff(0,ＭＳ ゴシック)\r\n")));
    EXPECT_TRUE(copied.contains(QStringLiteral(".tc(1a2b3c)\r\n")));
}

TEST_F(AttributeDialogTest, CopyLeavesTheDialogOpenAndCloseEndsItWithOk)
{
    QGuiApplication::clipboard()->clear();
    CAttributeDialog dlg;
    dlg.m_pDoc = &m_doc;
    dlg.SetViewClientRect(RECT{0, 0, 640, 480});
    dlg.SetTopmost(false);
    bool openAfterCopy = false;
    QString copied;
    WhenModal([&](QWidget* modal) {
        // A failed ASSERT leaves only this lambda. The driver then rejects the dialog, so DoModal
        // still returns and the checks below run.
        ASSERT_EQ(modal, &dlg);
        dlg.findChild<QPushButton*>(QStringLiteral("copy"))->click();
        // Read between the two clicks, since Close ends the modal loop and hides the dialog.
        openAfterCopy = dlg.isVisible() && QApplication::activeModalWidget() == &dlg;
        copied = QGuiApplication::clipboard()->text();
        dlg.findChild<QPushButton*>(QStringLiteral("close"))->click();
    });
    // Close counts as OK here, not as Cancel.
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(openAfterCopy);
    // The dialog built its dump by itself when it was shown.
    EXPECT_EQ(dlg.m_strDump, BuildAttributeDump(m_doc.m_attributes, RECT{0, 0, 640, 480}, false));
    EXPECT_EQ(copied, QString::fromStdString(cp932::ToUtf8(dlg.m_strDump)));
}
