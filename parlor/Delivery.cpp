// What bytes go where: chat text to every client with telnet line ends and optional newline
// marks, system messages only to clients that take them, and the host's copy of the chat through
// its receiver window. A blank-line-mode paragraph stays open until an empty line or the next
// normal line, and a system message to a terminal showing an open paragraph first breaks it.
// Each client gets its bytes in order through its output queue; nothing here ever waits.
#include "ServerInstance.h"

#include "CodePage.h"
#include "ParlorStrings.h"
#include "SocketEvents.h"
#include "TextEncoding.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int STRING_NEWLINE_MARK = 33;
constexpr int STRING_PAGE_MARKS = 55;
constexpr int STRING_CHARS_DROPPED = 110;

void SendToHost(ServerInstance* instance, const char* text) { SetWindowTextA(instance->hwndReceiver, text); }

// Telnet line ends: LF dropped, CR sent as CR LF, behind the newline mark when asked for.
std::string ConvertLineEnds(const char* text, BOOL mark)
{
    const std::string markText = mark ? LoadParlorString(STRING_NEWLINE_MARK) : std::string();
    std::size_t size = 0;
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

void SetLineOpen(ServerInstance* instance, BOOL open)
{
    for (ClientSlot& slot : instance->clients)
        slot.lineOpen = open;
}

} // namespace

