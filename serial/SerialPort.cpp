#include "SerialPort.h"

#include "CodePage.h"
#include "MessageBox.h"
#include "SerialDialog.h"
#include "SerialStrings.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSerialPort>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The queue the driver keeps would be sized here on Windows; a Linux tty's is fixed, so only the
// port's own read buffer is bounded.
constexpr qint64 kQueueSize = 4096;
// Write time-outs: per byte and in total.
constexpr qint64 kWriteMsPerByte = 100;
constexpr qint64 kWriteMsConstant = 200;

CSerialPort::DialogRunner& Runner()
{
    static CSerialPort::DialogRunner runner;
    return runner;
}

int AtoI(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// The error number shown to the user: the errno the failing call left, or for a failure Qt
// reports without a system call the errno that says the same.
int SystemError(int savedErrno, QSerialPort::SerialPortError error)
{
    if (savedErrno != 0)
        return savedErrno;
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return ENOENT;
    case QSerialPort::PermissionError:
        return EACCES;
    case QSerialPort::UnsupportedOperationError:
        return EINVAL;
    case QSerialPort::TimeoutError:
        return ETIMEDOUT;
    case QSerialPort::NotOpenError:
        return EBADF;
    default:
        return EIO;
    }
}

QSerialPort::Parity ToQt(PortSettings::Parity parity)
{
    switch (parity) {
    case PortSettings::Parity::Odd:
        return QSerialPort::OddParity;
    case PortSettings::Parity::Even:
        return QSerialPort::EvenParity;
    case PortSettings::Parity::None:
        break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits ToQt(PortSettings::StopBits stopBits)
{
    return stopBits == PortSettings::StopBits::Two ? QSerialPort::TwoStop : QSerialPort::OneStop;
}

QSerialPort::FlowControl ToQt(PortSettings::FlowControl flow)
{
    switch (flow) {
    case PortSettings::FlowControl::Hardware:
        return QSerialPort::HardwareControl;
    case PortSettings::FlowControl::Software:
        return QSerialPort::SoftwareControl;
    case PortSettings::FlowControl::None:
        break;
    }
    return QSerialPort::NoFlowControl;
}

} // namespace

CSerialPort::DialogRunner CSerialPort::SetDialogRunner(DialogRunner runner)
{
    DialogRunner old = std::move(Runner());
    Runner() = std::move(runner);
    return old;
}

CSerialPort::CSerialPort()
{
    CSerialDialog dlg;
    dlg.SetDefaults();
    ApplyDialog(dlg);
    // The stored settings follow at once (LoadSettings); until then nothing is echoed.
    m_bEchoBack = FALSE;
    m_bTxCrConv = FALSE;
}

CSerialPort::~CSerialPort() { Close(); }

// A field out of its range counts as its last choice, as the dialog's radio groups would read it.
void CSerialPort::ApplyDialog(const CSerialDialog& dlg)
{
    using Line = PortSettings;
    m_nPort = dlg.m_nComPort;
    m_line.baudRate = static_cast<std::uint32_t>(AtoI(dlg.m_strBaudRate));
    m_line.dataBits = dlg.m_nBitLength == 0 ? 8 : 7;
    m_line.parity = dlg.m_nParity == 0 ? Line::Parity::None : dlg.m_nParity == 1 ? Line::Parity::Odd : Line::Parity::Even;
    m_line.stopBits = dlg.m_nStopBit == 0 ? Line::StopBits::One : Line::StopBits::Two;
    m_line.flowControl = dlg.m_nFlowCtrl == 0   ? Line::FlowControl::Hardware
                         : dlg.m_nFlowCtrl == 1 ? Line::FlowControl::Software
                                                : Line::FlowControl::None;
    m_bEchoBack = dlg.m_bEchoBack;
    m_bTxCrConv = dlg.m_bTxCrConv;
    m_strDevice = dlg.m_strDevice;
}

void CSerialPort::FillDialog(CSerialDialog& dlg) const
{
    dlg.m_nComPort = m_nPort;
    dlg.m_nStopBit = m_line.stopBits == PortSettings::StopBits::Two ? 1 : 0;
    dlg.m_nParity = m_line.parity == PortSettings::Parity::Odd ? 1 : m_line.parity == PortSettings::Parity::Even ? 2 : 0;
    dlg.m_nBitLength = m_line.dataBits == 7 ? 1 : 0;
    dlg.m_nFlowCtrl = m_line.flowControl == PortSettings::FlowControl::Hardware   ? 0
                      : m_line.flowControl == PortSettings::FlowControl::Software ? 1
                                                                                  : 2;
    dlg.m_bEchoBack = m_bEchoBack;
    dlg.m_strBaudRate = std::to_string(m_line.baudRate);
    dlg.m_bTxCrConv = m_bEchoBack ? m_bTxCrConv : TRUE;
    dlg.m_strDevice = m_strDevice;
}

BOOL CSerialPort::Setup()
{
    CSerialDialog dlg;
    FillDialog(dlg);
    // A copy, so that a runner may replace itself while it runs.
    const DialogRunner run = Runner();
    if (run && run(dlg) == IDOK)
        ApplyDialog(dlg);
    return TRUE;
}

void CSerialPort::LoadSettings(const CProfile& app)
{
    m_profile = app;
    CSerialDialog dlg;
    dlg.ReadProfile(app);
    ApplyDialog(dlg);
}

void CSerialPort::SaveSettings(const CProfile& app)
{
    CSerialDialog dlg;
    FillDialog(dlg);
    dlg.WriteProfile(app);
}

std::string CSerialPort::GetDeviceName() const
{
    if (!m_strDevice.empty())
        return m_strDevice;
    const long long number = static_cast<long long>(m_nPort) + 1;
    // An empty value names no device, so it counts as absent.
    std::string device = m_profile.GetProfileString("Serial", "COM" + std::to_string(number));
    if (!device.empty())
        return device;
    return "/dev/ttyS" + std::to_string(number - 1);
}

void CSerialPort::ShowError(UINT stage, const std::string& reason) const
{
    AfxMessageBox(LoadSerialString(stage) + reason, MB_ICONHAND);
}

BOOL CSerialPort::ApplyLineSettings(QSerialPort& port, int& error) const
{
    const auto step = [&](bool ok) {
        if (!ok)
            error = SystemError(errno, port.error());
        return ok;
    };
    errno = 0;
    if (!step(port.setBaudRate(static_cast<qint32>(m_line.baudRate))))
        return FALSE;
    errno = 0;
    if (!step(port.setDataBits(m_line.dataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8)))
        return FALSE;
    errno = 0;
    if (!step(port.setParity(ToQt(m_line.parity))))
        return FALSE;
    errno = 0;
    if (!step(port.setStopBits(ToQt(m_line.stopBits))))
        return FALSE;
    errno = 0;
    if (!step(port.setFlowControl(ToQt(m_line.flowControl))))
        return FALSE;
    // DTR and RTS are raised by the driver when the device opens; with hardware flow control
    // RTS then follows the input queue.
    return TRUE;
}

BOOL CSerialPort::Open()
{
    if (m_pComm)
        return TRUE;

    auto port = std::make_unique<QSerialPort>();
    // A device name is a file name: the file system's bytes.
    port->setPortName(QFile::decodeName(GetDeviceName().c_str()));

    // QSerialPort locks the device (lock file and TIOCEXCL), so no other program shares it.
    errno = 0;
    if (!port->open(QIODevice::ReadWrite)) {
        const int error = errno;
        switch (port->error()) {
        case QSerialPort::DeviceNotFoundError:
            ShowError(IDS_SERIAL_OPENERROR, LoadSerialString(IDS_SERIAL_NOTFOUND));
            break;
        case QSerialPort::PermissionError: // no permission, or held by another program
            ShowError(IDS_SERIAL_OPENERROR, LoadSerialString(IDS_SERIAL_ACCESSDENIED));
            break;
        default:
            ShowError(IDS_SERIAL_OPENERROR, FormatSerialErrorCode(SystemError(error, port->error())));
            break;
        }
        return FALSE;
    }

    // Queue sizing cannot fail here, and there are no time-outs to set: the descriptor is
    // non-blocking, so reads never wait and writes are bounded in Write.
    port->setReadBufferSize(kQueueSize);

    int error = 0;
    if (!ApplyLineSettings(*port, error)) {
        port->close();
        ShowError(IDS_SERIAL_STATEERROR, FormatSerialErrorCode(error));
        return FALSE;
    }

    // A device that goes away (unplugged, far side of a pseudo-terminal closed) keeps reporting
    // itself readable and failing every read; with the program's event loop running Qt would spin
    // on it. Note it and release the descriptor outside Qt's own call.
    QSerialPort* raw = port.get();
    QObject::connect(raw, &QSerialPort::errorOccurred, raw, [this, raw](QSerialPort::SerialPortError e) {
        if ((e == QSerialPort::ReadError || e == QSerialPort::ResourceError) && !m_bDeviceLost) {
            m_bDeviceLost = TRUE;
            QMetaObject::invokeMethod(raw, [this] { ReleaseLostDevice(); }, Qt::QueuedConnection);
        }
    });

    m_pComm = std::move(port);
    m_bDeviceLost = FALSE;
    return TRUE;
}

void CSerialPort::ReleaseLostDevice()
{
    if (m_pComm && m_pComm->isOpen())
        m_pComm->close();
}

BOOL CSerialPort::Close()
{
    if (m_pComm) {
        m_pComm->close();
        m_pComm.reset();
    }
    m_bDeviceLost = FALSE;
    return TRUE;
}

BOOL CSerialPort::IsOpen() const { return m_pComm != nullptr; }

BOOL CSerialPort::Read(std::string& text, int maxBytes)
{
    if (!m_pComm)
        return FALSE;
    text.clear();
    if (m_bDeviceLost) {
        ReleaseLostDevice();
        return FALSE;
    }
    if (maxBytes <= 0)
        return FALSE;

    // Without an event loop nothing fills the port's buffer, so take what the driver holds now.
    if (m_pComm->bytesAvailable() < maxBytes)
        m_pComm->waitForReadyRead(0);
    std::string buffer(static_cast<std::size_t>(maxBytes), '\0');
    const qint64 count = m_pComm->read(buffer.data(), maxBytes);
    if (m_bDeviceLost)
        ReleaseLostDevice();
    if (count <= 0)
        return FALSE;

    // The text ends at the first NUL byte.
    buffer.resize(::strnlen(buffer.data(), static_cast<std::size_t>(count)));
    if (m_bEchoBack)
        Write(buffer.c_str());
    text = std::move(buffer);
    return TRUE;
}

std::string CSerialPort::MakeEcho(const char* text, BOOL bTxCrConv)
{
    std::string echo;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n')
            continue;
        echo += *p;
        if (*p == '\r' && bTxCrConv)
            echo += '\n';
    }
    return echo;
}

