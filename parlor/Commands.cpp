// Slash commands from clients. A command runs inside the processing of one line; its replies are
// system messages to the commanding client, which gets them even in display mode or with system
// messages off. Nothing here reaches the host except the UNDO request.
//
// Grammar: the command word is matched by its prefix, without regard to case, against the whole
// line; the first table entry that fits wins, and nothing behind the prefix is examined. Only the
// ASCII space separates arguments. Setting another terminal takes the form
// "/Command number value"; a first argument that is not a number is the value itself.
#include "Room.h"

#include "CodePage.h"
#include "ParlorStrings.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr UINT STRING_ON_OFF = 32;
constexpr UINT STRING_UNKNOWN_COMMAND = 34;
constexpr UINT STRING_SYNTAX_ERROR = 35;
constexpr UINT STRING_NOT_CONNECTED = 36;
constexpr UINT STRING_OUT_OF_RANGE = 37;
constexpr UINT STRING_OWN_DISPLAY_MODE = 38;
constexpr UINT STRING_TARGET_DISPLAY_MODE = 39;
constexpr UINT STRING_TIME = 40;
constexpr UINT STRING_STATUS_HEADER = 48;
constexpr UINT STRING_STATUS_ROW = 49;
constexpr UINT STRING_STATUS_TOTAL = 50;
constexpr UINT STRING_MESSAGES_ARE = 51;
constexpr UINT STRING_MESSAGES_SET = 52;
constexpr UINT STRING_MESSAGES_SET_FOR = 53;
constexpr UINT STRING_MESSAGES_SET_BY = 54;
constexpr UINT STRING_PAGE_TO_ALL = 56;
constexpr UINT STRING_PAGE_FROM = 57;
constexpr UINT STRING_PAGE_SENT = 58;
constexpr UINT STRING_PAGE_REFUSED = 59;
constexpr UINT STRING_DISPLAY_IS = 60;
constexpr UINT STRING_DISPLAY_SET = 61;
constexpr UINT STRING_DISPLAY_SET_FOR = 62;
constexpr UINT STRING_DISPLAY_SET_BY = 63;
constexpr UINT STRING_NO_NAME = 64;
constexpr UINT STRING_NAME_IS = 65;
constexpr UINT STRING_NAME_SET = 66;
constexpr UINT STRING_NAME_SET_FOR = 67;
constexpr UINT STRING_NAME_SET_BY = 68;
constexpr UINT STRING_BLANK_LINE_IS = 69;
constexpr UINT STRING_BLANK_LINE_SET = 70;
constexpr UINT STRING_BLANK_LINE_SET_FOR = 71;
constexpr UINT STRING_BLANK_LINE_SET_BY = 72;
constexpr UINT STRING_NEWLINE_IS = 73;
constexpr UINT STRING_NEWLINE_SET = 74;
constexpr UINT STRING_NEWLINE_SET_FOR = 75;
constexpr UINT STRING_NEWLINE_SET_BY = 76;
constexpr UINT STRING_UNDONE = 77;
constexpr UINT STRING_CANNOT_UNDO = 78;
constexpr UINT STRING_HELP_FIRST = 80;
constexpr UINT STRING_HELP_LAST = 102;

// Numbers stop growing once they reach this; anything at or above it is out of range anyway.
constexpr long NUMBER_LIMIT = 32767;

// Marks a withdrawn line: the commander gets it before the text, display terminals alone.
constexpr char UNDO_MARK = '\x1D';

struct CommandContext {
    CChatRoom& room;
    int index;                  // seat of the commanding client
    const char* line;
    const char* firstArgument;  // null when absent
    const char* secondArgument; // null when absent
    BOOL savedSystemMessages;   // effective value on entry
    BOOL savedDisplayMode;      // value on entry
    BOOL exitSystemMessages;    // what the slot gets back on exit
    BOOL exitDisplayMode;

    Participant& Own() const { return room.At(index); }
    int Number() const { return index + 1; } // the commanding client's number
};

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

// Upper-cases the single-byte letters; double-byte characters stay whole, so a trail byte that
// looks like a letter is never changed.
std::string UpperCase(const char* line)
{
    std::string text(line);
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = cp932::CharLength(text, pos);
        if (length == 1 && text[pos] >= 'a' && text[pos] <= 'z')
            text[pos] = static_cast<char>(text[pos] - 'a' + 'A');
        pos += length;
    }
    return text;
}

