// The string-table entries of the serial port and its settings dialog, as code page 932 bytes.
#pragma once

#include "WinTypes.h"

#include <string>

enum : UINT {
    IDS_SERIAL_BAUDRATES = 33028,    // the speed list, one entry per line
    IDS_SERIAL_ERRORCODE = 34816,    // reason: an error number ("%u")
    IDS_SERIAL_OPENERROR = 34817,
    IDS_SERIAL_NOTFOUND = 34818,
    IDS_SERIAL_ACCESSDENIED = 34819,
    IDS_SERIAL_SETUPERROR = 34821,
    IDS_SERIAL_TIMEOUTERROR = 34822,
    IDS_SERIAL_STATEERROR = 34823,
    IDS_SERIAL_SENDERROR = 34824,
};

// The entry's text; empty for an id that is not one of the above.
std::string LoadSerialString(UINT id);

// IDS_SERIAL_ERRORCODE formatted with code.
std::string FormatSerialErrorCode(DWORD code);