BOOL CSerialPort::Write(const char* text)
{
    if (!m_pComm)
        return FALSE;
    const std::string data = MakeEcho(text, m_bTxCrConv);
    const auto fail = [this](int error) {
        ShowError(IDS_SERIAL_SENDERROR, FormatSerialErrorCode(error));
        return FALSE;
    };
    if (m_bDeviceLost || !m_pComm->isOpen())
        return fail(EIO);
    if (data.empty())
        return TRUE;

    m_pComm->clearError();
    errno = 0;
    if (m_pComm->write(data.data(), static_cast<qint64>(data.size())) < 0)
        return fail(SystemError(errno, m_pComm->error()));

    QDeadlineTimer deadline(kWriteMsPerByte * static_cast<qint64>(data.size()) + kWriteMsConstant);
    while (m_pComm->bytesToWrite() > 0 && !m_bDeviceLost) {
        errno = 0;
        if (m_pComm->waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            continue;
        const QSerialPort::SerialPortError error = m_pComm->error();
        if (error == QSerialPort::TimeoutError || error == QSerialPort::NoError || deadline.hasExpired())
            break;
        const int saved = errno;
        m_pComm->clear(QSerialPort::Output);
        return fail(SystemError(saved, error));
    }
    if (m_bDeviceLost) {
        ReleaseLostDevice();
        return fail(EIO);
    }
    // A timed-out write ends there: what did not go out is dropped, not sent later.
    if (m_pComm->bytesToWrite() > 0)
        m_pComm->clear(QSerialPort::Output);
    return TRUE;
}
