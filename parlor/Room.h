// The chat room: who is in it, what each of them has typed so far, and what bytes go where. It
// knows no socket: every byte for a participant leaves through CRoomEdge::Send, and the host gets
// its copy of the chat through the receiver window. The socket layer (Connections.cpp) is one
// edge; tests use another that keeps each participant's bytes in memory.
#pragma once

#include "TextEncoding.h"
#include "WinTypes.h"
#include "WindowMessage.h"

#include <cstddef>
#include <string>

constexpr int MAX_CLIENTS = 20;
constexpr int NAME_MAX_BYTES = 20;
// Buffer handed to the receiver with WM_CHAT_UNDO for the withdrawn line.
constexpr int UNDO_BUFFER_SIZE = 4096;

// Whether the line ends of a text carry the newline mark "<改行>".
enum class NewlineMark { Off, On };

// What a room needs from the connections under it.
class CRoomEdge {
public:
    // The one way out to participants: these bytes to participant index, behind everything sent
    // to it before.
    virtual void Send(int index, const std::string& bytes) = 0;
    // The participant asked to leave; its leaving comes back later as CChatRoom::Leave.
    virtual void RequestLeave(int index) = 0;
    // The participant's address as its connection tells it now; empty when it cannot.
    virtual std::string PeerAddress(int index) = 0;

protected:
    ~CRoomEdge() = default;
};

// One seat of the room; a participant's number, shown to users, is its index + 1.
struct Participant {
    bool present = false;        // the seat is taken
    bool leaving = false;        // failed or over a limit: neither heard nor spoken to any more
    std::string name;            // at most NAME_MAX_BYTES bytes
    BOOL blankLineMode = FALSE;  // lines are joined until an empty line
    BOOL systemMessages = TRUE;  // receives the 【…】 texts
    BOOL lineOpen = FALSE;       // the terminal shows an unterminated paragraph line
    BOOL showNewline = FALSE;    // line ends of chat text carry the newline mark
    BOOL displayMode = FALSE;    // a display terminal: options above count as off
    bool utf8 = false;           // speaks UTF-8: its last non-ASCII line was UTF-8
    std::string address;         // the IPv4 address it was announced with, for its leave notice
    std::string pending;         // received, not yet cut into lines
    unsigned seating = 0;        // tells this stay in the seat from a later one
};

// Options in the form that counts: a display terminal has none of them.
inline BOOL EffectiveBlankLineMode(const Participant& p) { return p.blankLineMode && !p.displayMode; }
inline BOOL EffectiveShowNewline(const Participant& p) { return p.showNewline && !p.displayMode; }
inline BOOL EffectiveSystemMessages(const Participant& p) { return p.systemMessages && !p.displayMode; }

// Telnet line ends: LF dropped, CR sent as CR LF, behind the newline mark when asked for.
std::string ConvertLineEnds(const char* text, NewlineMark mark);

class CChatRoom {
public:
    explicit CChatRoom(CRoomEdge& edge) : m_edge(edge) {}
    CChatRoom(const CChatRoom&) = delete;
    CChatRoom& operator=(const CChatRoom&) = delete;

    // A closed room sends nothing; opening it forgets any paragraph left open before.
    void Open();
    bool IsOpen() const { return m_open; }
    // Everyone is told the server stops, and every seat is emptied.
    void Stop();
    // Every seat emptied without a word.
    void Clear();

    // The lowest free seat, -1 when the room is full.
    int FreeSeat() const;
    // Seats a participant: everyone hears of it, then it is told its number. Its first replies
    // are in the given encoding.
    void Join(int index, const std::string& address, textenc::Encoding greeting);
    // Everyone (the leaver too) hears that it left; then its seat is emptied.
    void Leave(int index);
    // The participant is on its way out: nothing more is sent to it or read from it.
    void Silence(int index);

    Participant& At(int index) { return m_seats[index]; }
    const Participant& At(int index) const { return m_seats[index]; }
    int Count() const { return m_count; }

    // Received bytes, kept until ProcessInput cuts them into lines.
    void Receive(int index, const char* bytes, std::size_t size);
    // Refuses telnet option requests at the front of the pending text, then hands every complete
    // line on: to the commands, or as chat. What follows the last CR waits.
    void ProcessInput(int index);

    // Text the host hands over: to every participant as chat and, unless noSendCore, back to
    // the host. The paragraph state does not change.
    void FromHost(const char* text);

    // Delivery, in the words the commands use.
    void SendText(int index, const char* text, NewlineMark mark);
    void SendSystemMessage(int index, const char* text);
    void BroadcastSystemMessage(const char* text);
    void BroadcastChat(const char* text);
    // A complete normal-mode line, ending in its CR.
    void DeliverLine(const char* text);
    // A blank-line-mode line without its CR; an empty one ends the paragraph.
    void DeliverPiece(const char* text);
    // Page text between the page marks, to everyone or to one participant.
    void PageEveryone(const char* text);
    void PageOne(int index, const char* text);
    // A line a participant sent (without its CR) as the code page 932 text the room works with:
    // UTF-8 by the rule of TextEncoding.h is converted, and the participant is answered in UTF-8
    // from then on; characters with no code page 932 form are left out and the sender is told.
    std::string LineFromClient(int index, const std::string& line);

    CRoomEdge& Edge() { return m_edge; }

    HWND hwndReceiver = nullptr; // the host's receiver window: chat lines and UNDO go there
    BOOL noSendCore = FALSE;     // host text is not handed back to the host
    BOOL paragraphOpen = FALSE;  // a blank-line-mode paragraph has not been ended yet

private:
    void SendToHost(const char* text);
    void SetLineOpen(BOOL open);
    void HandLineOn(int index, const std::string& line);
    void Empty(int index);

    CRoomEdge& m_edge;
    Participant m_seats[MAX_CLIENTS];
    int m_count = 0;
    unsigned m_seatings = 0;
    bool m_open = false;
};

// Commands: line is a participant's line that begins with '/', without its CR.
void ExecuteCommand(CChatRoom& room, int index, const char* line);
// Stores at most NAME_MAX_BYTES of text as the participant's name, never half a double-byte character.
void SetClientName(Participant& participant, const char* text);
