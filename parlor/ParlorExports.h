// Parlor's calling interface: the twelve functions a host binds by name. Text is code page 932;
// window handles are the host's objects (window_message/WindowMessage.h); the module handle is the
// host's handle of this library. Buffers carry no size: GetName and GetDescription write at most
// 256 bytes, GetCaption the name and at most 277 bytes behind it.
#pragma once

#include "WinTypes.h"
#include "WindowMessage.h"

using HINSTANCE = void*;

#define PARLOR_API extern "C" __attribute__((visibility("default")))

PARLOR_API BOOL TarnPlginGetName(char* buf);
PARLOR_API BOOL TarnPlginGetDescription(char* buf);
PARLOR_API BOOL TarnPlginInit(HWND hwndOwner, HWND hwndReceiver, HINSTANCE hModule);
PARLOR_API BOOL TarnPlginOpen(HWND hwndOwner);
PARLOR_API BOOL TarnPlginClose(HWND hwndOwner);
PARLOR_API BOOL TarnPlginQuit(HWND hwndOwner);
PARLOR_API void TarnPlginWriteProfile(HWND hwndOwner, const char* iniPath);
PARLOR_API BOOL TarnPlginReadProfile(HWND hwndOwner, const char* iniPath);
PARLOR_API BOOL TarnPlginSetup(HWND hwndOwner);
PARLOR_API BOOL TarnPlginIsOpen(HWND hwndOwner);
PARLOR_API BOOL TarnPlginSend(HWND hwndOwner, const char* text);
PARLOR_API BOOL TarnPlginGetCaption(HWND hwndOwner, char* buf);
