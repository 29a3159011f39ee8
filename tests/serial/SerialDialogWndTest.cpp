// The settings dialog's widgets over its fields, with the offscreen platform.
#include "SerialDialogWnd.h"
#include "SerialPort.h"
#include "TempSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Qt needs a QApplication before any widget is made. Registered through a global initializer, this
// environment is set up once before the first test and torn down after the last, and googletest
// owns and deletes it.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_app = new QApplication(m_argc, m_argv); }
    void TearDown() override { delete m_app; }

private:
    // QApplication takes argc by reference and keeps using argv, so both must outlive it and are
    // therefore members. The name is a writable array because argv is not const.
    int m_argc = 1;
    char m_name[24] = "serial_dialog_tests";
    char* m_argv[2] = {m_name, nullptr};
    QApplication* m_app = nullptr;
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

using Names = std::vector<std::string>;

// Finds a button by object name. The result is null for an unknown name, and Checked and Enabled
// use it directly, so the name must be one the dialog sets.
QAbstractButton* Button(const CSerialDialogWnd& wnd, const std::string& name)
{
    return wnd.findChild<QAbstractButton*>(QString::fromStdString(name));
}
QComboBox* Combo(const CSerialDialogWnd& wnd, const char* name = "baudRate") { return wnd.findChild<QComboBox*>(name); }
bool Checked(const CSerialDialogWnd& wnd, const char* name) { return Button(wnd, name)->isChecked(); }
bool Enabled(const CSerialDialogWnd& wnd, const char* name) { return Button(wnd, name)->isEnabled(); }

// The radio buttons checked, in tab order.
Names CheckedRadios(const CSerialDialogWnd& wnd)
{
    Names checked;
    for (const char* name : {"com1", "com2", "com3", "com4", "bits8", "bits7", "parityNone", "parityOdd", "parityEven",
                             "stopBits1", "stopBits2", "flowCtsRts", "flowXonXoff", "flowNone"}) {
        if (Checked(wnd, name))
            checked.push_back(name);
    }
    return checked;
}

// Builds dialog fields from positions within each group, not from the values shown: bits 0 means 8
// and 1 means 7, parity 0, 1, 2 means none, odd, even, and port 0 means COM1. The device name is
// left as the constructor set it.
CSerialDialog Fields(int port, int stop, int parity, int bits, int flow, BOOL echo, const char* baud, BOOL conv)
{
    CSerialDialog dlg;
    dlg.m_nComPort = port;
    dlg.m_nStopBit = stop;
    dlg.m_nParity = parity;
    dlg.m_nBitLength = bits;
    dlg.m_nFlowCtrl = flow;
    dlg.m_bEchoBack = echo;
    dlg.m_strBaudRate = baud;
    dlg.m_bTxCrConv = conv;
    return dlg;
}

} // namespace

TEST(SerialDialogWnd, ControlsCarryTheirNamesTextsAndTabOrder)
{
    CSerialDialog fields;
    fields.SetDefaults();
    CSerialDialogWnd wnd(fields);
    EXPECT_EQ(wnd.windowTitle(), QString::fromUtf8("ｼﾘｱﾙ"));
    EXPECT_EQ(wnd.objectName(), QStringLiteral("serialSettings"));

    struct Row {
        const char* name;
        const char* kind;
        const char* text;
    };
    // The rows are in tab order, and the loop below compares neighbours, so moving a row changes
    // what is expected.
    const Row rows[] = {
        {"com1", "QRadioButton", "COM1"},
        {"com2", "QRadioButton", "COM2"},
        {"com3", "QRadioButton", "COM3"},
        {"com4", "QRadioButton", "COM4"},
        {"device", "QComboBox", ""},
        {"baudRate", "QComboBox", ""},
        {"bits8", "QRadioButton", "8"},
        {"bits7", "QRadioButton", "7"},
        {"parityNone", "QRadioButton", "なし"},
        {"parityOdd", "QRadioButton", "奇数"},
        {"parityEven", "QRadioButton", "偶数"},
        {"stopBits1", "QRadioButton", "1"},
        {"stopBits2", "QRadioButton", "2"},
        {"flowCtsRts", "QRadioButton", "CTS/RTS"},
        {"flowXonXoff", "QRadioButton", "X-On/Off"},
        {"flowNone", "QRadioButton", "なし"},
        {"echoBack", "QCheckBox", "ｴｺｰﾊﾞｯｸする(&E)"},
        {"txCrConv", "QCheckBox", "ｴｺｰﾊﾞｯｸ時CR→CR+LF変換(&T)"},
        {"ok", "QPushButton", "OK"},
        {"default", "QPushButton", "ﾃﾞﾌｫﾙﾄ"},
        {"cancel", "QPushButton", "ｷｬﾝｾﾙ"},
    };
    std::set<QWidget*> controls;
    for (const Row& row : rows)
        controls.insert(wnd.findChild<QWidget*>(row.name));
    QWidget* previous = nullptr;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* control = wnd.findChild<QWidget*>(row.name);
        ASSERT_NE(control, nullptr);
        // Compares the exact class name, so a subclass with its own meta-object would not match.
        EXPECT_STREQ(control->metaObject()->className(), row.kind);
        // The combo boxes are not buttons, so their empty text in the table is not compared.
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(row.text));
        }
        if (previous) {
            // Group boxes sit in the chain too; the next control after the previous one must be this.
            QWidget* next = previous->nextInFocusChain();
            // The focus chain is a ring. Stopping on return to the start ends the search even if
            // no other listed control is found, and the comparison after it then fails.
            while (next != previous && !controls.count(next))
                next = next->nextInFocusChain();
            EXPECT_EQ(next, control);
        }
        previous = control;
    }
    EXPECT_TRUE(wnd.findChild<QPushButton*>("ok")->isDefault());

    const QComboBox* combo = Combo(wnd);
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    // Later tests rely on this order: 9600 is index 3 and 19200 is index 4.
    EXPECT_EQ(entries, QStringList({"1200", "2400", "4800", "9600", "19200", "38400"}));
    EXPECT_FALSE(combo->isEditable());
}

