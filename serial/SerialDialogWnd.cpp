#include "SerialDialogWnd.h"

#include "CodePage.h"
#include "DialogSupport.h"
#include "SerialPort.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString FromBytes(const std::string& bytes)
{
    const std::u16string text = cp932::ToUtf16(bytes);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

struct RadioDef {
    const char* name;
    const char* text;
};

// A radio group shows the button at the field's position; -1 or a position past the group
// checks none, which an exclusive group only allows while exclusivity is off.
void SetRadio(QButtonGroup* group, int value)
{
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons())
        button->setChecked(group->id(button) == value);
    group->setExclusive(true);
}

// Check boxes take 0, 1 or 2; anything else reads as 0.
void SetCheck(QCheckBox* box, BOOL value)
{
    if (value < 0 || value > 2)
        value = 0;
    box->setChecked(value != 0);
}

CSerialDialogWnd::DeviceLister& Lister()
{
    static CSerialDialogWnd::DeviceLister lister = [] {
        std::vector<CSerialDialogWnd::Device> devices;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            devices.push_back({QFile::encodeName(info.systemLocation()).toStdString(), info.description().toStdString()});
        return devices;
    };
    return lister;
}

} // namespace

CSerialDialogWnd::DeviceLister CSerialDialogWnd::SetDeviceLister(DeviceLister lister)
{
    DeviceLister old = std::move(Lister());
    Lister() = std::move(lister);
    return old;
}

CSerialDialogWnd::CSerialDialogWnd(CSerialDialog& fields, QWidget* parent) : QDialog(parent), m_fields(fields)
{
    CreateControls();
    OnInitDialog();
}

void CSerialDialogWnd::CreateControls()
{
    setWindowTitle(QString::fromUtf8("ｼﾘｱﾙ"));
    setObjectName(QStringLiteral("serialSettings"));
    setFont(dialogs::DialogFont());

    QWidget* previous = nullptr;
    const auto add = [&](const char* name, QWidget* control) {
        control->setObjectName(QString::fromLatin1(name));
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    };
    const auto radioGroup = [&](const char* title, std::initializer_list<RadioDef> buttons, int columns,
                                QButtonGroup*& group) {
        auto* box = new QGroupBox(QString::fromUtf8(title), this);
        auto* grid = new QGridLayout(box);
        group = new QButtonGroup(this);
        int position = 0;
        for (const RadioDef& def : buttons) {
            auto* button = new QRadioButton(QString::fromUtf8(def.text), box);
            group->addButton(button, position);
            grid->addWidget(button, position / columns, position % columns);
            add(def.name, button);
            ++position;
        }
        return box;
    };

    QGroupBox* port = radioGroup("ﾎﾟｰﾄ(&C)", {{"com1", "COM1"}, {"com2", "COM2"}, {"com3", "COM3"}, {"com4", "COM4"}},
                                 2, m_pComPort);

    // A device of the system (a USB adapter, say) in place of the four COM entries.
    auto* device = new QGroupBox(QString::fromUtf8("ﾃﾞﾊﾞｲｽ(&D)"), this);
    m_pDevice = new QComboBox(device);
    m_pDevice->setEditable(false);
    (new QVBoxLayout(device))->addWidget(m_pDevice);
    add("device", m_pDevice);
    FillDevices();

    auto* baud = new QGroupBox(QString::fromUtf8("ﾎﾞｰﾚｲﾄ(&B)"), this);
    m_pBaudRate = new QComboBox(baud);
    m_pBaudRate->setEditable(false);
    m_pBaudRate->setInsertPolicy(QComboBox::NoInsert);
    (new QVBoxLayout(baud))->addWidget(m_pBaudRate);
    add("baudRate", m_pBaudRate);

    QGroupBox* bits = radioGroup("ﾋﾞｯﾄ長(&L)", {{"bits8", "8"}, {"bits7", "7"}}, 2, m_pBitLength);
    QGroupBox* parity =
        radioGroup("ﾊﾟﾘﾃｨ(&P)", {{"parityNone", "なし"}, {"parityOdd", "奇数"}, {"parityEven", "偶数"}}, 3, m_pParity);
    QGroupBox* stop = radioGroup("ｽﾄｯﾌﾟﾋﾞｯﾄ(&S)", {{"stopBits1", "1"}, {"stopBits2", "2"}}, 2, m_pStopBit);
    QGroupBox* flow = radioGroup("ﾌﾛｰ制御(&F)",
                                 {{"flowCtsRts", "CTS/RTS"}, {"flowXonXoff", "X-On/Off"}, {"flowNone", "なし"}}, 3,
                                 m_pFlowCtrl);

    m_pEchoBack = new QCheckBox(QString::fromUtf8("ｴｺｰﾊﾞｯｸする(&E)"), this);
    add("echoBack", m_pEchoBack);
    m_pTxCrConv = new QCheckBox(QString::fromUtf8("ｴｺｰﾊﾞｯｸ時CR→CR+LF変換(&T)"), this);
    add("txCrConv", m_pTxCrConv);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    add("ok", ok);
    auto* byDefault = new QPushButton(QString::fromUtf8("ﾃﾞﾌｫﾙﾄ"), this);
    byDefault->setAutoDefault(false);
    add("default", byDefault);
    auto* cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
    cancel->setAutoDefault(false);
    add("cancel", cancel);

    auto* left = new QGridLayout;
    left->addWidget(port, 0, 0);
    left->addWidget(baud, 0, 1);
    left->addWidget(device, 1, 0, 1, 2);
    left->addWidget(bits, 2, 0);
    left->addWidget(parity, 2, 1);
    left->addWidget(stop, 3, 0);
    left->addWidget(flow, 3, 1);
    left->addWidget(m_pEchoBack, 4, 0, 1, 2);
    left->addWidget(m_pTxCrConv, 5, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(byDefault);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &CSerialDialogWnd::accept);
    connect(cancel, &QPushButton::clicked, this, &CSerialDialogWnd::reject);
    connect(byDefault, &QPushButton::clicked, this, [this] { OnDefault(); });
    connect(m_pEchoBack, &QCheckBox::clicked, this, [this] { OnEchoBack(); });
    // A device and a COM entry exclude each other.
    connect(m_pDevice, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (index > 0)
            SetRadio(m_pComPort, -1);
        else
            SetRadio(m_pComPort, m_fields.m_nComPort);
    });
    connect(m_pComPort, &QButtonGroup::idClicked, this, [this] { m_pDevice->setCurrentIndex(0); });
}

