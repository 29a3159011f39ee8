// The serial line settings as the settings dialog edits them: the fields, their factory values,
// the rule between the echo and CR-conversion flags, and the Serial section of the settings file.
// No widgets here, so the document can carry settings in this class; CSerialDialogWnd shows it.
#pragma once

#include "Profile.h"
#include "WinTypes.h"

#include <string>
#include <vector>

class CSerialDialog {
public:
    int m_nComPort = -1;      // 0 = COM1 … 3 = COM4
    int m_nStopBit = -1;      // 0 = 1 stop bit, 1 = 2
    int m_nParity = -1;       // 0 = none, 1 = odd, 2 = even
    int m_nBitLength = -1;    // 0 = 8 data bits, 1 = 7
    int m_nFlowCtrl = -1;     // 0 = CTS/RTS, 1 = X-On/Off, 2 = none
    BOOL m_bEchoBack = FALSE; // echo received text back to the device
    std::string m_strBaudRate; // bits per second as decimal text
    BOOL m_bTxCrConv = TRUE;  // when echoing, CR becomes CR LF
    // A device of the system chosen instead of COM1…COM4 (file-system bytes, /dev/ttyUSB0);
    // empty: the port index decides. m_nComPort keeps its value meanwhile.
    std::string m_strDevice;

    // COM1, 1200 baud, 8 data bits, no parity, 1 stop bit, CTS/RTS, no echo.
    void SetDefaults();

    // Section Serial; a missing key gives its factory value, no value is range-checked. Device
    // is written only while a device is chosen, and removed when none is.
    void ReadProfile(const CProfile& app);
    void WriteProfile(const CProfile& app) const;

    // The CR-conversion box can be changed only while echo is on.
    BOOL IsTxCrConvEnabled() const { return m_bEchoBack != 0; }
    // After the echo box was clicked: with echo off the conversion reads 1 again.
    void OnEchoBackChanged();

    // The speed list, in the order the combo box shows it.
    static std::vector<std::string> GetBaudRateList();
    // Index of the first entry that begins with text, compared without regard to case; -1 if none.
    static int FindEntry(const std::vector<std::string>& entries, const std::string& text);
};
