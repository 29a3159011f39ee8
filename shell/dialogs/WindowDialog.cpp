/*
 * Lets the user switch window options through check boxes, driven by one table that ties a box to
 * its flag and click handler. The first show copies the flags into the boxes; from then on a click
 * flips its flag and, for the three chrome options, hands the new value to the frame. OK copies
 * the boxes back into the flags. Flags and m_pFrame therefore have to be set before the dialog is
 * shown.
 */
#include "WindowDialog.h"

#include "DialogSupport.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>

namespace {

// A flip makes 0 into 1 and anything else into 0.
BOOL Flip(BOOL value) { return value == 0 ? TRUE : FALSE; }

// Check boxes take 0, 1 or 2 (shown checked); anything else reads as 0.
void SetCheck(QCheckBox* box, BOOL value)
{
    // 2 is kept and shows checked, while 3 or -1 falls to 0 and shows clear.
    if (value < 0 || value > 2)
        value = 0;
    box->setChecked(value != 0);
}

// The boxes in the order of their flags, with the handler a click runs.
struct BoxDef {
    const char* name;
    const char* text;
    BOOL CWindowDialog::*flag;
    void (CWindowDialog::*handler)();
};
const BoxDef kBoxes[] = {
    {"hideTitleBar", "ﾀｲﾄﾙﾊﾞｰを消す", &CWindowDialog::m_bHideTitleBar, &CWindowDialog::OnHideTitleBar},
    {"hideMenuBar", "ﾒﾆｭｰﾊﾞｰを消す", &CWindowDialog::m_bHideMenuBar, &CWindowDialog::OnHideMenuBar},
    {"hideFrame", "ｳｨﾝﾄﾞｳ枠線を消す", &CWindowDialog::m_bHideFrame, &CWindowDialog::OnHideFrame},
    {"hideMouseCursor", "ﾏｳｽｶｰｿﾙを消す", &CWindowDialog::m_bHideMouseCursor, nullptr},
    {"noScreenSave", "ｽｸﾘｰﾝｾｰﾊﾞｰを抑止", &CWindowDialog::m_bNoScreenSave, &CWindowDialog::OnNoScreenSave},
};
// Index of the hideMouseCursor row in kBoxes, counted from 0; it has to follow that row if the
// table is reordered.
constexpr std::size_t kMouseCursorBox = 3;

} // namespace

CWindowDialog::CWindowDialog(QWidget* parent) : QDialog(parent)
{
    CreateControls();
    // Comes after the controls, since OwnDialog fixes the size from the size hint, which depends
    // on the finished layout.
    dialogs::OwnDialog(this);
}

void CWindowDialog::CreateControls()
{
    setWindowTitle(QString::fromUtf8("ｳｨﾝﾄﾞｳ"));
    setObjectName(QStringLiteral("windowSettings"));
    setFont(dialogs::DialogFont());

    QWidget* previous = nullptr;
    const auto add = [&](const char* name, QWidget* control) {
        control->setObjectName(QString::fromLatin1(name));
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    };

    static_assert(std::size(kBoxes) == std::tuple_size<decltype(m_boxes)>::value);
    auto* left = new QVBoxLayout;
    for (std::size_t i = 0; i < m_boxes.size(); ++i) {
        const BoxDef& def = kBoxes[i];
        auto* box = new QCheckBox(QString::fromUtf8(def.text), this);
        add(def.name, box);
        m_boxes[i] = box;
        left->addWidget(box);
        // clicked, unlike toggled, stays silent on setChecked(), so loading the flags into the
        // boxes neither flips them nor starts a preview.
        if (def.handler)
            connect(box, &QCheckBox::clicked, this, [this, handler = def.handler] { (this->*handler)(); });
    }
    left->addStretch();
    // The cursor box is greyed from the start: the frame hides the cursor on its own.
    m_boxes[kMouseCursorBox]->setEnabled(false);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    add("ok", ok);
    auto* cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
    // Otherwise Cancel would take over from OK as the default button when it gets the focus.
    cancel->setAutoDefault(false);
    add("cancel", cancel);
    auto* right = new QVBoxLayout;
    right->addWidget(ok);
    right->addWidget(cancel);
    right->addStretch();

    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addLayout(right);

    connect(ok, &QPushButton::clicked, this, &CWindowDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &CWindowDialog::reject);
}

void CWindowDialog::UpdateData(BOOL bSaveAndValidate)
{
    for (std::size_t i = 0; i < m_boxes.size(); ++i) {
        BOOL& flag = this->*kBoxes[i].flag;
        if (bSaveAndValidate)
            flag = m_boxes[i]->isChecked() ? TRUE : FALSE;
        else
            SetCheck(m_boxes[i], flag);
    }
}

BOOL CWindowDialog::OnInitDialog()
{
    m_bInitDone = true;
    UpdateData(FALSE);
    if (!m_pFrame)
        return FALSE;
    m_boxes[kMouseCursorBox]->setEnabled(false);
    return TRUE;
}

void CWindowDialog::showEvent(QShowEvent* event)
{
    // A later show skips the load, so flags set from outside by then need UpdateData(FALSE) to
    // reach the boxes.
    if (!m_bInitDone)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CWindowDialog::OnHideTitleBar()
{
    m_bHideTitleBar = Flip(m_bHideTitleBar);
    // Without a frame the flag still flips; only the preview is left out.
    if (m_pFrame)
        m_pFrame->ApplyHideTitleBar(m_bHideTitleBar);
}

void CWindowDialog::OnHideMenuBar()
{
    m_bHideMenuBar = Flip(m_bHideMenuBar);
    if (m_pFrame)
        m_pFrame->ApplyHideMenuBar(m_bHideMenuBar);
}

void CWindowDialog::OnHideFrame()
{
    m_bHideFrame = Flip(m_bHideFrame);
    if (m_pFrame)
        m_pFrame->ApplyHideFrame(m_bHideFrame);
}

// No preview: the frame takes the value only after OK.
void CWindowDialog::OnNoScreenSave() { m_bNoScreenSave = Flip(m_bNoScreenSave); }

void CWindowDialog::accept()
{
    UpdateData(TRUE);
    QDialog::accept();
}

// Escape and the title bar's close button reject as well and give IDCANCEL. The flags then still
// hold the flips made by clicks, so they count only after IDOK.
int CWindowDialog::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }
