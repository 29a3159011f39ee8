/*
 * Checks how the serial configuration travels between the settings section, the dialog's fields
 * and the port, without opening a device. Settings are written to a temporary file, loaded into a
 * CSerialPort, and then read back through its getters or saved again and compared. Most tests are
 * tables whose rows build fresh objects, so the rows do not affect each other. The exception is
 * the dialog runner, which is static to CSerialPort and must be put back after use.
 */
#include "SerialDialog.h"
#include "SerialPort.h"
#include "TempSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Parity = PortSettings::Parity;
using StopBits = PortSettings::StopBits;
using Flow = PortSettings::FlowControl;

// Builds an expected line in one expression, so that a table row can hold it and be compared with
// GetLine as a whole.
PortSettings Line(std::uint32_t baudRate, int dataBits, Parity parity, StopBits stopBits, Flow flow)
{
    PortSettings line;
    line.baudRate = baudRate;
    line.dataBits = dataBits;
    line.parity = parity;
    line.stopBits = stopBits;
    line.flowControl = flow;
    return line;
}

} // namespace

// Found by the test library for the type in the global namespace.
static void PrintTo(const PortSettings& l, std::ostream* os)
{
    *os << l.baudRate << " baud, " << l.dataBits << " bits, parity " << int(l.parity) << ", stop "
        << int(l.stopBits) << ", flow " << int(l.flowControl);
}

TEST(SerialSettings, ConstructionGivesTheFactoryLineWithoutEcho)
{
    // Nothing is loaded here. IsTxCrConv is false on a new port, whereas loading a section that
    // lacks the key turns it on, as the saving test below shows.
    CSerialPort port;
    EXPECT_EQ(port.GetLine(), Line(1200, 8, Parity::None, StopBits::One, Flow::Hardware));
    EXPECT_EQ(port.GetPort(), 0);
    EXPECT_FALSE(port.IsEchoBack());
    EXPECT_FALSE(port.IsTxCrConv());
    EXPECT_FALSE(port.IsOpen());
}

TEST(SerialSettings, DialogFieldsTranslateToTheLineParameters)
{
    struct Row {
        const char* name;
        int comPort, stopBit, parity, bitLength, flowCtrl;
        const char* baud;
        PortSettings want;
    };
    // The fields are positions of radio buttons. Parity 0 is none, 1 is odd and anything else
    // even; flow control 0 is hardware, 1 is software and anything else none; for stop bits and
    // bit length only 0 is told apart. So 5, 9 and -1 are accepted and fall into the last choice.
    // The speed is read from the leading digits: "2400x" gives 2400 and "abc" gives 0.
    const Row rows[] = {
        {"factory", 0, 0, 0, 0, 0, "1200", Line(1200, 8, Parity::None, StopBits::One, Flow::Hardware)},
        {"x-on/off, odd, 7 bits, 2 stop", 1, 1, 1, 1, 1, "9600", Line(9600, 7, Parity::Odd, StopBits::Two, Flow::Software)},
        {"no flow control, even", 3, 0, 2, 0, 2, "38400", Line(38400, 8, Parity::Even, StopBits::One, Flow::None)},
        {"out-of-range values", 7, 3, 5, 9, 7, "19200", Line(19200, 7, Parity::Even, StopBits::Two, Flow::None)},
        {"nothing checked", -1, -1, -1, -1, -1, "", Line(0, 7, Parity::Even, StopBits::Two, Flow::None)},
        {"speed text with trailing junk", 0, 0, 0, 0, 0, "2400x", Line(2400, 8, Parity::None, StopBits::One, Flow::Hardware)},
        {"speed text not a number", 0, 0, 0, 0, 0, "abc", Line(0, 8, Parity::None, StopBits::One, Flow::Hardware)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CSerialDialog dlg;
        dlg.m_nComPort = row.comPort;
        dlg.m_nStopBit = row.stopBit;
        dlg.m_nParity = row.parity;
        dlg.m_nBitLength = row.bitLength;
        dlg.m_nFlowCtrl = row.flowCtrl;
        dlg.m_strBaudRate = row.baud;
        CSerialPort port;
        port.ApplyDialog(dlg);
        // The port index is stored unchecked, so 7 and -1 come back as they went in.
        EXPECT_EQ(port.GetPort(), row.comPort);
        EXPECT_EQ(port.GetLine(), row.want);
    }
}

TEST(SerialSettings, SavingAfterLoadingNormalisesTheSection)
{
    struct Row {
        const char* name;
        const char* stored; // the Serial section's lines
        int comPort, stopBit, parity, bitLength, flowCtrl, echoBack, baudRate, txCrConv;
    };
    // Loading maps stored numbers to line parameters, and saving writes the number of the
    // parameter, so Parity=5 returns as 2 and BitLength=9 as 1. ComPort and BaudRate are numbers
    // in their own right and pass unchanged. TxCrConv=0 survives only together with EchoBack=1;
    // with echo off it is saved as 1.
    const Row rows[] = {
        {"missing section gives the factory values", "", 0, 0, 0, 0, 0, 0, 1200, 1},
        {"parity 5 comes back as even", "Parity=5\n", 0, 0, 2, 0, 0, 0, 1200, 1},
        {"flow control 7 comes back as none", "FlowCtrl=7\n", 0, 0, 0, 0, 2, 0, 1200, 1},
        {"stop bits and bit length other than 0", "StopBit=3\nBitLength=9\n", 0, 1, 0, 1, 0, 0, 1200, 1},
        {"port index kept without a check", "ComPort=5\n", 5, 0, 0, 0, 0, 0, 1200, 1},
        {"every value in range", "ComPort=3\nStopBit=1\nParity=1\nBitLength=1\nFlowCtrl=1\nEchoBack=1\n"
                                 "BaudRate=9600\nTxCrConv=0\n", 3, 1, 1, 1, 1, 1, 9600, 0},
        {"conversion reads 1 while echo is off", "EchoBack=0\nTxCrConv=0\n", 0, 0, 0, 0, 0, 0, 1200, 1},
        {"speed 0 stays 0", "BaudRate=0\n", 0, 0, 0, 0, 0, 0, 0, 1},
        {"keys match without regard to case", "comport=2\nBAUDRATE=4800\n", 2, 0, 0, 0, 0, 0, 4800, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempSettings ini;
        ini.Write(std::string("[Serial]\n") + row.stored);
        CSerialPort port;
        port.LoadSettings(ini.Profile());
        // Saving goes to a second, separate file, so each value found there was written by
        // SaveSettings and is not left over from the input.
        TempSettings out;
        port.SaveSettings(out.Profile());
        EXPECT_EQ(out.Int("ComPort"), row.comPort);
        EXPECT_EQ(out.Int("StopBit"), row.stopBit);
        EXPECT_EQ(out.Int("Parity"), row.parity);
        EXPECT_EQ(out.Int("BitLength"), row.bitLength);
        EXPECT_EQ(out.Int("FlowCtrl"), row.flowCtrl);
        EXPECT_EQ(out.Int("EchoBack"), row.echoBack);
        EXPECT_EQ(out.Int("BaudRate"), row.baudRate);
        EXPECT_EQ(out.Int("TxCrConv"), row.txCrConv);
    }
}

TEST(SerialSettings, SectionIsWrittenInKeyOrderAndKeepsTheDeviceKeys)
{
    TempSettings ini;
    // The COM1 key is no part of what the port writes itself, so it shows whether saving keeps
    // lines it did not produce.
    ini.Write("[Serial]\nCOM1=/dev/pts/77\n[Other]\nx=1\n");
    CSerialPort port;
    port.LoadSettings(ini.Profile());
    port.SaveSettings(ini.Profile());
    const std::string text = ini.Read();
    EXPECT_NE(text.find("COM1=/dev/pts/77"), std::string::npos) << text;
    const char* keys[] = {"ComPort=", "StopBit=", "Parity=", "BitLength=", "FlowCtrl=", "EchoBack=", "BaudRate=",
                          "TxCrConv="};
    std::size_t last = 0;
    for (const char* key : keys) {
        const std::size_t at = text.find(key);
        // Stops at the first missing key, because npos stored in last would make the order checks
        // that follow meaningless.
        ASSERT_NE(at, std::string::npos) << key << " in " << text;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    // Saving keeps a COM key that is there but does not invent others.
    EXPECT_EQ(text.find("COM2"), std::string::npos) << text;
}

TEST(SerialSettings, DeviceComesFromTheComKeyElseTheSerialDevice)
{
    struct Row {
        const char* name;
        const char* section;
        const char* want;
    };
    // The index counts from 0 and the COM keys from 1, while the default device uses the index
    // itself: ComPort=3 looks for COM4 and otherwise gives /dev/ttyS3. The index is appended
    // without a range check, hence /dev/ttyS7 and /dev/ttyS-1. An empty value counts as a missing
    // key.
    const Row rows[] = {
        {"key of the port", "ComPort=0\nCOM1=/dev/pts/9\n", "/dev/pts/9"},
        {"key of another port only", "ComPort=0\nCOM2=/dev/pts/9\n", "/dev/ttyS0"},
        {"fourth port", "ComPort=3\nCOM4=/dev/ttyUSB0\n", "/dev/ttyUSB0"},
        {"fourth port without a key", "ComPort=3\n", "/dev/ttyS3"},
        {"index out of range", "ComPort=7\n", "/dev/ttyS7"},
        {"no port checked", "ComPort=-1\n", "/dev/ttyS-1"},
        {"empty value", "ComPort=0\nCOM1=\n", "/dev/ttyS0"},
        {"key in another case", "ComPort=1\ncom2=/dev/pts/3\n", "/dev/pts/3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempSettings ini;
        ini.Write(std::string("[Serial]\n") + row.section);
        CSerialPort port;
        port.LoadSettings(ini.Profile());
        EXPECT_EQ(port.GetDeviceName(), row.want);
    }
}

TEST(SerialSettings, SpeedEntryIsTheFirstThatBeginsWithTheText)
{
    const std::vector<std::string> list = CSerialDialog::GetBaudRateList();
    ASSERT_EQ(list, (std::vector<std::string>{"1200", "2400", "4800", "9600", "19200", "38400"}));
    const std::vector<std::string> letters = {"abc", "ABD", "x"};
    struct Row {
        const std::vector<std::string>* entries;
        const char* text;
        int want;
    };
    // The match is by prefix, ignores case and takes the first hit: "1" finds 1200 at 0 although
    // 19200 also fits, while "19" finds 19200 at 4. A text longer than the entry it starts like
    // does not match, so "abcd" gives -1.
    const Row rows[] = {
        {&list, "9600", 3}, {&list, "2", 1}, {&list, "1", 0},    {&list, "19", 4},  {&list, "3", 5},
        {&list, "12345", -1}, {&list, "0", -1}, {&list, "", 0}, {&letters, "aBd", 1}, {&letters, "AB", 0},
        {&letters, "abcd", -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CSerialDialog::FindEntry(*row.entries, row.text), row.want) << "text \"" << row.text << "\"";
}

TEST(SerialSettings, EchoRemovesLineFeedsAndConvertsCarriageReturns)
{
    struct Row {
        const char* text;
        BOOL conv;
        const char* want;
    };
    // Line feeds are removed from the input before the conversion adds its own: in "\n\r\n" both
    // go, the carriage return becomes "\r\n", and the result is "\r\n" with no doubled line feed.
    const Row rows[] = {
        {"AB\r\n", FALSE, "AB\r"}, {"AB\r\n", TRUE, "AB\r\n"}, {"A\nB", FALSE, "AB"},     {"A\nB", TRUE, "AB"},
        {"X\r\rY", TRUE, "X\r\n\r\nY"}, {"\n\r\n", TRUE, "\r\n"}, {"", TRUE, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CSerialPort::MakeEcho(row.text, row.conv), row.want) << "row " << &row - rows;
    // A null text is allowed and gives an empty echo.
    EXPECT_EQ(CSerialPort::MakeEcho(nullptr, TRUE), "");
}

TEST(SerialSettings, SetupAppliesTheFieldsOnlyAfterOk)
{
    struct Row {
        const char* name;
        bool install;
        int result;
        bool applied;
    };
    const Row rows[] = {
        {"ok", true, IDOK, true},
        {"cancel", true, IDCANCEL, false},
        {"no dialog installed", false, IDOK, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempSettings ini;
        ini.Write("[Serial]\nComPort=1\nBaudRate=4800\nEchoBack=1\nTxCrConv=0\n");
        CSerialPort port;
        port.LoadSettings(ini.Profile());
        CSerialDialog seen;
        CSerialPort::DialogRunner old;
        if (row.install) {
            // The runner plays the user: it keeps a copy of the fields as Setup passed them, then
            // changes them whatever it will return. The cancel row therefore proves that changed
            // fields are discarded.
            old = CSerialPort::SetDialogRunner([&](CSerialDialog& dlg) {
                seen = dlg;
                dlg.SetDefaults();
                dlg.m_nComPort = 2;
                return row.result;
            });
        } else {
            old = CSerialPort::SetDialogRunner(nullptr);
        }
        // Setup returns true after a cancel and without a runner as well, so its result does not
        // tell whether anything was applied; the getters below do.
        EXPECT_TRUE(port.Setup());
        // The lambda refers to locals of this iteration, so it must be uninstalled before they go.
        // Restoring the old runner also keeps later tests unaffected.
        CSerialPort::SetDialogRunner(old);
        if (row.install) {
            // The dialog starts from the port's configuration, not from the file.
            EXPECT_EQ(seen.m_nComPort, 1);
            EXPECT_EQ(seen.m_strBaudRate, "4800");
            EXPECT_EQ(seen.m_bEchoBack, TRUE);
            EXPECT_EQ(seen.m_bTxCrConv, FALSE);
        }
        EXPECT_EQ(port.GetPort(), row.applied ? 2 : 1);
        // SetDefaults in the runner brings 1200 baud and echo off, and the index 2 is set after
        // it. Where nothing is applied, the loaded 4800 baud, echo and index 1 must remain.
        EXPECT_EQ(port.GetLine().baudRate, row.applied ? 1200u : 4800u);
        EXPECT_EQ(port.IsEchoBack(), row.applied ? FALSE : TRUE);
    }
}
