// What bytes go where: chat text to every participant with telnet line ends and optional newline
// marks, system messages only to participants that take them, and the host's copy of the chat
// through its receiver window. A blank-line-mode paragraph stays open until an empty line or the
// next normal line, and a system message to a terminal showing an open paragraph first breaks it.
#include "Room.h"

#include "CodePage.h"
#include "ParlorStrings.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int STRING_NEWLINE_MARK = 33;
constexpr int STRING_PAGE_MARKS = 55;
constexpr int STRING_CHARS_DROPPED = 110;

} // namespace

// Turns stored text into telnet output. A CR is the line end and becomes an optional mark plus CR
// LF; an LF is dropped, so "a\r\nb\r" gives "a\r\nb\r\n" and not doubled line ends. Scanning byte
// by byte is sound for code page 932, whose trail bytes start at 0x40 and cannot be mistaken for
// CR or LF.
std::string ConvertLineEnds(const char* text, NewlineMark mark)
{
    const std::string markText = mark == NewlineMark::On ? LoadParlorString(STRING_NEWLINE_MARK) : std::string();
    std::size_t size = 0;
    // This pass must count exactly what the second one appends, so that the reserved string does
    // not grow. "hi\r" with a two-byte mark counts 2 + 2 + 2 = 6.
    for (const char* p = text; *p; ++p) {
        if (*p == '\r')
            size += markText.size() + 2;
        else if (*p != '\n')
            ++size;
    }
    std::string converted;
    converted.reserve(size);
    for (const char* p = text; *p; ++p) {
        if (*p == '\r') {
            converted += markText;
            converted += "\r\n";
        } else if (*p != '\n') {
            converted += *p;
        }
    }
    return converted;
}

void CChatRoom::SendToHost(const char* text) { SetWindowTextA(hwndReceiver, text); }

void CChatRoom::SetLineOpen(BOOL open)
{
    for (Participant& seat : m_seats)
        seat.lineOpen = open;
}

void CChatRoom::SendText(int index, const char* text, NewlineMark mark)
{
    const Participant& seat = m_seats[index];
    if (!seat.present || seat.leaving)
        return;
    // Marks go in while the text is still code page 932, so one conversion to UTF-8 covers both.
    std::string converted = ConvertLineEnds(text, mark);
    if (seat.utf8)
        converted = cp932::ToUtf8(converted);
    m_edge.Send(index, converted);
}

void CChatRoom::SendSystemMessage(int index, const char* text)
{
    Participant& seat = m_seats[index];
    if (!seat.present || !EffectiveSystemMessages(seat))
        return;
    // Only this terminal's flag is cleared: paragraphOpen stays as it was for the room, and the
    // next DeliverPiece sets the flag for every seat again.
    if (seat.lineOpen) {
        SendText(index, "\r", NewlineMark::Off);
        seat.lineOpen = FALSE;
    }
    SendText(index, text, NewlineMark::Off);
}

void CChatRoom::BroadcastSystemMessage(const char* text)
{
    if (!m_open)
        return;
    for (int i = 0; i < MAX_CLIENTS; ++i)
        SendSystemMessage(i, text);
}

void CChatRoom::BroadcastChat(const char* text)
{
    if (!m_open)
        return;
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        if (m_seats[i].present)
            SendText(i, text, EffectiveShowNewline(m_seats[i]) ? NewlineMark::On : NewlineMark::Off);
    }
}

// With a paragraph open, "hi\r" goes out as "\r" and then "hi\r", while "\r" alone goes out once.
// With none open, "\r" is delivered as an ordinary empty line.
void CChatRoom::DeliverLine(const char* text)
{
    if (paragraphOpen) {
        SendToHost("\r");
        BroadcastChat("\r");
        paragraphOpen = FALSE;
        SetLineOpen(FALSE);
        if (text[0] == '\r')
            return; // the empty line only ended the paragraph
    }
    SendToHost(text);
    BroadcastChat(text);
}

// A non-empty piece is sent without adding a line end, so the next piece continues on the same
// terminal line. An empty piece is sent as the CR that closes the paragraph.
void CChatRoom::DeliverPiece(const char* text)
{
    if (text[0] == '\0') {
        text = "\r";
        paragraphOpen = FALSE;
    } else {
        paragraphOpen = TRUE;
    }
    SendToHost(text);
    BroadcastChat(text);
    SetLineOpen(paragraphOpen);
}

void CChatRoom::PageEveryone(const char* text)
{
    std::string before;
    std::string after;
    SplitParlorString(STRING_PAGE_MARKS, before, after);
    // An open paragraph is broken at most once per terminal, before the first of these messages,
    // because that one clears lineOpen.
    BroadcastSystemMessage(before.c_str());
    BroadcastSystemMessage(text);
    BroadcastSystemMessage(after.c_str());
}

void CChatRoom::PageOne(int index, const char* text)
{
    std::string before;
    std::string after;
    SplitParlorString(STRING_PAGE_MARKS, before, after);
    SendSystemMessage(index, before.c_str());
    SendSystemMessage(index, text);
    SendSystemMessage(index, after.c_str());
}

// noSendCore holds back only the copy to the receiver window; participants get the text either
// way.
void CChatRoom::FromHost(const char* text)
{
    if (!m_open)
        return;
    BroadcastChat(text);
    if (!noSendCore)
        SendToHost(text);
}

// Returns the line in code page 932, the form SendText expects. The seat's current encoding is
// passed to the detection, and a line with non-ASCII bytes updates it, so later output to this
// client follows what it last typed.
std::string CChatRoom::LineFromClient(int index, const std::string& line)
{
    Participant& seat = m_seats[index];
    const textenc::Encoding encoding =
        textenc::DetectEncoding(line, seat.utf8 ? textenc::Encoding::Utf8 : textenc::Encoding::CodePage932);
    // An ASCII line says nothing about the participant's encoding.
    if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        seat.utf8 = encoding == textenc::Encoding::Utf8;
    if (encoding != textenc::Encoding::Utf8)
        return line;
    std::u32string dropped;
    std::string text = cp932::FromUtf8Dropping(line, dropped);
    if (!dropped.empty()) {
        std::string list;
        for (const char32_t ch : dropped) {
            char code[16];
            // Builds a list such as "U+00E9 U+1F600": at least four hex digits, with a space
            // before all but the first. The longest entry, a space, "U+" and eight digits, fits
            // the 16 bytes with its terminator.
            std::snprintf(code, sizeof code, "%sU+%04X", list.empty() ? "" : " ", static_cast<unsigned>(ch));
            list += code;
        }
        SendSystemMessage(index, FormatParlorString(STRING_CHARS_DROPPED, list.c_str()).c_str());
    }
    return text;
}