TEST(SerialDialogWnd, RadioGroupsShowAndGiveThePositionInTheGroup)
{
    struct Row {
        const char* name;
        CSerialDialog fields;
        Names checked;
    };
    // Stop bits and data bits have two buttons, so the third row reuses valid positions for them.
    // In the last row every position lies outside its group, and no button may be checked.
    const std::vector<Row> rows = {
        {"factory", Fields(0, 0, 0, 0, 0, 0, "1200", 1), {"com1", "bits8", "parityNone", "stopBits1", "flowCtsRts"}},
        {"second of each", Fields(1, 1, 1, 1, 1, 0, "1200", 1), {"com2", "bits7", "parityOdd", "stopBits2", "flowXonXoff"}},
        {"third of each", Fields(2, 1, 2, 0, 2, 0, "1200", 1), {"com3", "bits8", "parityEven", "stopBits2", "flowNone"}},
        {"out of range checks none", Fields(5, 2, 3, -1, 7, 0, "1200", 1), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The dialog writes back into the fields it was given, so it works on a copy and the row
        // keeps the input for the comparison below.
        CSerialDialog fields = row.fields;
        CSerialDialogWnd wnd(fields);
        EXPECT_EQ(CheckedRadios(wnd), row.checked);
        Button(wnd, "ok")->click();
        EXPECT_EQ(wnd.result(), QDialog::Accepted);
        // What comes back is the position, or -1 where nothing was checked.
        const auto back = [](int value, int count) { return value >= 0 && value < count ? value : -1; };
        // The second argument is the number of buttons in the group: port 5 with 4 buttons comes
        // back as -1, port 2 stays 2.
        EXPECT_EQ(fields.m_nComPort, back(row.fields.m_nComPort, 4));
        EXPECT_EQ(fields.m_nStopBit, back(row.fields.m_nStopBit, 2));
        EXPECT_EQ(fields.m_nParity, back(row.fields.m_nParity, 3));
        EXPECT_EQ(fields.m_nBitLength, back(row.fields.m_nBitLength, 2));
        EXPECT_EQ(fields.m_nFlowCtrl, back(row.fields.m_nFlowCtrl, 3));
    }

    // Clicking a button of a group gives its position.
    CSerialDialog fields = Fields(0, 0, 0, 0, 0, 0, "1200", 1);
    CSerialDialogWnd wnd(fields);
    Button(wnd, "parityEven")->click();
    Button(wnd, "flowNone")->click();
    Button(wnd, "com4")->click();
    // Copies the widgets' state into the fields without closing the dialog.
    wnd.UpdateData(TRUE);
    EXPECT_EQ(fields.m_nParity, 2);
    EXPECT_EQ(fields.m_nFlowCtrl, 2);
    EXPECT_EQ(fields.m_nComPort, 3);
}

TEST(SerialDialogWnd, SpeedIsSelectedByPrefix)
{
    struct Row {
        const char* stored;
        int index;          // -1: nothing selected
        const char* after;  // the field after OK
    };
    // The first entry that begins with the stored text is selected, so "1" picks 1200 although
    // 19200 begins with 1 too. "12345" is longer than any match and selects nothing, and OK then
    // leaves the field empty.
    const Row rows[] = {
        {"9600", 3, "9600"}, {"2", 1, "2400"}, {"1", 0, "1200"}, {"38400", 5, "38400"}, {"12345", -1, ""},
        {"0", -1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        CSerialDialog fields = Fields(0, 0, 0, 0, 0, 0, row.stored, 1);
        CSerialDialogWnd wnd(fields);
        EXPECT_EQ(Combo(wnd)->currentIndex(), row.index);
        Button(wnd, "ok")->click();
        EXPECT_EQ(fields.m_strBaudRate, row.after);
    }
}

TEST(SerialDialogWnd, EchoOffChecksAndGreysTheConversionBox)
{
    // Starts with echo on and conversion off, so that the forced check mark after switching echo
    // off is a visible change.
    CSerialDialog fields = Fields(0, 0, 0, 0, 0, TRUE, "1200", FALSE);
    CSerialDialogWnd wnd(fields);
    EXPECT_TRUE(Checked(wnd, "echoBack"));
    EXPECT_TRUE(Enabled(wnd, "txCrConv"));
    EXPECT_FALSE(Checked(wnd, "txCrConv"));

    Button(wnd, "echoBack")->click();
    EXPECT_FALSE(Checked(wnd, "echoBack"));
    EXPECT_TRUE(Checked(wnd, "txCrConv"));
    EXPECT_FALSE(Enabled(wnd, "txCrConv"));

    // Echo on again: the box can be changed, and keeps the state it showed.
    Button(wnd, "echoBack")->click();
    EXPECT_TRUE(Enabled(wnd, "txCrConv"));
    EXPECT_TRUE(Checked(wnd, "txCrConv"));
    Button(wnd, "txCrConv")->click();
    Button(wnd, "ok")->click();
    EXPECT_EQ(fields.m_bEchoBack, TRUE);
    EXPECT_EQ(fields.m_bTxCrConv, FALSE);

    // A dialog that starts with echo off starts with the box greyed.
    CSerialDialog off = Fields(0, 0, 0, 0, 0, FALSE, "1200", TRUE);
    CSerialDialogWnd greyed(off);
    EXPECT_FALSE(Enabled(greyed, "txCrConv"));
    EXPECT_TRUE(Checked(greyed, "txCrConv"));
}

TEST(SerialDialogWnd, DefaultShowsTheFactoryValuesAndKeepsTheDialogOpen)
{
    // Every value here differs from the factory one, so a control that the default button missed
    // would show up below.
    CSerialDialog fields = Fields(2, 1, 2, 1, 2, TRUE, "9600", FALSE);
    CSerialDialogWnd wnd(fields);
    // The window has to be shown, or the visibility check after the click would prove nothing. The
    // result of 0 is not enough by itself, because that is also the value of a rejected dialog.
    wnd.show();
    Button(wnd, "default")->click();
    EXPECT_TRUE(wnd.isVisible());
    EXPECT_EQ(wnd.result(), 0);
    EXPECT_EQ(CheckedRadios(wnd), (Names{"com1", "bits8", "parityNone", "stopBits1", "flowCtsRts"}));
    EXPECT_EQ(Combo(wnd)->currentText(), "1200");
    EXPECT_FALSE(Checked(wnd, "echoBack"));
    EXPECT_TRUE(Checked(wnd, "txCrConv"));
    EXPECT_FALSE(Enabled(wnd, "txCrConv"));
    wnd.hide();
}

TEST(SerialDialogWnd, SetupAppliesOkAndCancelKeepsTheOldConfiguration)
{
    struct Row {
        const char* name;
        const char* stored;
        Names clicks; // in order; the last ends the dialog
        // The section after saving: ComPort, BaudRate, EchoBack, TxCrConv, Parity.
        int comPort, baudRate, echoBack, txCrConv, parity;
    };
    // ComPort is a zero-based position, so 5 matches none of the four buttons and comes back as
    // -1. A speed without a matching entry leaves the field empty, which is saved as 0. Keys that
    // a row does not store are expected with their factory values.
    const std::vector<Row> rows = {
        {"default then cancel", "ComPort=2\nBaudRate=9600\nEchoBack=1\nTxCrConv=0\nParity=1\n",
         {"default", "cancel"}, 2, 9600, 1, 0, 1},
        {"echo off then cancel", "ComPort=2\nBaudRate=9600\nEchoBack=1\nTxCrConv=0\nParity=1\n",
         {"echoBack", "cancel"}, 2, 9600, 1, 0, 1},
        {"default then ok", "ComPort=2\nBaudRate=9600\nEchoBack=1\nTxCrConv=0\nParity=1\n",
         {"default", "ok"}, 0, 1200, 0, 1, 0},
        {"port 5 checks no button, ok stores -1", "ComPort=5\n", {"ok"}, -1, 1200, 0, 1, 0},
        {"speed 2 selects 2400", "BaudRate=2\n", {"ok"}, 0, 2400, 0, 1, 0},
        {"speed no entry begins with stores 0", "BaudRate=12345\n", {"ok"}, 0, 0, 0, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempSettings ini;
        ini.Write(std::string("[Serial]\n") + row.stored);
        CSerialPort port;
        port.LoadSettings(ini.Profile());
        // Stands in for the modal dialog: it builds the window on the fields Setup passes in,
        // clicks the buttons in order without an event loop, and turns the dialog's result into
        // IDOK or IDCANCEL.
        CSerialPort::DialogRunner old = CSerialPort::SetDialogRunner([&](CSerialDialog& dlg) {
            CSerialDialogWnd wnd(dlg);
            for (const std::string& name : row.clicks)
                Button(wnd, name)->click();
            return wnd.result() == QDialog::Accepted ? IDOK : IDCANCEL;
        });
        // Setup returns true after a cancel as well, so the outcome has to be read from the saved
        // settings.
        EXPECT_TRUE(port.Setup());
        // The runner is shared by all ports and refers to this row, so the old one goes back
        // before the row is gone.
        CSerialPort::SetDialogRunner(old);
        // Saving into a second, new file makes sure the values read come from the port and not
        // from the text written above.
        TempSettings out;
        port.SaveSettings(out.Profile());
        EXPECT_EQ(out.Int("ComPort"), row.comPort);
        EXPECT_EQ(out.Int("BaudRate"), row.baudRate);
        EXPECT_EQ(out.Int("EchoBack"), row.echoBack);
        EXPECT_EQ(out.Int("TxCrConv"), row.txCrConv);
        EXPECT_EQ(out.Int("Parity"), row.parity);
    }
}

TEST(SerialDialogWnd, InstalledDialogRunsModally)
{
    TempSettings ini;
    ini.Write("[Serial]\nBaudRate=4800\n");
    CSerialPort port;
    port.LoadSettings(ini.Profile());
    // Makes Setup open the real dialog, which blocks in its own event loop; the clicks must
    // therefore come from a timer started beforehand.
    CSerialDialogWnd::Install();

    // Once the modal dialog is up, pick 19200 and press OK; stop waiting after a generous while.
    int polls = 0;
    QString shown;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Gives null until the dialog is up, in which case the tick only counts as a poll.
        auto* wnd = dynamic_cast<CSerialDialogWnd*>(QApplication::activeModalWidget());
        if (wnd) {
            // Read before the selection changes, so it records the speed the dialog was opened
            // with.
            shown = Combo(*wnd)->currentText();
            Combo(*wnd)->setCurrentIndex(4);
            Button(*wnd, "ok")->click();
        } else if (++polls > 500) {
            // Reached after more than 500 ticks of 10 ms without a dialog, about five seconds.
            timer.stop();
        }
    });
    timer.start(10);
    EXPECT_TRUE(port.Setup());
    timer.stop();
    // Removes the installed dialog, so later tests do not open a modal window.
    CSerialPort::SetDialogRunner(nullptr);
    EXPECT_EQ(shown, "4800");
    EXPECT_EQ(port.GetLine().baudRate, 19200u);
}

TEST(SerialDialogWnd, SystemDevicesStandBesideTheComEntries)
{
    // Replaces the system's device list with a fixed one, so the result does not depend on the
    // machine. The lister is shared by all dialogs, hence the old one is kept and put back at the
    // end.
    const auto old = CSerialDialogWnd::SetDeviceLister([] {
        return std::vector<CSerialDialogWnd::Device>{{"/dev/ttyUSB0", "FT232R USB UART"}, {"/dev/ttyACM0", ""}};
    });
    CSerialDialog fields = Fields(2, 0, 0, 0, 0, FALSE, "9600", TRUE);
    {
        CSerialDialogWnd wnd(fields);
        auto* devices = Combo(wnd, "device");
        ASSERT_NE(devices, nullptr);
        QStringList entries;
        for (int i = 0; i < devices->count(); ++i)
            entries << devices->itemText(i);
        // Entry 0 stands for using the COM buttons. A device with a description shows it in
        // brackets after the path; one without shows the path alone.
        EXPECT_EQ(entries, QStringList({QString::fromUtf8("COMﾎﾟｰﾄ(上で選択)"), "/dev/ttyUSB0 (FT232R USB UART)",
                                        "/dev/ttyACM0"}));
        EXPECT_EQ(devices->currentIndex(), 0);
        EXPECT_TRUE(Checked(wnd, "com3"));

        // Choosing a device clears the COM entry; OK keeps the device and the port index.
        devices->setCurrentIndex(2);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the
        // test sends it itself.
        emit devices->activated(2);
        EXPECT_EQ(CheckedRadios(wnd), (Names{"bits8", "parityNone", "stopBits1", "flowCtsRts"}));
        wnd.UpdateData(TRUE);
        // The field takes the device path, not the label shown. The port position stays at 2 even
        // though no COM button is checked any more.
        EXPECT_EQ(fields.m_strDevice, "/dev/ttyACM0");
        EXPECT_EQ(fields.m_nComPort, 2);

        // A COM entry clicked takes the place of the device.
        Button(wnd, "com1")->click();
        EXPECT_EQ(devices->currentIndex(), 0);
        wnd.UpdateData(TRUE);
        EXPECT_EQ(fields.m_strDevice, "");
        EXPECT_EQ(fields.m_nComPort, 0);
    }

    // A stored device the system does not list (unplugged) is still shown, and chosen.
    fields.m_strDevice = "/dev/ttyUSB7";
    // The port position is 0 from the step above, yet COM1 is not checked, because a stored device
    // takes precedence over it.
    CSerialDialogWnd wnd(fields);
    auto* devices = Combo(wnd, "device");
    EXPECT_EQ(devices->currentText(), "/dev/ttyUSB7");
    EXPECT_FALSE(Checked(wnd, "com1"));
    // Called directly instead of through its button; it must drop the device and return to the COM
    // entry.
    wnd.OnDefault();
    EXPECT_EQ(devices->currentIndex(), 0) << "the factory values use COM1";
    EXPECT_TRUE(Checked(wnd, "com1"));
    CSerialDialogWnd::SetDeviceLister(old);
}
