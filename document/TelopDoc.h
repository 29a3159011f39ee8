// The one document: the attribute set in force, the display list, the queue of script lines and
// the engine that runs it tick by tick, and the buffers of the input sources.
// It draws nothing and owns no window or device: it reaches its view and frame through
// IDocumentClient, and the serial line and plugin through IInputDevices.
#pragma once

#include "Clock.h"
#include "DocumentClient.h"
#include "InputDevices.h"
#include "Profile.h"
#include "TelopAttributes.h"
#include "TelopLine.h"
#include "WinTypes.h"

#include <deque>
#include <string>

class CScriptLine;

class CTelopDoc {
public:
    explicit CTelopDoc(const CProfile& profile, IClock& clock = CSystemClock::Instance());
    ~CTelopDoc();
    CTelopDoc(const CTelopDoc&) = delete;
    CTelopDoc& operator=(const CTelopDoc&) = delete;

    // The framework's document steps.
    void AddView(IDocumentClient* view) { m_pFirstView = view; }
    BOOL OnNewDocument();
    void OnCloseDocument();
    void DeleteContents();
    BOOL OnOpenDocument(const std::string& path);
    void SetPathName(const std::string& path, BOOL bAddToMRU = TRUE);
    // The application's open of a script: OnOpenDocument, then SetPathName.
    BOOL OpenDocumentFile(const std::string& path);

    // Engine.
    BOOL RunEngine();
    void QueueLine(const std::string& text);
    void RefreshDisplay();
    void OnStopScript();
    // dir and name are file-system bytes; a missing name is also looked for without regard to case.
    static BOOL FindScriptFile(const std::string& dir, const std::string& name, std::string& path);
    // What ".ex" hands to the desktop for the path written in a script: a URL as it is, a file
    // name converted and looked up (file-system bytes).
    static std::string DesktopTarget(const std::string& written);

    // Input sources. The edge that owns the serial port and the plugin host attaches them here
    // (null: no devices) and switches them; it must detach before it goes.
    void SetInputDevices(IInputDevices* devices) { m_pDevices = devices; }
    bool IsPluginOpen() { return m_pDevices && m_pDevices->IsPluginOpen(); }
    void OnKeyboardText(const std::string& text);
    void OnClipboardText(const std::string& text);
    void OnSerialText(const std::string& text);
    void OnPluginText(const std::string& text);
    // Text from the local command service: only its first line is queued.
    void OnServiceText(const std::string& text);
    void PollSerial();
    void OnKeyboardIn() { m_bKeyboardIn = !m_bKeyboardIn; }
    void OnClipboardIn();
    void OnFontHorz() { ChooseFont(m_attributes.m_lfHorz); }
    void OnFontVert() { ChooseFont(m_attributes.m_lfVert); }
    void OnServiceIn();
    // Another copy serves the same name: the service source is off for the rest of the run.
    void OnServiceDisable();

    static void ReadFontProfile(const CProfile& profile, const std::string& section, LOGFONT& lf);
    static void WriteFontProfile(const CProfile& profile, const std::string& section, const LOGFONT& lf);

    const CProfile& GetProfile() const { return m_profile; }
    std::size_t GetQueueLength() const { return m_lineQueue.size(); }
    const std::deque<std::string>& GetQueue() const { return m_lineQueue; }
    // The clock's tick when the newest line joined the queue: where a line's way to the screen starts.
    DWORD GetLastQueuedTick() const { return m_dwLastQueued; }

    // The data model, in declaration order.
    BOOL m_bWaiting = FALSE;
    DWORD m_dwRefTick;
    DWORD m_dwWaitStart = 0;
    BOOL m_bSerialIn = FALSE;
    BOOL m_bClipboardIn = FALSE;
    BOOL m_bKeyboardIn = FALSE;
    BOOL m_bServiceIn = TRUE;
    BOOL m_bServiceAvailable = TRUE;
    IDocumentClient* m_pView = nullptr;
    std::string m_strSerialBuf;
    std::string m_strClipboardBuf;
    std::string m_strKeyboardBuf;
    std::string m_strPluginBuf;
    std::deque<std::string> m_lineQueue;
    CTelopLineArray m_displayList;
    std::string m_strScriptPath;
    CTelopAttributes m_attributes;
    BOOL m_bKeyPending = FALSE;
    BOOL m_bClickPending = FALSE;
    BOOL m_bDeferRefresh = FALSE;

private:
    enum class Source { Other, Plugin };
    void SplitBuffer(std::string& buffer, Source source);
    // One line of the engine; returns true when the line is to be consumed, sets hold.
    bool RunLine(const CScriptLine& line, bool& hold, bool& loadedThisTick);
    void PlaceWindow(const CScriptLine& line);
    void SetTopmost(const CScriptLine& line);
    bool TimedWait(DWORD start, int ms);
    void InputWait(int kind, bool& hold);
    bool LoadScript(const CScriptLine& line);
    void ChooseFont(LOGFONT& font);

    const CProfile& m_profile;
    IClock& m_clock;
    IDocumentClient* m_pFirstView = nullptr;
    IInputDevices* m_pDevices = nullptr;
    bool m_bInEngine = false;
    DWORD m_dwLastQueued = 0;
};