std::string OnOffWord(BOOL on)
{
    std::string onWord;
    std::string offWord;
    SplitParlorString(STRING_ON_OFF, onWord, offWord);
    return on ? onWord : offWord;
}

// The whole value must be one of the two words; trailing spaces make it neither.
BOOL ParseOnOff(const char* value, BOOL* on)
{
    std::string onWord;
    std::string offWord;
    SplitParlorString(STRING_ON_OFF, onWord, offWord);
    if (cp932::EqualNoCase(value, onWord)) {
        *on = TRUE;
        return TRUE;
    }
    if (cp932::EqualNoCase(value, offWord)) {
        *on = FALSE;
        return TRUE;
    }
    return FALSE;
}

// The text from begin up to end is a number when it is decimal digits followed only by spaces.
BOOL ParseNumber(const char* begin, const char* end, long* number)
{
    const char* p = begin;
    if (p == end || *p < '0' || *p > '9')
        return FALSE;
    long value = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        if (value < NUMBER_LIMIT)
            value = value * 10 + (*p - '0');
    }
    for (; p != end; ++p) {
        if (*p != ' ')
            return FALSE;
    }
    *number = value;
    return TRUE;
}

void Tell(const CommandContext& ctx, int index, const std::string& text) { ctx.room.SendSystemMessage(index, text.c_str()); }
void Reply(const CommandContext& ctx, const std::string& text) { Tell(ctx, ctx.index, text); }

// Whether one's own number names oneself (the settings) or is a terminal like any other (/Page).
enum class OwnNumber { MeansOneself, IsATarget };

struct Target {
    enum Kind { NoArgument, Oneself, Other, Refused } kind;
    int index;         // seat the command applies to
    const char* value; // null without argument
};

Target ResolveTarget(const CommandContext& ctx, OwnNumber own)
{
    if (!ctx.firstArgument)
        return {Target::NoArgument, ctx.index, nullptr};
    long number = 0;
    if (!ctx.secondArgument || !ParseNumber(ctx.firstArgument, ctx.secondArgument, &number))
        return {Target::Oneself, ctx.index, ctx.firstArgument};
    if (number < 1 || number > MAX_CLIENTS) {
        Reply(ctx, FormatParlorString(STRING_OUT_OF_RANGE, number));
        return {Target::Refused, -1, nullptr};
    }
    const int index = static_cast<int>(number) - 1;
    if (index == ctx.index && own == OwnNumber::MeansOneself)
        return {Target::Oneself, ctx.index, ctx.secondArgument};
    if (!ctx.room.At(index).present) {
        Reply(ctx, FormatParlorString(STRING_NOT_CONNECTED, static_cast<int>(number)));
        return {Target::Refused, -1, nullptr};
    }
    return {Target::Other, index, ctx.secondArgument};
}

// Resolves the target and reads its ON or OFF value; FALSE when a reply has ended the command.
BOOL ResolveSetting(const CommandContext& ctx, Target* target, BOOL* on)
{
    *target = ResolveTarget(ctx, OwnNumber::MeansOneself);
    if (target->kind == Target::Refused)
        return FALSE;
    if (target->kind == Target::NoArgument)
        return TRUE;
    if (!ParseOnOff(target->value, on)) {
        Reply(ctx, LoadParlorString(STRING_SYNTAX_ERROR));
        return FALSE;
    }
    return TRUE;
}

// A display terminal's options are not its own to change, nor anyone else's to change for it.
BOOL MayChangeOption(const CommandContext& ctx, const Target& target)
{
    if (target.kind == Target::Oneself && ctx.savedDisplayMode) {
        Reply(ctx, LoadParlorString(STRING_OWN_DISPLAY_MODE));
        return FALSE;
    }
    if (target.kind == Target::Other && ctx.room.At(target.index).displayMode) {
        Reply(ctx, FormatParlorString(STRING_TARGET_DISPLAY_MODE, target.index + 1));
        return FALSE;
    }
    return TRUE;
}

void RunName(CommandContext& ctx)
{
    Participant& own = ctx.Own();
    const Target target = ResolveTarget(ctx, OwnNumber::MeansOneself);
    switch (target.kind) {
    case Target::NoArgument:
        if (!own.name.empty())
            Reply(ctx, FormatParlorString(STRING_NAME_IS, own.name.c_str()));
        else
            Reply(ctx, LoadParlorString(STRING_NO_NAME));
        break;
    case Target::Oneself:
        SetClientName(own, target.value);
        Reply(ctx, FormatParlorString(STRING_NAME_SET, own.name.c_str()));
        break;
    case Target::Other: {
        Participant& other = ctx.room.At(target.index);
        SetClientName(other, target.value);
        Reply(ctx, FormatParlorString(STRING_NAME_SET_FOR, target.index + 1, other.name.c_str()));
        Tell(ctx, target.index, FormatParlorString(STRING_NAME_SET_BY, ctx.Number(), other.name.c_str()));
        break;
    }
    case Target::Refused:
        break;
    }
}

struct OptionTexts {
    UINT shows;
    UINT setOwn;
    UINT setFor;
    UINT setBy;
};

// /Format and /SNewline: a flag of the participant that counts from the next line or message on.
void RunOption(CommandContext& ctx, BOOL Participant::*flag, const OptionTexts& texts)
{
    Target target{};
    BOOL on = FALSE;
    if (!ResolveSetting(ctx, &target, &on))
        return;
    if (target.kind == Target::NoArgument) {
        Reply(ctx, FormatParlorString(texts.shows, OnOffWord(ctx.Own().*flag).c_str()));
        return;
    }
    if (!MayChangeOption(ctx, target))
        return;
    const std::string word = OnOffWord(on);
    if (target.kind == Target::Oneself) {
        ctx.Own().*flag = on;
        Reply(ctx, FormatParlorString(texts.setOwn, word.c_str()));
    } else {
        Reply(ctx, FormatParlorString(texts.setFor, target.index + 1, word.c_str()));
        ctx.room.At(target.index).*flag = on;
        Tell(ctx, target.index, FormatParlorString(texts.setBy, ctx.Number(), word.c_str()));
    }
}

void RunFormat(CommandContext& ctx)
{
    RunOption(ctx, &Participant::blankLineMode,
              {STRING_BLANK_LINE_IS, STRING_BLANK_LINE_SET, STRING_BLANK_LINE_SET_FOR, STRING_BLANK_LINE_SET_BY});
}

void RunShowNewline(CommandContext& ctx)
{
    RunOption(ctx, &Participant::showNewline,
              {STRING_NEWLINE_IS, STRING_NEWLINE_SET, STRING_NEWLINE_SET_FOR, STRING_NEWLINE_SET_BY});
}

void RunSystemMessages(CommandContext& ctx)
{
    Target target{};
    BOOL on = FALSE;
    if (!ResolveSetting(ctx, &target, &on))
        return;
    if (target.kind == Target::NoArgument) {
        Reply(ctx, FormatParlorString(STRING_MESSAGES_ARE, OnOffWord(ctx.savedSystemMessages).c_str()));
        return;
    }
    if (!MayChangeOption(ctx, target))
        return;
    const std::string word = OnOffWord(on);
    if (target.kind == Target::Oneself) {
        // Still answered when switching off: the new value only applies on exit.
        Reply(ctx, FormatParlorString(STRING_MESSAGES_SET, word.c_str()));
        ctx.exitSystemMessages = on;
    } else {
        Participant& other = ctx.room.At(target.index);
        Reply(ctx, FormatParlorString(STRING_MESSAGES_SET_FOR, target.index + 1, word.c_str()));
        other.systemMessages = TRUE; // told even when its messages are being switched off
        Tell(ctx, target.index, FormatParlorString(STRING_MESSAGES_SET_BY, ctx.Number(), word.c_str()));
        other.systemMessages = on;
    }
}

// Display mode goes with every other option off; leaving it turns system messages back on.
void RunDisplayMode(CommandContext& ctx)
{
    Target target{};
    BOOL on = FALSE;
    if (!ResolveSetting(ctx, &target, &on))
        return;
    if (target.kind == Target::NoArgument) {
        Reply(ctx, FormatParlorString(STRING_DISPLAY_IS, OnOffWord(ctx.savedDisplayMode).c_str()));
        return;
    }
    const std::string word = OnOffWord(on);
    Participant* slot = nullptr;
    if (target.kind == Target::Oneself) {
        slot = &ctx.Own();
        Reply(ctx, FormatParlorString(STRING_DISPLAY_SET, word.c_str()));
        ctx.exitDisplayMode = on;
        ctx.exitSystemMessages = !on;
    } else {
        slot = &ctx.room.At(target.index);
        Reply(ctx, FormatParlorString(STRING_DISPLAY_SET_FOR, target.index + 1, word.c_str()));
        slot->displayMode = FALSE;
        slot->systemMessages = TRUE;
        Tell(ctx, target.index, FormatParlorString(STRING_DISPLAY_SET_BY, ctx.Number(), word.c_str()));
        slot->displayMode = on;
        slot->systemMessages = !on;
    }
    if (on) {
        slot->blankLineMode = FALSE;
        slot->showNewline = FALSE;
    }
}

void RunPage(CommandContext& ctx)
{
    if (!ctx.firstArgument) {
        Reply(ctx, LoadParlorString(STRING_SYNTAX_ERROR));
        return;
    }
    const Target target = ResolveTarget(ctx, OwnNumber::IsATarget);
    if (target.kind == Target::Oneself) {
        ctx.room.BroadcastSystemMessage(FormatParlorString(STRING_PAGE_TO_ALL, ctx.Number()).c_str());
        ctx.room.PageEveryone(target.value);
    } else if (target.kind == Target::Other) {
        if (EffectiveSystemMessages(ctx.room.At(target.index))) {
            Tell(ctx, target.index, FormatParlorString(STRING_PAGE_FROM, ctx.Number()));
            ctx.room.PageOne(target.index, target.value);
            Reply(ctx, FormatParlorString(STRING_PAGE_SENT, target.index + 1));
            ctx.room.PageOne(ctx.index, target.value);
        } else {
            Reply(ctx, FormatParlorString(STRING_PAGE_REFUSED, target.index + 1));
        }
    }
}

void RunStatus(CommandContext& ctx)
{
    Reply(ctx, LoadParlorString(STRING_STATUS_HEADER));
    const std::string row = FormatParlorString(STRING_STATUS_ROW, NAME_MAX_BYTES);
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        const Participant& slot = ctx.room.At(i);
        if (!slot.present)
            continue;
        const bool own = i == ctx.index;
        // The caller's own two flags are shown as they were before this command lifted them.
        const BOOL systemMessages = own ? ctx.savedSystemMessages : EffectiveSystemMessages(slot);
        const BOOL displayMode = own ? ctx.savedDisplayMode : slot.displayMode;
        Reply(ctx, FormatParlorText(row.c_str(), own ? '*' : ' ', i + 1, ctx.room.Edge().PeerAddress(i).c_str(),
                                    slot.name.c_str(), OnOffWord(EffectiveBlankLineMode(slot)).c_str(),
                                    OnOffWord(EffectiveShowNewline(slot)).c_str(), OnOffWord(systemMessages).c_str(),
                                    OnOffWord(displayMode).c_str()));
    }
    Reply(ctx, FormatParlorString(STRING_STATUS_TOTAL, ctx.room.Count()));
}

void RunTime(CommandContext& ctx)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    Reply(ctx, FormatParlorString(STRING_TIME, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                  local.tm_min, local.tm_sec));
}

// Leaving by command takes the same road as a closed connection.
void RunBye(CommandContext& ctx)
{
    // Through the connection's own close, which no other ending can overtake or repeat.
    ctx.room.Edge().RequestLeave(ctx.index);
}

