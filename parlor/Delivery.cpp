// What bytes go where: chat text to every client with telnet line ends and optional newline
// marks, system messages only to clients that take them, and the host's copy of the chat through
// its receiver window. A blank-line-mode paragraph stays open until an empty line or the next
// normal line, and a system message to a terminal showing an open paragraph first breaks it.
#include "ServerInstance.h"

#include "ParlorStrings.h"

#include <sys/socket.h>

#include <cstring>
#include <string>

namespace {

constexpr int STRING_NEWLINE_MARK = 33;
constexpr int STRING_PAGE_MARKS = 55;

void SendToHost(ServerInstance* instance, const char* text) { SetWindowTextA(instance->hwndReceiver, text); }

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
    // One send per text; a peer that cannot take it all loses the rest. Never SIGPIPE the host.
    return send(socket, converted.data(), converted.size(), MSG_NOSIGNAL) != -1;
}

void SendSystemMessage(ClientSlot& slot, const char* text)
{
    if (slot.clientSocket == INVALID_SOCKET || !EffectiveSystemMessages(slot))
        return;
    if (slot.lineOpen) {
        SendText(slot.clientSocket, "\r", FALSE);
        slot.lineOpen = FALSE;
    }
    SendText(slot.clientSocket, text, FALSE);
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
            SendText(slot.clientSocket, text, EffectiveShowNewline(slot));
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
