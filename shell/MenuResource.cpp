/*
 * Holds the menu bar as constant data: two popups, each a title with its rows in display order,
 * where a row joins a command id to its strings.
 */
#include "MenuResource.h"

const std::vector<MenuPopupDef>& MenuBarResource()
{
    // Separator rows carry null in all three strings, so check the id before reading them. A
    // shortcut is written twice, after the tab in the label and again in the last column, so
    // change both together; the exit row shows Alt+F4 but has null there.
    static const std::vector<MenuPopupDef> menus = {
        {u8"実行(&E)",
         {
             {ID_FILE_OPEN, "fileOpen", u8"ﾌｧｲﾙを開く(&O)...\tCtrl+O", "Ctrl+O"},
             {ID_STOP_SCRIPT, "stopScript", u8"実行中止(&Q)\tCtrl+Q", "Ctrl+Q"},
             {ID_SEPARATOR, nullptr, nullptr, nullptr},
             {ID_SOURCE_SERIAL, "sourceSerial", u8"ｼﾘｱﾙﾎﾟｰﾄから読み込む(&S)", nullptr},
             {ID_SOURCE_CLIPBOARD, "sourceClipboard", u8"ｸﾘｯﾌﾟﾎﾞｰﾄﾞから読み込む(&C)", nullptr},
             {ID_SOURCE_KEYBOARD, "sourceKeyboard", u8"ｷｰﾎﾞｰﾄﾞから読み込む(&K)", nullptr},
             {ID_SOURCE_SERVICE, "sourceService", u8"DDEから読み込む(&D)", nullptr},
             {ID_SOURCE_PLUGIN, "sourcePlugin", u8"Parlorから読み込む(&L)", nullptr},
             {ID_SEPARATOR, nullptr, nullptr, nullptr},
             {ID_APP_ABOUT, "appAbout", u8"ﾊﾞｰｼﾞｮﾝ情報(&A)...", nullptr},
             {ID_APP_EXIT, "appExit", u8"ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)\tAlt+F4", nullptr},
         }},
        {u8"設定(&S)",
         {
             {ID_SETTINGS_WINDOW, "settingsWindow", u8"ｳｨﾝﾄﾞｳ(&W)...\tCtrl+W", "Ctrl+W"},
             {ID_SETTINGS_SERIAL, "settingsSerial", u8"ｼﾘｱﾙ(&S)...\tCtrl+S", "Ctrl+S"},
             {ID_SETTINGS_FONT_HORZ, "settingsFontHorz", u8"横書き用ﾌｫﾝﾄ(&H)...\tCtrl+H", "Ctrl+H"},
             {ID_SETTINGS_FONT_VERT, "settingsFontVert", u8"縦書き用ﾌｫﾝﾄ(&V)...\tCtrl+V", "Ctrl+V"},
             {ID_SEPARATOR, nullptr, nullptr, nullptr},
             {ID_SETTINGS_ATTRIBUTES, "settingsAttributes", u8"現在の属性を表示(&A)...\tCtrl+A", "Ctrl+A"},
         }},
    };
    // The table is built on the first call and shared by later ones, so the reference stays valid
    // until static destruction.
    return menus;
}
