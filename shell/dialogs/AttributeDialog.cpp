/*
 * Shows a snapshot of the document's attributes as text and copies it on request. The constructor
 * only lays out the controls; OnInitDialog makes the dump, at the latest when the dialog is first
 * shown, so the document and any given view values must be set before that. m_strDump keeps the
 * dump in the code page, and both the edit and the clipboard get their text from it.
 */
#include "AttributeDialog.h"

#include "AttributeDump.h"
#include "DialogSupport.h"
#include "DocumentClient.h"
#include "TelopDoc.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CAttributeDialog::CAttributeDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("現在の属性"));
    setObjectName(QStringLiteral("currentAttributes"));
    setFont(dialogs::DialogFont());

    auto* edit = new QPlainTextEdit(this);
    edit->setObjectName(QStringLiteral("attributes"));
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pAttributes = edit;

    auto* close = new QPushButton(QString::fromUtf8("閉じる(&X)"), this);
    close->setDefault(true);
    close->setAutoDefault(true);
    close->setObjectName(QStringLiteral("close"));
    auto* copy = new QPushButton(QString::fromUtf8("ｺﾋﾟｰ(&C)"), this);
    // Otherwise the button would become the default while focused, and Enter would copy instead of
    // closing.
    copy->setAutoDefault(false);
    copy->setObjectName(QStringLiteral("copy"));
    setTabOrder(edit, close);
    setTabOrder(close, copy);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(close);
    buttons->addWidget(copy);
    auto* top = new QVBoxLayout(this);
    top->addWidget(edit);
    top->addLayout(buttons);
    // About twenty lines of some twenty characters, as the dump is.
    const QFontMetrics metrics(font());
    edit->setMinimumSize(metrics.averageCharWidth() * 26, metrics.lineSpacing() * 16);

    connect(close, &QPushButton::clicked, this, &CAttributeDialog::accept);
    connect(copy, &QPushButton::clicked, this, [this] { OnCopy(); });
    dialogs::OwnDialog(this);
}

CAttributeDialog::~CAttributeDialog() = default;

BOOL CAttributeDialog::OnInitDialog()
{
    // Set here and not in showEvent, so a caller that runs this before showing the dialog does not
    // get the dump built twice.
    m_bInitDone = true;
    m_strDump.clear();
    if (m_pDoc) {
        // Without a document the dump stays empty; without a view, values not given stay a zero
        // rectangle and not topmost.
        RECT rc{};
        bool topmost = false;
        IDocumentClient* view = m_pDoc->m_pView;
        // A given value wins over the view's. When the view cannot answer, the value is reset,
        // whatever the call may have left in it.
        if (m_rcView)
            rc = *m_rcView;
        else if (view && !view->GetViewClientScreenRect(rc))
            rc = RECT{};
        if (m_bTopmost)
            topmost = *m_bTopmost;
        else if (view && !view->IsMainWindowTopmost(topmost))
            topmost = false;
        m_strDump = BuildAttributeDump(m_pDoc->m_attributes, rc, topmost);
    }
    // The edit shows lines, so the dump's CR LF become its line breaks; the text kept and
    // copied is the dump as built.
    QString shown = dialogs::FromCodePage(m_strDump);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_pAttributes->setPlainText(shown);
    return TRUE;
}

void CAttributeDialog::showEvent(QShowEvent* event)
{
    // Showing the dialog again after hiding it keeps the first dump.
    if (!m_bInitDone)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CAttributeDialog::OnCopy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // Converted afresh from the dump, so the copied text keeps the CR LF that the edit's text has
    // lost.
    clipboard->setText(dialogs::FromCodePage(m_strDump), QClipboard::Clipboard);
}

// Escape or closing the window gives IDCANCEL.
int CAttributeDialog::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }
