// Seats and input: who joins and leaves, and how what a participant types becomes lines.
//
// Input: code page 932 or UTF-8 text (LineFromClient tells them apart, line by line); a line ends
// at CR, LF is ignored, a zero byte ends the pending text; a line that begins with '/' is a
// command. A telnet option request (IAC WILL/WONT/DO/DONT option) at the front of the pending
// text is refused and removed; the server never offers options of its own.
#include "Room.h"

#include "ParlorStrings.h"

#include <algorithm>
#include <utility>

namespace {

constexpr unsigned char TELNET_IAC = 255;
constexpr unsigned char TELNET_WILL = 251;
constexpr unsigned char TELNET_WONT = 252;
constexpr unsigned char TELNET_DO = 253;
constexpr unsigned char TELNET_DONT = 254;

constexpr int STRING_SERVER_STOPPED = 17;
constexpr int STRING_CLIENT_LEFT = 18;
constexpr int STRING_CLIENT_JOINED = 19;
constexpr int STRING_WELCOME = 21;

} // namespace

void CChatRoom::Open()
{
    m_open = true;
    paragraphOpen = FALSE;
}

void CChatRoom::Stop()
{
    BroadcastSystemMessage(LoadParlorString(STRING_SERVER_STOPPED).c_str());
    Clear();
}

void CChatRoom::Clear()
{
    for (int i = 0; i < MAX_CLIENTS; ++i)
        Empty(i);
    m_count = 0;
    m_open = false;
}

void CChatRoom::Empty(int index)
{
    // Swapped, not assigned: assignment would keep the old text's memory.
    Participant fresh;
    std::swap(m_seats[index], fresh);
}

int CChatRoom::FreeSeat() const
{
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        if (!m_seats[i].present)
            return i;
    }
    return -1;
}

void CChatRoom::Join(int index, const std::string& address, textenc::Encoding greeting)
{
    Empty(index);
    Participant& seat = m_seats[index];
    seat.present = true;
    seat.seating = ++m_seatings;
    seat.utf8 = greeting == textenc::Encoding::Utf8;
    // Kept for the leave notice: a reset connection has no peer address any more.
    seat.address = address;
    BroadcastSystemMessage(FormatParlorString(STRING_CLIENT_JOINED, seat.address.c_str()).c_str());
    SendSystemMessage(index, FormatParlorString(STRING_WELCOME, index + 1).c_str());
    ++m_count;
}

void CChatRoom::Leave(int index)
{
    if (!m_seats[index].present)
        return;
    --m_count;
    // Every participant that was announced is announced leaving, whatever way it goes.
    const std::string notice = FormatParlorString(STRING_CLIENT_LEFT, m_seats[index].address.c_str());
    BroadcastSystemMessage(notice.c_str());
    Empty(index);
}

void CChatRoom::Silence(int index)
{
    if (m_seats[index].present)
        m_seats[index].leaving = true;
}

void CChatRoom::Receive(int index, const char* bytes, std::size_t size)
{
    std::string& pending = m_seats[index].pending;
    const std::size_t needed = pending.size() + size;
    if (pending.capacity() < needed) {
        // Grown to what it needs and no more: a line without end may take a lot of it.
        std::string grown;
        grown.reserve(needed);
        grown.append(pending);
        pending.swap(grown);
    }
    pending.append(bytes, size);
}

void CChatRoom::HandLineOn(int index, const std::string& received)
{
    const std::string line = LineFromClient(index, received);
    if (line[0] == '/')
        ExecuteCommand(*this, index, line.c_str());
    else if (EffectiveBlankLineMode(m_seats[index]))
        DeliverPiece(line.c_str());
    else
        DeliverLine((line + '\r').c_str());
}

void CChatRoom::ProcessInput(int index)
{
    Participant& seat = m_seats[index];
    if (!seat.present || seat.leaving)
        return;
    const unsigned seating = seat.seating;
    std::string& text = seat.pending;
    while (!text.empty() && static_cast<unsigned char>(text[0]) == TELNET_IAC) {
        if (text.size() < 3)
            return; // an incomplete request waits for the rest
        const auto verb = static_cast<unsigned char>(text[1]);
        unsigned char answer = 0;
        if (verb == TELNET_WILL || verb == TELNET_WONT)
            answer = TELNET_DONT;
        else if (verb == TELNET_DO || verb == TELNET_DONT)
            answer = TELNET_WONT;
        if (answer) {
            // Not text: no line-end conversion, no change of encoding.
            m_edge.Send(index, {static_cast<char>(TELNET_IAC), static_cast<char>(answer), text[2]});
            if (seat.leaving)
                return;
        }
        text.erase(0, 3);
        // What is left waits for the next arrival when it is too short to be another request.
        if (text.size() < 3)
            return;
    }

    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    for (std::size_t cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r')) {
        const std::string line = text.substr(0, cr);
        text.erase(0, cr + 1);
        HandLineOn(index, line);
        // The handlers reach the host's code; go on only while this participant is still here.
        if (!seat.present || seat.leaving || seat.seating != seating)
            return;
    }
}
