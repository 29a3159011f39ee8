#include "MenuResource.h"

const std::vector<MenuPopupDef>& MenuBarResource()
{
    static const std::vector<MenuPopupDef> menus = {
        {u8"実行(&E)",
         {
             {ID_FILE_OPEN, u8"ﾌｧｲﾙを開く(&O)...\tCtrl+O", "Ctrl+O"},
             {ID_STOP_SCRIPT, u8"実行中止(&Q)\tCtrl+Q", "Ctrl+Q"},
             {ID_SEPARATOR, nullptr, nullptr},
             {ID_SOURCE_SERIAL, u8"ｼﾘｱﾙﾎﾟｰﾄから読み込む(&S)", nullptr},
             {ID_SOURCE_CLIPBOARD, u8"ｸﾘｯﾌﾟﾎﾞｰﾄﾞから読み込む(&C)", nullptr},
             {ID_SOURCE_KEYBOARD, u8"ｷｰﾎﾞｰﾄﾞから読み込む(&K)", nullptr},
             {ID_SOURCE_SERVICE, u8"DDEから読み込む(&D)", nullptr},
             {ID_SOURCE_PLUGIN, u8"Parlorから読み込む(&L)", nullptr},
             {ID_SEPARATOR, nullptr, nullptr},
             {ID_APP_ABOUT, u8"ﾊﾞｰｼﾞｮﾝ情報(&A)...", nullptr},
             {ID_APP_EXIT, u8"ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)\tAlt+F4", nullptr},
         }},
        {u8"設定(&S)",
         {
             {ID_SETTINGS_WINDOW, u8"ｳｨﾝﾄﾞｳ(&W)...\tCtrl+W", "Ctrl+W"},
             {ID_SETTINGS_SERIAL, u8"ｼﾘｱﾙ(&S)...\tCtrl+S", "Ctrl+S"},
             {ID_SETTINGS_FONT_HORZ, u8"横書き用ﾌｫﾝﾄ(&H)...\tCtrl+H", "Ctrl+H"},
             {ID_SETTINGS_FONT_VERT, u8"縦書き用ﾌｫﾝﾄ(&V)...\tCtrl+V", "Ctrl+V"},
             {ID_SEPARATOR, nullptr, nullptr},
             {ID_SETTINGS_ATTRIBUTES, u8"現在の属性を表示(&A)...\tCtrl+A", "Ctrl+A"},
         }},
    };
    return menus;
}