BOOL SendText(SOCKET socket, const char* text, BOOL mark)
{
    if (socket == INVALID_SOCKET)
        return FALSE;
    const std::string converted = ConvertLineEnds(text, mark);
    // Never wait, never SIGPIPE the host.
    return send(socket, converted.data(), converted.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != -1;
}

BOOL SendText(ClientSlot& slot, const char* text, BOOL mark)
{
    if (slot.clientSocket == INVALID_SOCKET)
        return FALSE;
    std::string converted = ConvertLineEnds(text, mark);
    if (slot.utf8)
        converted = cp932::ToUtf8(converted);
    return SendBytes(slot, converted.data(), converted.size());
}

// A socket that takes only part of a text leaves the rest in the client's output queue, and
// everything newer queues behind it until FD_WRITE lets the queue out: the client gets every
// byte in order, and the host's thread never waits for a slow reader. While output is held the
// texts only gather in the queue.
BOOL SendBytes(ClientSlot& slot, const char* bytes, std::size_t size)
{
    if (slot.clientSocket == INVALID_SOCKET || slot.leaving)
        return FALSE;
    if (slot.holdOutput && slot.outputLength > 0 && size > static_cast<std::size_t>(HELD_OUTPUT_FLUSH - slot.outputLength)) {
        FlushOutput(slot);
        if (slot.leaving)
            return FALSE;
    }
    std::size_t sent = 0;
    if (slot.outputLength == 0 && !slot.holdOutput) {
        const ssize_t result = send(slot.clientSocket, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            DropClient(slot);
            return FALSE;
        }
        sent = result < 0 ? 0 : static_cast<std::size_t>(result);
        if (sent == size)
            return TRUE;
        RequestWriteEvent(slot.clientSocket);
    }
    // The length is checked before anything is copied.
    const std::size_t rest = size - sent;
    if (rest > static_cast<std::size_t>(slot.outputLimit - slot.outputLength)) {
        DropClient(slot);
        return FALSE;
    }
    const int needed = slot.outputLength + static_cast<int>(rest);
    if (slot.outputCapacity < needed) {
        const int grown = std::min(std::max(needed, 2 * slot.outputCapacity), slot.outputLimit);
        auto* queue = static_cast<char*>(std::realloc(slot.outputText, static_cast<std::size_t>(grown)));
        if (!queue) {
            DropClient(slot);
            return FALSE;
        }
        slot.outputText = queue;
        slot.outputCapacity = grown;
    }
    std::memcpy(slot.outputText + slot.outputLength, bytes + sent, rest);
    slot.outputLength = needed;
    return TRUE;
}

void FlushOutput(ClientSlot& slot)
{
    if (slot.clientSocket == INVALID_SOCKET || slot.leaving || slot.outputLength == 0)
        return;
    const ssize_t result =
        send(slot.clientSocket, slot.outputText, static_cast<std::size_t>(slot.outputLength), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        DropClient(slot);
        return;
    }
    const int sent = result < 0 ? 0 : static_cast<int>(result);
    slot.outputLength -= sent;
    std::memmove(slot.outputText, slot.outputText + sent, static_cast<std::size_t>(slot.outputLength));
    if (slot.outputLength > 0)
        RequestWriteEvent(slot.clientSocket);
}

void DropClient(ClientSlot& slot)
{
    if (slot.clientSocket == INVALID_SOCKET || slot.leaving)
        return;
    slot.leaving = TRUE;
    // What waited for it will never go out.
    std::free(slot.outputText);
    slot.outputText = nullptr;
    slot.outputCapacity = 0;
    slot.outputLength = 0;
    RequestCloseEvent(slot.clientSocket);
}

void SendSystemMessage(ClientSlot& slot, const char* text)
{
    if (slot.clientSocket == INVALID_SOCKET || !EffectiveSystemMessages(slot))
        return;
    if (slot.lineOpen) {
        SendText(slot, "\r", FALSE);
        slot.lineOpen = FALSE;
    }
    SendText(slot, text, FALSE);
}

void BroadcastSystemMessage(ServerInstance* instance, const char* text)
{
    if (!IsServing(instance))
        return;
    for (ClientSlot& slot : instance->clients)
        SendSystemMessage(slot, text);
}

void BroadcastChat(ServerInstance* instance, const char* text)
{
    if (!IsServing(instance))
        return;
    for (ClientSlot& slot : instance->clients) {
        if (slot.clientSocket != INVALID_SOCKET)
            SendText(slot, text, EffectiveShowNewline(slot));
    }
}

void DeliverLine(ServerInstance* instance, const char* text)
{
    if (instance->paragraphOpen) {
        SendToHost(instance, "\r");
        BroadcastChat(instance, "\r");
        instance->paragraphOpen = FALSE;
        SetLineOpen(instance, FALSE);
        if (text[0] == '\r')
            return; // the empty line only ended the paragraph
    }
    SendToHost(instance, text);
    BroadcastChat(instance, text);
}

void DeliverPiece(ServerInstance* instance, const char* text)
{
    if (text[0] == '\0') {
        text = "\r";
        instance->paragraphOpen = FALSE;
    } else {
        instance->paragraphOpen = TRUE;
    }
    SendToHost(instance, text);
    BroadcastChat(instance, text);
    SetLineOpen(instance, instance->paragraphOpen);
}

void SendPage(ServerInstance* instance, ClientSlot* slot, const char* text)
{
    std::string before;
    std::string after;
    SplitParlorString(STRING_PAGE_MARKS, before, after);
    if (instance) {
        BroadcastSystemMessage(instance, before.c_str());
        BroadcastSystemMessage(instance, text);
        BroadcastSystemMessage(instance, after.c_str());
    } else if (slot) {
        SendSystemMessage(*slot, before.c_str());
        SendSystemMessage(*slot, text);
        SendSystemMessage(*slot, after.c_str());
    }
}

std::string LineFromClient(ClientSlot& slot, const std::string& line)
{
    const textenc::Encoding encoding =
        textenc::DetectEncoding(line, slot.utf8 ? textenc::Encoding::Utf8 : textenc::Encoding::CodePage932);
    // An ASCII line says nothing about the client's encoding.
    if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        slot.utf8 = encoding == textenc::Encoding::Utf8;
    if (encoding != textenc::Encoding::Utf8)
        return line;
    std::u32string dropped;
    std::string text = cp932::FromUtf8Dropping(line, dropped);
    if (!dropped.empty()) {
        std::string list;
        for (const char32_t ch : dropped) {
            char code[16];
            std::snprintf(code, sizeof code, "%sU+%04X", list.empty() ? "" : " ", static_cast<unsigned>(ch));
            list += code;
        }
        SendSystemMessage(slot, FormatParlorString(STRING_CHARS_DROPPED, list.c_str()).c_str());
    }
    return text;
}
