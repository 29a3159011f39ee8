// Slash commands from clients. A command runs inside the processing of one line; its replies are
// system messages to the commanding client, which gets them even in display mode or with system
// messages off.
#include "ServerInstance.h"

#include "ParlorStrings.h"

#include <cstring>
#include <string>

namespace {

constexpr int STRING_UNKNOWN_COMMAND = 34;

// Only the ASCII space separates arguments: the argument is what follows the first run of spaces
// behind the first word, to the end of the text; null when only spaces or nothing follow.
const char* NextToken(const char* text)
{
    const char* space = std::strchr(text, ' ');
    if (!space)
        return nullptr;
    while (*space == ' ')
        ++space;
    return *space ? space : nullptr;
}

struct CommandContext {
    HWND hwnd;
    ServerInstance* instance;
    int index;
    const char* line;
    const char* firstArgument;
    const char* secondArgument;
    BOOL savedSystemMessages; // effective value on entry
    BOOL savedDisplayMode;    // value on entry
};

void Reply(const CommandContext& ctx, const std::string& text)
{
    SendSystemMessage(ctx.instance->clients[ctx.index], text.c_str());
}

void ReplyUnknownCommand(const CommandContext& ctx)
{
    std::string word = ctx.firstArgument ? std::string(ctx.line, ctx.firstArgument) : std::string(ctx.line);
    const std::size_t end = word.find_last_not_of(' ');
    word.erase(end == std::string::npos ? 0 : end + 1);
    std::string before;
    std::string after;
    SplitParlorString(STRING_UNKNOWN_COMMAND, before, after);
    Reply(ctx, before);
    Reply(ctx, word);
    Reply(ctx, after);
}

} // namespace

void ExecuteCommand(HWND hwnd, ServerInstance* instance, int index, const char* line)
{
    ClientSlot& slot = instance->clients[index];
    CommandContext ctx{hwnd, instance, index, line, nullptr, nullptr, EffectiveSystemMessages(slot), slot.displayMode};
    ctx.firstArgument = NextToken(line);
    ctx.secondArgument = ctx.firstArgument ? NextToken(ctx.firstArgument) : nullptr;

    // Replies must reach the commanding client whatever its settings.
    slot.systemMessages = TRUE;
    slot.displayMode = FALSE;

    ReplyUnknownCommand(ctx);

    slot.systemMessages = ctx.savedSystemMessages;
    slot.displayMode = ctx.savedDisplayMode;
}
