// Menu 128: the menu bar's popups and items with their command ids, names, labels and
// accelerators, in order. A label's text after a tab is the accelerator as shown. The command id
// is what the frame dispatches on (the command service posts one too); the name says what the
// item does and is its action's object name, by which it is found.
#pragma once

#include <vector>

enum MenuCommand : unsigned {
    ID_SEPARATOR = 0,
    ID_SETTINGS_WINDOW = 32771,
    ID_SETTINGS_SERIAL = 32772,
    ID_SOURCE_SERIAL = 32774,
    ID_SOURCE_CLIPBOARD = 32775,
    ID_SOURCE_KEYBOARD = 32776,
    ID_SOURCE_SERVICE = 32777,
    ID_SOURCE_PLUGIN = 32778,
    ID_SETTINGS_FONT_HORZ = 32779,
    ID_SETTINGS_FONT_VERT = 32780,
    ID_STOP_SCRIPT = 32781,
    ID_SETTINGS_ATTRIBUTES = 32782,
    ID_SERVICE_DISABLE = 32783,
    ID_FILE_OPEN = 57601,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
};

struct MenuItemDef {
    unsigned id;       // ID_SEPARATOR for a separator
    const char* name;  // the action's object name; null for a separator
    const char* label; // UTF-8
    const char* key;   // accelerator for QKeySequence, or null
};

struct MenuPopupDef {
    const char* title; // UTF-8
    std::vector<MenuItemDef> items;
};

const std::vector<MenuPopupDef>& MenuBarResource();
