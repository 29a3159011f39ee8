// The command service: other programs of the same user hand script text to the running program
// through it. It stands where a DDE server stood: one service name (upper case), one topic
// "Command", one transaction, an execute whose command reads [Data(text)]. It is a local socket
// in the user's private runtime folder; the wire is in CommandWire.h and PROTOCOL.md.
// It neither reads settings nor shows messages; the main frame does both.
//
// The main frame owns one (m_service) and drives it. When it creates its client area it wires
// the document: m_service.SetTextCallback([doc](const std::string& t) { doc->OnServiceText(t); }).
// Its settings give m_strServiceName = UpperServiceName(DdeServiceName of section Velmora,
// default cmdwire::DEFAULT_SERVICE_NAME). Then, as the last steps of its creation:
//
//     if (CCommandService::ProbeDuplicate(m_strServiceName)) {      // runs a local event loop
//         m_strServiceName.clear();
//         post command 32783 (ID_SERVICE_DISABLE) to the frame;      // the document says so
//     } else if (m_service.Register(m_strServiceName, &failure)) {
//         title = DecorateTitle(title, m_strServiceName, m_bNoServiceNameOnTitleBar);
//     } else {
//         service input off and unavailable; a box says why (failure)
//     }
//
// so that the title and the service's menu item only ever claim a service that is really served.
// and at the start of its destruction m_service.Shutdown() (the destructor does it as well).
// Names and titles are code page 932 bytes; the frame converts a title only to show it.
// Everything runs on the thread that owns the Qt event loop; a QCoreApplication must exist.
#pragma once

#include "CommandWire.h"
#include "WinTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <unistd.h>

class QLocalServer;
class QLocalSocket;

class CCommandService {
public:
    // Receives the argument of every understood execute, as code page 932 bytes.
    using TextCallback = std::function<void(const std::string& text)>;

    explicit CCommandService(TextCallback onText = {});
    ~CCommandService();
    CCommandService(const CCommandService&) = delete;
    CCommandService& operator=(const CCommandService&) = delete;

    void SetTextCallback(TextCallback onText) { m_onText = std::move(onText); }

    // The configured name as the service uses it: letters upper-cased as code page 932 folds them.
    static std::string UpperServiceName(const std::string& name);

    // "%s [%s]" with the title and the service name, or the title alone when noServiceNameOnTitleBar.
    static std::string DecorateTitle(const std::string& title, const std::string& serviceName,
                                     BOOL noServiceNameOnTitleBar);

    // True when another server of the same user already answers a connect for serviceName (any
    // case) and topic "Command". It connects and waits for the acknowledgement for at most
    // ackTimeoutMs; when one answers, it disconnects and waits for the server to close for at
    // most terminateTimeoutMs. Runs a local event loop meanwhile, so other events of the thread
    // (timers, this process's own services) are handled before it returns. An empty name, or one
    // that cannot be served, finds nothing.
    static bool ProbeDuplicate(const std::string& serviceName, int ackTimeoutMs = 2000,
                               int terminateTimeoutMs = 10000);

    // Why Register did not serve; detail is the system's own words where there are any.
    struct RegisterFailure {
        enum Reason {
            AlreadyServing,
            NoName,
            NameTooLong,  // longer than 255 bytes
            NoFolder,     // no private runtime folder (detail says why)
            NameTaken,    // another live copy serves it, though it did not answer the probe
            CannotListen, // the socket could not be made (detail says why)
        };
        Reason reason = NoName;
        std::string detail;
    };

    // Serves serviceName (stored upper case) until Shutdown. Does nothing and returns false (with
    // failure filled when given) for an empty name, a name longer than 255 bytes, no private
    // runtime folder, another live server of the name, or when already serving. A socket left by
    // a server that is gone is replaced.
    bool Register(const std::string& serviceName, RegisterFailure* failure = nullptr);
    // Connections accepted from now on are closed after this long without a byte from their
    // peer (cmdwire::IDLE_LIMIT_MS unless set).
    void SetIdleLimit(int ms) { m_nIdleLimitMs = ms; }
    // Stops serving: the socket goes, open connections are closed. Safe to call at any time,
    // also from inside the text callback (the service itself must outlive the callback).
    void Shutdown();

    bool IsRegistered() const { return m_pServer != nullptr; }
    const std::string& GetServiceName() const { return m_strServiceName; }
    const std::string& GetSocketPath() const { return m_strSocketPath; }
    // Connections being served now.
    int GetConnectionCount() const;

    // The execute parser: [Name(argument)] with the name "Data" exactly passes the argument to
    // the text callback; every other text is ignored.
    void HandleExecute(const std::string& command) const;

    // Connections whose peer does not run as uid are refused; uid is the process's own.
    static bool IsPeerAllowed(int fd, uid_t uid) { return cmdwire::PeerIsUser(fd, uid); }

private:
    void OnNewConnection();
    // Answers a connection beyond the limit with BUSY and lets it go.
    void TurnAway(QLocalSocket* socket);
    void OnExecute(const std::string& payload);

    TextCallback m_onText;
    std::unique_ptr<QLocalServer> m_pServer;
    std::string m_strServiceName;
    std::string m_strSocketPath;
    int m_fdLock = -1;
    int m_nInCallback = 0;
    int m_nIdleLimitMs = cmdwire::IDLE_LIMIT_MS;
    uid_t m_uid = geteuid();
};
