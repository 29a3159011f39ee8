// The twelve exports: instances are found through the owner window, and every call without an
// instance is harmless.
#include "ParlorExports.h"

#include "MessageBox.h"
#include "ParlorStrings.h"
#include "Profile.h"
#include "ServerInstance.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int STRING_NO_SETUP = 1;
constexpr int STRING_NAME = 2;
constexpr int STRING_DESCRIPTION = 3;

constexpr std::size_t NAME_BUFFER = 256;
constexpr std::size_t CAPTION_EXTRA = 277;
constexpr std::size_t SETUP_TEXT_MAX = 80;

const char* const kSection = "Parlor";

// Copies at most limit - 1 bytes and terminates.
void CopyText(char* buf, const std::string& text, std::size_t limit)
{
    const std::size_t length = std::min(text.size(), limit - 1);
    std::memcpy(buf, text.data(), length);
    buf[length] = '\0';
}

// The first IPv4 address of this machine, else its name, else nothing.
void ReadHostAddress(char (&address)[HOST_ADDRESS_SIZE])
{
    address[0] = '\0';
    if (gethostname(address, sizeof address) != 0) {
        address[0] = '\0';
        return;
    }
    address[sizeof address - 1] = '\0';
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(address, nullptr, &hints, &found) == 0 && found) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        inet_ntop(AF_INET, &ipv4->sin_addr, address, sizeof address);
    }
    if (found)
        freeaddrinfo(found);
}

} // namespace

BOOL TarnPlginGetName(char* buf)
{
    const std::string* name = FindParlorString(STRING_NAME);
    if (!name)
        return FALSE;
    CopyText(buf, *name, NAME_BUFFER);
    return TRUE;
}

BOOL TarnPlginGetDescription(char* buf)
{
    if (!FindParlorString(STRING_DESCRIPTION))
        return FALSE;
    CopyText(buf, FormatParlorString(STRING_DESCRIPTION, MAX_CLIENTS), NAME_BUFFER);
    return TRUE;
}

BOOL TarnPlginInit(HWND hwndOwner, HWND hwndReceiver, HINSTANCE)
{
    HWND hwnd = CreateInstanceWindow(hwndOwner);
    if (!hwnd)
        return FALSE;
    ServerInstance* instance = GetInstanceBlock(hwnd);
    instance->hwndOwner = hwndOwner;
    instance->room.hwndReceiver = hwndReceiver;
    ReadHostAddress(instance->hostAddress);
    SetProp(hwndOwner, g_szParlorProp, hwnd);
    return TRUE;
}

BOOL TarnPlginOpen(HWND hwndOwner)
{
    ServerInstance* instance = nullptr;
    HWND hwnd = FindInstance(hwndOwner, &instance);
    if (!instance || IsServing(instance))
        return FALSE;
    return StartServer(hwnd, instance);
}

BOOL TarnPlginClose(HWND hwndOwner)
{
    ServerInstance* instance = nullptr;
    FindInstance(hwndOwner, &instance);
    if (IsServing(instance))
        StopServer(instance);
    return TRUE;
}

BOOL TarnPlginQuit(HWND hwndOwner)
{
    ServerInstance* instance = nullptr;
    HWND hwnd = FindInstance(hwndOwner, &instance);
    if (hwnd)
        DestroyInstanceWindow(hwnd);
    RemoveProp(hwndOwner, g_szParlorProp);
    return TRUE;
}

void TarnPlginWriteProfile(HWND hwndOwner, const char* iniPath)
{
    ServerInstance* instance = nullptr;
    FindInstance(hwndOwner, &instance);
    // The host's settings file is the only file the plugin ever writes.
    if (!instance || !iniPath || !*iniPath)
        return;
    char value[16];
    std::snprintf(value, sizeof value, "%ld", static_cast<long>(instance->port));
    WritePrivateProfileString(kSection, "Port", value, iniPath);
}

namespace {

// A value below 1 means the default; others are kept within what the plugin can honour.
int LimitSetting(const char* key, int defaultValue, int least, int most, const std::string& file)
{
    const int value = static_cast<int>(GetPrivateProfileInt(kSection, key, defaultValue, file));
    if (value < 1)
        return defaultValue;
    return std::clamp(value, least, most);
}

} // namespace

void ReadClientLimits(ServerInstance* instance, const std::string& file)
{
    instance->maxLineBytes = LimitSetting("MaxLineBytes", MAX_PENDING_TEXT, MIN_PENDING_TEXT, MAX_PENDING_TEXT_SETTING, file);
    instance->maxQueuedBytes =
        LimitSetting("MaxQueuedBytes", MAX_QUEUED_OUTPUT, MIN_QUEUED_OUTPUT, MAX_QUEUED_OUTPUT_SETTING, file);
}

BOOL TarnPlginReadProfile(HWND hwndOwner, const char* iniPath)
{
    ServerInstance* instance = nullptr;
    FindInstance(hwndOwner, &instance);
    if (!instance)
        return 0;
    const std::string file = iniPath ? iniPath : "";
    instance->port = GetPrivateProfileInt(kSection, "Port", DEFAULT_PORT, file);
    instance->room.noSendCore = GetPrivateProfileInt(kSection, "NoSendCore", 0, file);
    instance->listenAddress = GetPrivateProfileString(kSection, "Address", "", file);
    instance->greetingUtf8 = GetPrivateProfileInt(kSection, "GreetingUtf8", 0, file) != 0;
    ReadClientLimits(instance, file);
    return instance->room.noSendCore;
}

BOOL TarnPlginSetup(HWND)
{
    std::string text = LoadParlorString(STRING_NO_SETUP);
    if (text.size() > SETUP_TEXT_MAX)
        text.resize(SETUP_TEXT_MAX);
    ShowMessageBox(text, g_szParlorTitle, MB_ICONINFORMATION);
    return FALSE;
}

BOOL TarnPlginIsOpen(HWND hwndOwner)
{
    ServerInstance* instance = nullptr;
    FindInstance(hwndOwner, &instance);
    return IsServing(instance);
}

BOOL TarnPlginSend(HWND hwndOwner, const char* text)
{
    ServerInstance* instance = nullptr;
    FindInstance(hwndOwner, &instance);
    if (!IsServing(instance) || !text)
        return FALSE;
    instance->room.FromHost(text);
    return TRUE;
}

BOOL TarnPlginGetCaption(HWND hwndOwner, char* buf)
{
    const std::string name = LoadParlorString(STRING_NAME);
    CopyText(buf, name, NAME_BUFFER);
    ServerInstance* instance = nullptr;
    FindInstance(hwndOwner, &instance);
    if (IsServing(instance)) {
        // The port as the 32-bit unsigned value it always was.
        std::snprintf(buf + std::strlen(buf), CAPTION_EXTRA, "(%s:%lu:%d)", instance->hostAddress,
                      static_cast<unsigned long>(static_cast<DWORD>(instance->port)), instance->room.Count());
    }
    return TRUE;
}
