/*
 * Queues script lines and runs them against the attribute set, the display list and the main
 * window. Files, keyboard, clipboard, serial line, plugin and service all end in QueueLine;
 * RunEngine takes lines from the front and RunLine carries each out and says whether it is done. A
 * wait leaves its line at the front, with m_bWaiting marking that it has begun, so RunEngine has
 * to be called again and again for the script to go on. OnNewDocument comes first, as it sets the
 * view and the default fonts; without a view the steps that need one are skipped.
 */
#include "TelopDoc.h"

#include "AttributeCommands.h"
#include "CodePage.h"
#include "InlineMarkup.h"
#include "MessageBox.h"
#include "ModulePath.h"
#include "PathLookup.h"
#include "ScriptFile.h"
#include "ScriptLine.h"
#include "ScriptText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

constexpr std::size_t kPieceMax = 4095; // a script line longer than this becomes several queue lines
constexpr int kFaceMax = LF_FACESIZE;

// "ＭＳ ゴシック" and its vertical variant, as code page 932 bytes.
const char kDefaultFace[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
const char kDefaultVertFace[] = "@\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";

// Length of the longest prefix of at most max bytes that does not end inside a double-byte character.
std::size_t PieceLength(const std::string& line, std::size_t pos, std::size_t max)
{
    if (line.size() - pos <= max)
        return line.size() - pos;
    // With max 4095, 4094 single-byte characters followed by a double-byte one give 4094, because
    // 4094 + 2 would pass the limit. max must be at least 2: a result of 0 would keep the caller's
    // loop from advancing.
    std::size_t n = 0;
    while (n < max) {
        const std::size_t k = cp932::CharLength(line, pos + n);
        if (n + k > max)
            break;
        n += k;
    }
    return n;
}

// Script numbers reach the whole int range; the frame's margins must not wrap them around.
int SaturatedSum(long long a, long long b)
{
    // The sum is made in long long and then clamped, so 2147483647 + 16 stays 2147483647 instead
    // of turning negative.
    return static_cast<int>(std::clamp<long long>(a + b, INT_MIN, INT_MAX));
}

} // namespace

// The start tick is read through the parameter, so it does not depend on m_clock being initialised
// yet. The reserved sizes only spare early reallocations; they are no limits.
CTelopDoc::CTelopDoc(const CProfile& profile, IClock& clock)
    : m_dwRefTick(clock.GetTickCount()), m_profile(profile), m_clock(clock)
{
    m_strSerialBuf.reserve(1024);
    m_strClipboardBuf.reserve(4096);
    m_strKeyboardBuf.reserve(1024);
    m_strPluginBuf.reserve(1024);
}

CTelopDoc::~CTelopDoc() = default;

// Builds the two fonts in layers: the view's font or an empty record, then fixed size, weight,
// character set and face, then whatever the profile holds. The profile has to be read last to win
// over the defaults.
BOOL CTelopDoc::OnNewDocument()
{
    m_pView = m_pFirstView;

    LOGFONT lf{};
    if (!m_pView || !m_pView->GetViewFont(lf)) {
        // Clears whatever a failed GetViewFont may have left in the record.
        lf = LOGFONT{};
        lf.lfWeight = FW_NORMAL;
    }
    lf.lfHeight = 24;
    lf.lfWidth = 0;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    m_attributes.m_lfHorz = lf;
    SetFace(m_attributes.m_lfHorz, kDefaultFace);
    m_attributes.m_lfVert = lf;
    SetFace(m_attributes.m_lfVert, kDefaultVertFace);

    ReadFontProfile(m_profile, "FontHorz", m_attributes.m_lfHorz);
    ReadFontProfile(m_profile, "FontVert", m_attributes.m_lfVert);
    return TRUE;
}

void CTelopDoc::OnCloseDocument()
{
    // Saves the fonts in force, so changes made by script lines are kept as well as those chosen
    // in the dialog.
    WriteFontProfile(m_profile, "FontHorz", m_attributes.m_lfHorz);
    WriteFontProfile(m_profile, "FontVert", m_attributes.m_lfVert);
}

void CTelopDoc::ReadFontProfile(const CProfile& profile, const std::string& section, LOGFONT& lf)
{
    const int height = profile.GetProfileInt(section, "Height", 0);
    // Height decides for the whole section: when it is missing or 0, the other entries are not
    // read and the font keeps its defaults.
    if (height == 0)
        return;
    // Heights are kept positive, so a stored -32 becomes 32.
    lf.lfHeight = height < 0 ? -height : height;
    lf.lfWeight = profile.GetProfileInt(section, "Weight", lf.lfWeight);
    lf.lfItalic = static_cast<BYTE>(profile.GetProfileInt(section, "Italic", lf.lfItalic));
    lf.lfUnderline = static_cast<BYTE>(profile.GetProfileInt(section, "Underline", lf.lfUnderline));
    lf.lfCharSet = static_cast<BYTE>(profile.GetProfileInt(section, "CharSet", lf.lfCharSet));
    lf.lfPitchAndFamily = static_cast<BYTE>(profile.GetProfileInt(section, "PitchAndFamily", lf.lfPitchAndFamily));
    // The face already in the record is the default for a missing entry. A name of 32 bytes or
    // more is ignored, as its terminating zero would not fit.
    const std::string face = profile.GetProfileString(section, "FaceName", lf.lfFaceName);
    if (face.size() < static_cast<std::size_t>(kFaceMax))
        SetFace(lf, face);
}

void CTelopDoc::WriteFontProfile(const CProfile& profile, const std::string& section, const LOGFONT& lf)
{
    profile.WriteProfileInt(section, "Height", lf.lfHeight);
    profile.WriteProfileInt(section, "Weight", lf.lfWeight);
    profile.WriteProfileInt(section, "Italic", lf.lfItalic);
    profile.WriteProfileInt(section, "Underline", lf.lfUnderline);
    profile.WriteProfileInt(section, "CharSet", lf.lfCharSet);
    profile.WriteProfileInt(section, "PitchAndFamily", lf.lfPitchAndFamily);
    profile.WriteProfileString(section, "FaceName", std::string(lf.lfFaceName, strnlen(lf.lfFaceName, kFaceMax)));
}

// Clears the queue and display but not the attributes, so a newly loaded script starts with the
// fonts and colours the last one left. The wait flag belonged to the old front line, and ".wt" now
// counts from this moment.
void CTelopDoc::DeleteContents()
{
    m_bWaiting = FALSE;
    m_dwRefTick = m_clock.GetTickCount();
    m_lineQueue.clear();
    m_displayList.RemoveAllLines();
}

// Paths are the file system's bytes, as arguments, dialogs and drops give them; only names
// written in scripts are code page 932 text, converted where they are read (LoadScript).
BOOL CTelopDoc::OnOpenDocument(const std::string& path)
{
    // Read whole first, so that a file that cannot be read leaves queue and display as they were.
    std::string data;
    const ScriptReadResult result = ReadScriptFile(path, data);
    if (result != ScriptReadResult::Ok) {
        AfxMessageBox(cp932::FromUtf8(path) + "\n" + ScriptReadReason(result), MB_ICONEXCLAMATION);
        return FALSE;
    }
    DeleteContents();

    // CR LF, LF and a lone CR each end a line; a long line is queued in pieces of at most
    // 4095 bytes that never split a double-byte character.
    const CScriptText script = DecodeScriptText(data);
    data = script.text;

    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = data.size();
        const std::string line = data.substr(pos, end - pos);
        std::size_t at = 0;
        // The body runs at least once, so an empty line is queued too. A line of 5000 single-byte
        // characters becomes pieces of 4095 and 905.
        do {
            const std::size_t len = PieceLength(line, at, kPieceMax);
            QueueLine(line.substr(at, len));
            at += len;
        } while (at < line.size());
        // Steps over the ending: in "a\r\nb" end is 1 and pos becomes 3. Without a final ending
        // pos passes the size and the loop stops; a final ending adds no empty line.
        pos = end + ((end + 1 < data.size() && data[end] == '\r' && data[end + 1] == '\n') ? 2 : 1);
    }

    if (m_pView)
        m_pView->UpdateAllViews();
    // Told last, when the queue is complete, because ticks can run the engine while the box is
    // open.
    if (!script.dropped.empty())
        AfxMessageBox(DroppedCharsMessage(path, script), MB_ICONEXCLAMATION);
    return TRUE;
}

void CTelopDoc::SetPathName(const std::string& path, BOOL)
{
    // An absolute path keeps the script's folder findable for ".ld" after a change of working
    // directory. If it cannot be formed, the path is kept as given.
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    m_strScriptPath = ec ? path : full.lexically_normal().string();
}

BOOL CTelopDoc::OpenDocumentFile(const std::string& path)
{
    if (!OnOpenDocument(path))
        return FALSE;
    // Set only after a successful open, so a failed one leaves ".ld" searching the folder of the
    // earlier script.
    SetPathName(path);
    return TRUE;
}

void CTelopDoc::QueueLine(const std::string& text)
{
    // The line ends at its first CR, LF or NUL: a line is a zero-terminated byte string.
    const std::size_t end = text.find_first_of(std::string("\r\n\0", 3));
    // The tick is noted even when the text is empty; an empty line is queued like any other.
    m_dwLastQueued = m_clock.GetTickCount();
    m_lineQueue.push_back(end == std::string::npos ? text : text.substr(0, end));
}

void CTelopDoc::RefreshDisplay()
{
    if (!m_pView)
        return;
    // Rendering fills the back buffer that the views then copy, so it has to come first.
    m_pView->RenderTelops();
    m_pView->UpdateAllViews();
}

// Drops the lines still to run but keeps the display list. It may come while a line is being run,
// which is why RunEngine checks the queue again before popping.
void CTelopDoc::OnStopScript()
{
    m_bWaiting = FALSE;
    m_lineQueue.clear();
    RefreshDisplay();
}

// dir is the path of a file whose folder is searched, not the folder itself; empty means name is
// used as it stands, relative to the working directory. path is overwritten even when the result
// is FALSE.
BOOL CTelopDoc::FindScriptFile(const std::string& dir, const std::string& name, std::string& path)
{
    if (dir.empty()) {
        path = name;
    } else {
        const std::string folder = DirectoryOf(dir);
        path = folder.empty() ? name : (folder.back() == '/' ? folder + name : folder + "/" + name);
    }
    // File-system bytes: a Japanese name takes half as many bytes again as in code page 932.
    if (path.size() >= PATH_MAX)
        return FALSE;
    struct stat st {};
    if (!pathlookup::FindNoCase(path, path))
        return FALSE;
    // Only folders are ruled out here; ReadScriptFile later refuses devices and FIFOs with a
    // message.
    return (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ? TRUE : FALSE;
}

// Runs lines until the queue is empty or one asks to hold, so a script without waits runs through
// in a single call.
BOOL CTelopDoc::RunEngine()
{
    // A modal box raised inside ".ld" or ".ex" lets timer ticks through; the engine does not run twice.
    if (m_bInEngine)
        return TRUE;
    m_bInEngine = true;
    bool loadedThisTick = false;
    while (!m_lineQueue.empty()) {
        const CScriptLine line(m_lineQueue.front());
        bool hold = false;
        const bool consume = RunLine(line, hold, loadedThisTick);
        // The queue can have been emptied while the line ran, for instance by OnStopScript during
        // a modal box, and popping an empty deque is undefined.
        if (consume && !m_lineQueue.empty()) {
            m_lineQueue.pop_front();
            // Without this the next wait line would take itself for already begun and use the old
            // start tick.
            m_bWaiting = FALSE;
            // Lines are drawn together once the last one is done, unless ".du" defers it; waits
            // refresh by themselves.
            if (m_lineQueue.empty() && !m_bDeferRefresh)
                RefreshDisplay();
        }
        if (hold)
            break;
    }
    m_bInEngine = false;
    return TRUE;
}

// True means the line is done and can be popped. False with hold keeps it at the front for the
// next call; false without hold means a load has replaced the queue, whose new front must not be
// popped.
bool CTelopDoc::RunLine(const CScriptLine& line, bool& hold, bool& loadedThisTick)
{
    const int kind = line.GetKind();
    if (RunAttributeCommand(line, kind, m_attributes))
        return true;
    int n = 0;
    switch (kind) {
    case LINE_TEXT:
        m_displayList.AddLine(line.GetText(), m_attributes.m_crText, m_attributes.m_nOutline,
                              m_attributes.m_crOutline, m_attributes.m_bOutlineFill, nullptr, 0,
                              MarkupSwitchesOf(m_attributes.m_bColorMarkup, m_attributes.m_bRubyMarkup));
        break;
    case CMD_WZ:
        PlaceWindow(line);
        break;
    case CMD_TM:
        SetTopmost(line);
        break;
    case CMD_WT:
    case CMD_WS:
        if (!line.ReadWaitTime(n))
            break;
        // Only the first visit refreshes and sets the start. With the reference tick at 1000 and
        // the line reached at 1200, a wait of 500 ends at 1500 for ".wt" and at 1700 for ".ws".
        // The wait does not move the reference, so ".wt" lines in a row count from the same point
        // until ".rf".
        if (!m_bWaiting) {
            RefreshDisplay();
            m_bWaiting = TRUE;
            m_dwWaitStart = kind == CMD_WT ? m_dwRefTick : m_clock.GetTickCount();
        }
        if (ElapsedTicks(m_clock.GetTickCount(), m_dwWaitStart) < static_cast<DWORD>(n)) {
            hold = true;
            return false;
        }
        break;
    case CMD_WK:
    case CMD_WM:
    case CMD_WB:
        InputWait(kind, hold);
        if (hold)
            return false;
        break;
    case CMD_RF:
        m_dwRefTick = m_clock.GetTickCount();
        break;
    case CMD_CL:
        m_displayList.RemoveAllLines();
        break;
    case CMD_EX: {
        std::string path;
        if (line.ReadPath(path) && m_pView)
            m_pView->OpenWithDesktop(DesktopTarget(path));
        break;
    }
    case CMD_LD:
        // A script that loads itself (or a ring of scripts) without a wait would spin here for
        // ever; a second load in one tick waits for the next tick instead.
        if (loadedThisTick) {
            hold = true;
            return false;
        }
        // After a load the front line is the new script's first, so the ".ld" line is gone
        // already. When the load fails, the line is consumed and the script goes on.
        if (LoadScript(line)) {
            loadedThisTick = true;
            return false;
        }
        break;
    case CMD_QT:
        // Keeps this line itself, because RunEngine pops it afterwards and, finding the queue
        // empty, refreshes.
        while (m_lineQueue.size() > 1)
            m_lineQueue.pop_back();
        m_bWaiting = FALSE;
        break;
    case CMD_DU: {
        BOOL on = FALSE;
        if (line.ReadDeferRefresh(on))
            m_bDeferRefresh = on;
        break;
    }
    case CMD_DC:
        line.DefineColorArg();
        break;
    default: // ".cm", ".pa" and unrecognised dot-lines
        break;
    }
    return true;
}

// Arms both pending flags on the first visit only; doing so on each call would undo a key press or
// click that came in between. The line passes on the first call that finds its flag cleared.
void CTelopDoc::InputWait(int kind, bool& hold)
{
    if (!m_bWaiting) {
        RefreshDisplay();
        m_bKeyPending = TRUE;
        m_bClickPending = TRUE;
        m_bWaiting = TRUE;
    }
    switch (kind) {
    case CMD_WK:
        hold = m_bKeyPending;
        break;
    case CMD_WM:
        hold = m_bClickPending;
        break;
    default:
        // Either a key or a click is enough: the wait holds only while both are pending.
        hold = m_bKeyPending && m_bClickPending;
        break;
    }
}

void CTelopDoc::PlaceWindow(const CScriptLine& line)
{
    int x = 0;
    int y = 0;
    if (!line.ReadPosition(x, y) || !m_pView)
        return;
    // The lines so far are drawn and painted before the window is moved.
    m_pView->RenderTelops();
    m_pView->RepaintViewNow();
    m_pView->UpdateAllViews();

    RECT window;
    RECT client;
    if (!m_pView->GetMainWindowRect(window) || !m_pView->GetViewClientScreenRect(client))
        return;
    // Without a size in the line, the client area keeps its present one.
    int cx = client.right - client.left;
    int cy = client.bottom - client.top;
    int width = 0;
    int height = 0;
    if (line.ReadSize(width, height)) {
        cx = width;
        cy = height;
    }
    // The script gives the client area, while the window is moved by its outer frame. With the
    // window from 100 to 916 and the client from 108 to 908, x = 200 gives 192 and a width of 640
    // gives 656.
    m_pView->MoveMainWindow(SaturatedSum(x, window.left - client.left), SaturatedSum(y, window.top - client.top),
                            SaturatedSum(cx, (window.right - window.left) - (client.right - client.left)),
                            SaturatedSum(cy, (window.bottom - window.top) - (client.bottom - client.top)));
}

void CTelopDoc::SetTopmost(const CScriptLine& line)
{
    BOOL on = FALSE;
    bool topmost = false;
    if (!line.ReadTopmost(on) || !m_pView || !m_pView->IsMainWindowTopmost(topmost))
        return;
    // Turning it on raises the window each time, even if it is topmost already; the topmost state
    // is set only when it changes.
    if (on) {
        m_pView->RaiseMainWindow();
        if (!topmost)
            m_pView->SetMainWindowTopmost(true);
    } else if (topmost) {
        m_pView->SetMainWindowTopmost(false);
    }
}

bool CTelopDoc::LoadScript(const CScriptLine& line)
{
    std::string written;
    if (!line.ReadPath(written))
        return false;
    const std::string name = pathlookup::FromScriptName(written);
    std::string path;
    // The first hit wins: the name as it stands, then the running script's folder, then the
    // program's. The test for an empty script path avoids repeating the first search, since an
    // empty dir means just that.
    if (!FindScriptFile(std::string(), name, path) &&
        !(!m_strScriptPath.empty() && FindScriptFile(m_strScriptPath, name, path)) &&
        !FindScriptFile(GetModuleFileName(), name, path))
        return false;
    // With a view the load goes through the application's open; without one the document reads the
    // file itself.
    if (m_pView)
        return m_pView->OpenDocumentFile(path);
    return OpenDocumentFile(path) != FALSE;
}

// A URL (a scheme of two or more letters; "C:" is a drive) goes to the desktop as written; a
// file name is looked up as ".ld" looks up its script.
std::string CTelopDoc::DesktopTarget(const std::string& written)
{
    const std::string text = cp932::ToUtf8(written);
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos && colon >= 2 &&
        std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }))
        return text;
    std::string path = pathlookup::FromScriptName(written);
    pathlookup::FindNoCase(path, path);
    return path;
}

// Queues the complete lines in buffer and leaves the unfinished rest for the next call. Only CR
// ends a line and LF is dropped: "ab\r\ncd" queues "ab" and keeps "cd", and a following "e\r" then
// queues "cde".
void CTelopDoc::SplitBuffer(std::string& buffer, Source source)
{
    std::size_t out = 0;
    // Closes the gaps in place; out never runs ahead of i, so no unread byte is overwritten.
    for (std::size_t i = 0; i < buffer.size(); ++i)
        if (buffer[i] != '\n')
            buffer[out++] = buffer[i];
    buffer.resize(out);

    std::size_t start = 0;
    for (std::size_t cr = buffer.find('\r'); cr != std::string::npos; cr = buffer.find('\r', start)) {
        std::string line = buffer.substr(start, cr - start);
        start = cr + 1;
        // Plugin text may not open files or load scripts. start has already moved past the line,
        // so a skipped one is removed from the buffer as well.
        if (source == Source::Plugin) {
            const int kind = CScriptLine(line).GetKind();
            if (kind == CMD_EX || kind == CMD_LD)
                continue;
        }
        QueueLine(line);
    }
    buffer.erase(0, start);
}

void CTelopDoc::OnKeyboardText(const std::string& text)
{
    if (!m_bKeyboardIn)
        return;
    // Each source that sends text in fragments has its own buffer, so half lines from two of them
    // never join.
    m_strKeyboardBuf += text;
    SplitBuffer(m_strKeyboardBuf, Source::Other);
}

void CTelopDoc::OnClipboardText(const std::string& text)
{
    if (!m_bClipboardIn)
        return;
    m_strClipboardBuf += text;
    SplitBuffer(m_strClipboardBuf, Source::Other);
}

void CTelopDoc::PollSerial()
{
    std::string text;
    // The port is read even while serial input is off; OnSerialText then discards the bytes, so
    // they do not turn up as old text when it is switched on.
    if (m_pDevices && m_pDevices->ReadSerial(text, 1024) && !text.empty())
        OnSerialText(text);
}

void CTelopDoc::OnSerialText(const std::string& text)
{
    if (!m_bSerialIn)
        return;
    m_strSerialBuf += text;
    SplitBuffer(m_strSerialBuf, Source::Other);
}

void CTelopDoc::OnPluginText(const std::string& text)
{
    if (!IsPluginOpen())
        return;
    m_strPluginBuf += text;
    SplitBuffer(m_strPluginBuf, Source::Plugin);
}

void CTelopDoc::OnServiceText(const std::string& text)
{
    // A service text is one whole line, so it needs no buffer; QueueLine cuts it at its first line
    // ending.
    if (m_bServiceAvailable && m_bServiceIn)
        QueueLine(text);
}

void CTelopDoc::OnClipboardIn()
{
    // The flag changes even without a view; the clipboard is joined or left according to its new
    // value.
    m_bClipboardIn = !m_bClipboardIn;
    if (!m_pView)
        return;
    if (m_bClipboardIn)
        m_pView->JoinClipboardViewer();
    else
        m_pView->LeaveClipboardViewer();
}

void CTelopDoc::ChooseFont(LOGFONT& font)
{
    // The dialog works on a copy, so cancelling leaves the font as it was. A negative height is
    // stored positive, -24 as 24.
    LOGFONT lf = font;
    if (!m_pView || !m_pView->ChooseFont(lf))
        return;
    if (lf.lfHeight < 0)
        lf.lfHeight = -lf.lfHeight;
    font = lf;
    RefreshDisplay();
}

void CTelopDoc::OnServiceIn()
{
    if (m_bServiceAvailable)
        m_bServiceIn = !m_bServiceIn;
}

void CTelopDoc::OnServiceDisable()
{
    // Both flags are cleared before the box opens, so service text arriving meanwhile is dropped.
    // With availability off, OnServiceIn can no longer switch the input on.
    m_bServiceIn = FALSE;
    m_bServiceAvailable = FALSE;
    AfxMessageBox(cp932::FromUtf8(u8"同名のDDEｻｰﾊﾞｰが見つかったので、\nDDEｻｰﾋﾞｽ機能を無効にしました。"), MB_ICONHAND);
}