void CSerialDialogWnd::FillDevices()
{
    m_pDevice->addItem(QString::fromUtf8("COMﾎﾟｰﾄ(上で選択)"));
    for (const Device& device : Lister()()) {
        QString text = QFile::decodeName(device.path.c_str());
        if (!device.description.empty())
            text += " (" + QString::fromStdString(device.description) + ")";
        m_pDevice->addItem(text);
        m_devices.push_back(device.path);
    }
}

// The stored device is offered even when the system does not list it (unplugged, or a device
// the list leaves out, such as a pseudo-terminal).
void CSerialDialogWnd::ShowDevice()
{
    if (m_fields.m_strDevice.empty()) {
        m_pDevice->setCurrentIndex(0);
        return;
    }
    auto it = std::find(m_devices.begin(), m_devices.end(), m_fields.m_strDevice);
    if (it == m_devices.end()) {
        m_devices.push_back(m_fields.m_strDevice);
        m_pDevice->addItem(QFile::decodeName(m_fields.m_strDevice.c_str()));
        it = m_devices.end() - 1;
    }
    m_pDevice->setCurrentIndex(static_cast<int>(it - m_devices.begin()) + 1);
    SetRadio(m_pComPort, -1);
}

void CSerialDialogWnd::OnInitDialog()
{
    // The first exchange runs while the speed list is still empty, as the dialog's own start does.
    UpdateData(FALSE);
    m_baudRates = CSerialDialog::GetBaudRateList();
    for (const std::string& entry : m_baudRates)
        m_pBaudRate->addItem(FromBytes(entry));
    if (!m_fields.m_bEchoBack)
        m_pTxCrConv->setEnabled(false);
    UpdateData(FALSE);
}

void CSerialDialogWnd::UpdateData(BOOL bSaveAndValidate)
{
    if (bSaveAndValidate) {
        const int device = m_pDevice->currentIndex();
        if (device > 0 && device <= static_cast<int>(m_devices.size())) {
            m_fields.m_strDevice = m_devices[static_cast<std::size_t>(device - 1)];
        } else {
            m_fields.m_strDevice.clear();
            m_fields.m_nComPort = m_pComPort->checkedId();
        }
        m_fields.m_nStopBit = m_pStopBit->checkedId();
        m_fields.m_nParity = m_pParity->checkedId();
        m_fields.m_nBitLength = m_pBitLength->checkedId();
        m_fields.m_nFlowCtrl = m_pFlowCtrl->checkedId();
        m_fields.m_bEchoBack = m_pEchoBack->isChecked() ? TRUE : FALSE;
        const int index = m_pBaudRate->currentIndex();
        m_fields.m_strBaudRate =
            index >= 0 && index < static_cast<int>(m_baudRates.size()) ? m_baudRates[index] : std::string();
        m_fields.m_bTxCrConv = m_pTxCrConv->isChecked() ? TRUE : FALSE;
        return;
    }
    SetRadio(m_pComPort, m_fields.m_nComPort);
    SetRadio(m_pStopBit, m_fields.m_nStopBit);
    SetRadio(m_pParity, m_fields.m_nParity);
    SetRadio(m_pBitLength, m_fields.m_nBitLength);
    SetRadio(m_pFlowCtrl, m_fields.m_nFlowCtrl);
    SetCheck(m_pEchoBack, m_fields.m_bEchoBack);
    m_pBaudRate->setCurrentIndex(CSerialDialog::FindEntry(m_baudRates, m_fields.m_strBaudRate));
    SetCheck(m_pTxCrConv, m_fields.m_bTxCrConv);
    ShowDevice();
}

void CSerialDialogWnd::OnDefault()
{
    m_fields.SetDefaults();
    m_pTxCrConv->setEnabled(m_fields.IsTxCrConvEnabled());
    UpdateData(FALSE);
}

void CSerialDialogWnd::OnEchoBack()
{
    UpdateData(TRUE);
    m_fields.OnEchoBackChanged();
    m_pTxCrConv->setEnabled(m_fields.IsTxCrConvEnabled());
    UpdateData(FALSE);
}

void CSerialDialogWnd::accept()
{
    UpdateData(TRUE);
    QDialog::accept();
}

int CSerialDialogWnd::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

int CSerialDialogWnd::Run(CSerialDialog& fields)
{
    CSerialDialogWnd dialog(fields);
    dialogs::OwnDialog(&dialog);
    return dialog.DoModal();
}

void CSerialDialogWnd::Install() { CSerialPort::SetDialogRunner(&CSerialDialogWnd::Run); }
