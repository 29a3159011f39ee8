// The port dialog: the port number in a five-digit box with arrows. The arrows stay within
// 1..32767; what is typed is taken as it is, so 0 lets the system choose and a value above 65535
// wraps when the socket is bound. Its controls: the box "port" and the buttons "start" and
// "cancel".
#include "PortDialog.h"

#include <QAbstractSpinBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int PORT_DIGITS = 5;
constexpr long PORT_ARROW_MIN = 1;
constexpr long PORT_ARROW_MAX = 32767;

// An edit box with its up-down arrows: digits only, no thousands separator.
class CPortNumberBox final : public QAbstractSpinBox {
public:
    explicit CPortNumberBox(QWidget* parent) : QAbstractSpinBox(parent)
    {
        setObjectName("port");
        lineEdit()->setMaxLength(PORT_DIGITS);
        setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    }

    void SetNumber(unsigned int value) { lineEdit()->setText(QString::number(value)); }
    // The box's unsigned number; an empty box gives 0.
    unsigned int Number() const { return text().toUInt(); }

    void stepBy(int steps) override
    {
        const long value = std::clamp(static_cast<long>(Number()) + steps, PORT_ARROW_MIN, PORT_ARROW_MAX);
        SetNumber(static_cast<unsigned int>(value));
        selectAll();
    }

    QValidator::State validate(QString& input, int&) const override
    {
        if (input.size() > PORT_DIGITS)
            return QValidator::Invalid;
        for (QChar c : input) {
            if (c < u'0' || c > u'9')
                return QValidator::Invalid;
        }
        return QValidator::Acceptable;
    }

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
};

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

int PortNumberDialog(HWND owner, int* port)
{
    QDialog dialog(qobject_cast<QWidget*>(owner));
    dialog.setObjectName("portNumber");
    dialog.setWindowTitle(Text("ﾎﾟｰﾄ番号の設定"));

    auto* label = new QLabel(Text("ﾎﾟｰﾄ番号(&P) :"), &dialog);
    auto* number = new CPortNumberBox(&dialog);
    label->setBuddy(number);
    auto* hint = new QLabel(Text("ｻｰﾊﾞｰが使うﾎﾟｰﾄ番号を設定してください。\n各ｸﾗｲｱﾝﾄから、このﾎﾟｰﾄ番号に接続します。"),
                            &dialog);

    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* start = buttons->addButton(Text("ｻｰﾋﾞｽ開始"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(Text("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole);
    start->setObjectName("start");
    cancel->setObjectName("cancel");
    start->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(number, 1);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(row);
    layout->addWidget(hint);
    layout->addWidget(buttons);

    number->SetNumber(static_cast<unsigned int>(*port));
    number->setFocus();

    if (dialog.exec() != QDialog::Accepted)
        return IDCANCEL;
    // No range test: the number is taken as typed.
    *port = static_cast<int>(number->Number());
    return IDOK;
}