void RunUndo(CommandContext& ctx)
{
    std::vector<char> withdrawn(UNDO_BUFFER_SIZE, '\0');
    const LRESULT result = SendMessage(ctx.room.hwndReceiver, WM_CHAT_UNDO, UNDO_BUFFER_SIZE,
                                       reinterpret_cast<LPARAM>(withdrawn.data()));
    // A receiver that filled the whole buffer must not make the text run past it.
    withdrawn.back() = '\0';
    if (result == 0) {
        Reply(ctx, LoadParlorString(STRING_CANNOT_UNDO));
        return;
    }
    if (ctx.savedDisplayMode) {
        Reply(ctx, LoadParlorString(STRING_OWN_DISPLAY_MODE));
        return;
    }
    const char* text = withdrawn.data();
    std::string before;
    std::string after;
    SplitParlorString(STRING_UNDONE, before, after);
    ctx.room.BroadcastSystemMessage(FormatParlorText(before.c_str(), ctx.Number()).c_str());
    ctx.room.BroadcastSystemMessage(text);
    ctx.room.BroadcastSystemMessage(after.c_str());
    if (text[0]) {
        Reply(ctx, std::string(1, UNDO_MARK));
        Reply(ctx, text);
        Reply(ctx, "\r\n");
    }
    // Display terminals take the mark alone as the sign to drop their last line.
    const std::string mark = std::string(1, UNDO_MARK) + '\r';
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        Participant& slot = ctx.room.At(i);
        if (i == ctx.index || !slot.present || !slot.displayMode)
            continue;
        const BOOL systemMessages = EffectiveSystemMessages(slot);
        slot.systemMessages = TRUE;
        slot.displayMode = FALSE;
        Tell(ctx, i, mark);
        slot.systemMessages = systemMessages;
        slot.displayMode = TRUE;
    }
}

void RunHelp(CommandContext& ctx)
{
    for (UINT id = STRING_HELP_FIRST; id <= STRING_HELP_LAST; ++id) {
        if (const std::string* text = FindParlorString(id))
            Reply(ctx, *text);
    }
}

// The command word is the line up to where its first argument begins, without trailing spaces.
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

struct CommandEntry {
    const char* prefix;
    const char* otherPrefix; // null when there is only one
    void (*run)(CommandContext&);
};

// Tried in this order, so "/SM" and "/SN" are seen before "/S" takes the rest.
const CommandEntry kCommands[] = {
    {"/N", nullptr, RunName},
    {"/F", nullptr, RunFormat},
    {"/SM", nullptr, RunSystemMessages},
    {"/SN", nullptr, RunShowNewline},
    {"/P", nullptr, RunPage},
    {"/S", "/L", RunStatus},
    {"/TI", nullptr, RunTime},
    {"/BYE", "/QUIT", RunBye},
    {"//", nullptr, RunUndo},
    {"/DI", nullptr, RunDisplayMode},
    {"/H", "/?", RunHelp},
};

bool StartsWith(const std::string& text, const char* prefix)
{
    return prefix && text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

void SetClientName(Participant& participant, const char* text)
{
    std::size_t kept = std::min<std::size_t>(std::strlen(text), NAME_MAX_BYTES);
    std::size_t pos = 0;
    while (pos < kept)
        pos += cp932::IsLeadByte(static_cast<unsigned char>(text[pos])) ? 2 : 1;
    // The last byte kept opens a character whose second byte did not fit.
    if (pos > kept)
        --kept;
    participant.name.assign(text, kept);
}

void ExecuteCommand(CChatRoom& room, int index, const char* line)
{
    Participant& slot = room.At(index);
    CommandContext ctx{room,
                       index,
                       line,
                       nullptr,
                       nullptr,
                       EffectiveSystemMessages(slot),
                       slot.displayMode,
                       EffectiveSystemMessages(slot),
                       slot.displayMode};
    ctx.firstArgument = NextToken(line);
    ctx.secondArgument = ctx.firstArgument ? NextToken(ctx.firstArgument) : nullptr;

    // Replies must reach the commanding client whatever its settings.
    slot.systemMessages = TRUE;
    slot.displayMode = FALSE;

    const std::string upper = UpperCase(line);
    const CommandEntry* command = nullptr;
    for (const CommandEntry& entry : kCommands) {
        if (StartsWith(upper, entry.prefix) || StartsWith(upper, entry.otherPrefix)) {
            command = &entry;
            break;
        }
    }
    if (command)
        command->run(ctx);
    else
        ReplyUnknownCommand(ctx);

    slot.systemMessages = ctx.exitSystemMessages;
    slot.displayMode = ctx.exitDisplayMode;
}
