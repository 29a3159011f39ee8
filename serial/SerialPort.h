// Reads script text from a serial device (COM1…COM4) and optionally echoes it back. The document
// polls Read from its timer, so nothing here waits for input or needs a running event loop. The
// line settings are translated to the device at every Open. Failures the user must see are shown
// in a message box; reads fail silently.
#pragma once

#include "PortSettings.h"
#include "Profile.h"
#include "WinTypes.h"

#include <functional>
#include <memory>
#include <string>

class CSerialDialog;
class QSerialPort;

class CSerialPort {
public:
    // Shows the settings dialog on dlg and returns IDOK or IDCANCEL. The widget library installs
    // one (CSerialDialogWnd::Install), so this library and the document need no widgets.
    using DialogRunner = std::function<int(CSerialDialog& dlg)>;
    // Returns the runner it replaces.
    static DialogRunner SetDialogRunner(DialogRunner runner);

    CSerialPort();
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens the device exclusively and configures it; reports its own failures. TRUE when open.
    // An open port is left as it is.
    BOOL Open();
    BOOL Close();
    BOOL IsOpen() const;
    // Up to maxBytes bytes that have arrived, without waiting; the text ends at a NUL byte.
    // TRUE when bytes were read. On a closed port text is left as it was.
    BOOL Read(std::string& text, int maxBytes);
    // The echo: LF removed, CR turned into CR LF when CR conversion is on. Waits at most 100 ms
    // per byte plus 200 ms; what is not sent by then is dropped and the write still succeeds.
    BOOL Write(const char* text);

    // Lets the user edit the configuration; it takes effect at the next Open. Always TRUE.
    BOOL Setup();
    // Section Serial. LoadSettings also remembers the profile, whose COM<n> keys name devices.
    void LoadSettings(const CProfile& app);
    void SaveSettings(const CProfile& app);
    void ApplyDialog(const CSerialDialog& dlg);
    void FillDialog(CSerialDialog& dlg) const;

    // The device Open opens: the chosen device when there is one; else for port index n the
    // value of key COM<n+1> in section Serial when it is there, else /dev/ttyS<n>.
    std::string GetDeviceName() const;

    int GetPort() const { return m_nPort; }
    const PortSettings& GetLine() const { return m_line; }
    BOOL IsEchoBack() const { return m_bEchoBack; }
    BOOL IsTxCrConv() const { return m_bTxCrConv; }

    // The bytes Write sends for text.
    static std::string MakeEcho(const char* text, BOOL bTxCrConv);

private:
    BOOL ApplyLineSettings(QSerialPort& port, int& error) const;
    void ReleaseLostDevice();
    void ShowError(UINT stage, const std::string& reason) const;

    int m_nPort = 0;
    std::unique_ptr<QSerialPort> m_pComm; // null while closed
    PortSettings m_line;
    BOOL m_bEchoBack = FALSE;
    BOOL m_bTxCrConv = FALSE;
    std::string m_strDevice; // chosen instead of the port index; empty for none
    // The device went away under an open port: its descriptor is released, reads give nothing.
    BOOL m_bDeviceLost = FALSE;
    CProfile m_profile;
};
