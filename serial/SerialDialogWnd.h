// The serial settings dialog ("ｼﾘｱﾙ"): a thin shell of widgets over a CSerialDialog. It moves the
// fields into its controls and back with the dialog data-exchange rules and forwards the default
// button and the echo box to the field rules; it holds no settings of its own.
//
// Its controls, in tab order, are named for what they are: the port buttons "com1" … "com4", the
// lists "device" and "baudRate", the buttons "bits8", "bits7", "parityNone", "parityOdd",
// "parityEven", "stopBits1", "stopBits2", "flowCtsRts", "flowXonXoff", "flowNone", the boxes
// "echoBack" and "txCrConv", and the push buttons "ok", "default" and "cancel". A radio group's
// value is the position of its checked button in this order.
#pragma once

#include "SerialDialog.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;

class CSerialDialogWnd : public QDialog {
public:
    // A serial device of the system: its path (file-system bytes) and what it is, as far as known.
    struct Device {
        std::string path;
        std::string description; // UTF-8, may be empty
    };
    // The devices the dialog offers; QSerialPortInfo's list unless a test replaces it.
    using DeviceLister = std::function<std::vector<Device>()>;
    // Returns the lister it replaces.
    static DeviceLister SetDeviceLister(DeviceLister lister);

    // The fields must be filled already: the controls show them from the start.
    explicit CSerialDialogWnd(CSerialDialog& fields, QWidget* parent = nullptr);

    // Runs the dialog modally; IDOK (the fields hold the controls' values) or IDCANCEL.
    int DoModal();
    // Runs a dialog over the active window: the runner CSerialPort::Setup uses.
    static int Run(CSerialDialog& fields);
    // Makes CSerialPort::Setup show this dialog.
    static void Install();

    // TRUE: controls into fields; FALSE: fields into controls.
    void UpdateData(BOOL bSaveAndValidate);

    void OnDefault();
    void OnEchoBack();

protected:
    void accept() override;

private:
    void CreateControls();
    void FillDevices();
    void ShowDevice();
    void OnInitDialog();

    CSerialDialog& m_fields;
    // Radio groups in field order: port, stop bits, parity, data bits, flow control.
    QButtonGroup* m_pComPort = nullptr;
    QButtonGroup* m_pStopBit = nullptr;
    QButtonGroup* m_pParity = nullptr;
    QButtonGroup* m_pBitLength = nullptr;
    QButtonGroup* m_pFlowCtrl = nullptr;
    QCheckBox* m_pEchoBack = nullptr;
    QComboBox* m_pBaudRate = nullptr;
    QCheckBox* m_pTxCrConv = nullptr;
    QComboBox* m_pDevice = nullptr;       // entry 0: use the port buttons
    std::vector<std::string> m_devices;   // paths of the entries after the first
    std::vector<std::string> m_baudRates; // the combo's entries as code page 932 bytes
};
