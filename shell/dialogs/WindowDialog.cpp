#include "WindowDialog.h"

#include "DialogSupport.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A flip makes 0 into 1 and anything else into 0.
BOOL Flip(BOOL value) { return value == 0 ? TRUE : FALSE; }

// Check boxes take 0, 1 or 2 (shown checked); anything else reads as 0.
void SetCheck(QCheckBox* box, BOOL value)
{
    if (value < 0 || value > 2)
        value = 0;
    box->setChecked(value != 0);
}

} // namespace

CWindowDialog::CWindowDialog(QWidget* parent) : QDialog(parent)
{
    CreateControls();
    dialogs::OwnDialog(this);
}

void CWindowDialog::CreateControls()
{
    setWindowTitle(QString::fromUtf8("ｳｨﾝﾄﾞｳ"));
    setObjectName(QStringLiteral("windowSettings"));
    setFont(dialogs::DialogFont());

    QWidget* previous = nullptr;
    const auto add = [&](int id, QWidget* control) {
        dialogs::SetControlId(control, id);
        m_controls[id] = control;
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    };

    struct BoxDef {
        int id;
        const char* text;
        void (CWindowDialog::*handler)();
    };
    const BoxDef boxes[] = {
        {IDC_HIDE_TITLEBAR, "ﾀｲﾄﾙﾊﾞｰを消す", &CWindowDialog::OnHideTitleBar},
        {IDC_HIDE_MENUBAR, "ﾒﾆｭｰﾊﾞｰを消す", &CWindowDialog::OnHideMenuBar},
        {IDC_HIDE_FRAME, "ｳｨﾝﾄﾞｳ枠線を消す", &CWindowDialog::OnHideFrame},
        {IDC_HIDE_MOUSECURSOR, "ﾏｳｽｶｰｿﾙを消す", nullptr},
        {IDC_NO_SCREENSAVE, "ｽｸﾘｰﾝｾｰﾊﾞｰを抑止", &CWindowDialog::OnNoScreenSave},
    };
    auto* left = new QVBoxLayout;
    for (const BoxDef& def : boxes) {
        auto* box = new QCheckBox(QString::fromUtf8(def.text), this);
        add(def.id, box);
        left->addWidget(box);
        if (def.handler)
            connect(box, &QCheckBox::clicked, this, [this, handler = def.handler] { (this->*handler)(); });
    }
    left->addStretch();
    // The cursor box is greyed from the start: the frame hides the cursor on its own.
    Box(IDC_HIDE_MOUSECURSOR)->setEnabled(false);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    add(IDOK, ok);
    auto* cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
    cancel->setAutoDefault(false);
    add(IDCANCEL, cancel);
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

QCheckBox* CWindowDialog::Box(int id) const { return static_cast<QCheckBox*>(m_controls.at(id)); }

QWidget* CWindowDialog::GetDlgItem(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CWindowDialog::UpdateData(BOOL bSaveAndValidate)
{
    BOOL* const flags[] = {&m_bHideTitleBar, &m_bHideMenuBar, &m_bHideFrame, &m_bHideMouseCursor, &m_bNoScreenSave};
    int id = IDC_HIDE_TITLEBAR;
    for (BOOL* flag : flags) {
        if (bSaveAndValidate)
            *flag = Box(id)->isChecked() ? TRUE : FALSE;
        else
            SetCheck(Box(id), *flag);
        ++id;
    }
}

BOOL CWindowDialog::OnInitDialog()
{
    m_bInitDone = true;
    UpdateData(FALSE);
    if (!m_pFrame)
        return FALSE;
    Box(IDC_HIDE_MOUSECURSOR)->setEnabled(false);
    return TRUE;
}

void CWindowDialog::showEvent(QShowEvent* event)
{
    if (!m_bInitDone)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CWindowDialog::OnHideTitleBar()
{
    m_bHideTitleBar = Flip(m_bHideTitleBar);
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

int CWindowDialog::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }
