#include "SerialDialog.h"

#include "CodePage.h"
#include "SerialStrings.h"

#include <cstdlib>

namespace {

const char kSection[] = "Serial";

// atoi as the C library on this platform does it, without the undefined overflow.
int AtoI(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

std::string FormatUnsigned(int value) { return std::to_string(static_cast<unsigned>(value)); }

} // namespace

void CSerialDialog::SetDefaults()
{
    m_nComPort = 0;
    m_nStopBit = 0;
    m_nParity = 0;
    m_nBitLength = 0;
    m_nFlowCtrl = 0;
    m_bEchoBack = FALSE;
    m_strBaudRate = FormatUnsigned(1200);
    m_bTxCrConv = TRUE;
    m_strDevice.clear();
}

void CSerialDialog::ReadProfile(const CProfile& app)
{
    m_nComPort = app.GetProfileInt(kSection, "ComPort", 0);
    m_nStopBit = app.GetProfileInt(kSection, "StopBit", 0);
    m_nParity = app.GetProfileInt(kSection, "Parity", 0);
    m_nBitLength = app.GetProfileInt(kSection, "BitLength", 0);
    m_nFlowCtrl = app.GetProfileInt(kSection, "FlowCtrl", 0);
    m_bEchoBack = app.GetProfileInt(kSection, "EchoBack", 0);
    m_strBaudRate = FormatUnsigned(app.GetProfileInt(kSection, "BaudRate", 1200));
    m_bTxCrConv = app.GetProfileInt(kSection, "TxCrConv", 1);
    m_strDevice = app.GetProfileString(kSection, "Device", "");
}

void CSerialDialog::WriteProfile(const CProfile& app) const
{
    app.WriteProfileInt(kSection, "ComPort", m_nComPort);
    app.WriteProfileInt(kSection, "StopBit", m_nStopBit);
    app.WriteProfileInt(kSection, "Parity", m_nParity);
    app.WriteProfileInt(kSection, "BitLength", m_nBitLength);
    app.WriteProfileInt(kSection, "FlowCtrl", m_nFlowCtrl);
    app.WriteProfileInt(kSection, "EchoBack", m_bEchoBack);
    app.WriteProfileInt(kSection, "BaudRate", AtoI(m_strBaudRate));
    app.WriteProfileInt(kSection, "TxCrConv", m_bTxCrConv);
    if (!m_strDevice.empty())
        app.WriteProfileString(kSection, "Device", m_strDevice);
    else if (!app.GetProfileString(kSection, "Device", "").empty())
        WritePrivateProfileString(kSection, "Device", nullptr, app.GetPath());
}

void CSerialDialog::OnEchoBackChanged()
{
    if (!m_bEchoBack)
        m_bTxCrConv = TRUE;
}

std::vector<std::string> CSerialDialog::GetBaudRateList()
{
    std::vector<std::string> entries;
    const std::string list = LoadSerialString(IDS_SERIAL_BAUDRATES);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = list.find('\n', start);
        entries.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return entries;
}

int CSerialDialog::FindEntry(const std::vector<std::string>& entries, const std::string& text)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& entry = entries[i];
        if (entry.size() >= text.size() && cp932::EqualNoCase(std::string_view(entry).substr(0, text.size()), text))
            return static_cast<int>(i);
    }
    return -1;
}
