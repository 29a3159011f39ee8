#include "SerialStrings.h"

#include "CodePage.h"

#include <string_view>

namespace {

struct Entry {
    UINT id;
    std::string_view utf8;
};

// Written in UTF-8 here; the program shows and sends them as code page 932.
constexpr Entry kEntries[] = {
    {IDS_SERIAL_BAUDRATES, "1200\n2400\n4800\n9600\n19200\n38400"},
    {IDS_SERIAL_ERRORCODE, "エラーコード:%u"},
    {IDS_SERIAL_OPENERROR, "デバイスオープンでエラー発生。\n"},
    {IDS_SERIAL_NOTFOUND, "指定されたデバイスが見つかりません。"},
    {IDS_SERIAL_ACCESSDENIED, "アクセスが拒否されました。"},
    {IDS_SERIAL_SETUPERROR, "通信パラメータの初期化でエラー発生。\n"},
    {IDS_SERIAL_TIMEOUTERROR, "タイムアウト設定でエラー発生。\n"},
    {IDS_SERIAL_STATEERROR, "デバイス設定でエラー発生。\n"},
    {IDS_SERIAL_SENDERROR, "送信失敗。\n"},
};

} // namespace

std::string LoadSerialString(UINT id)
{
    for (const Entry& entry : kEntries) {
        if (entry.id == id)
            return cp932::FromUtf8(entry.utf8);
    }
    return std::string();
}

std::string FormatSerialErrorCode(DWORD code)
{
    std::string text = LoadSerialString(IDS_SERIAL_ERRORCODE);
    // '%' is never a trail byte in code page 932, so the search cannot hit half a character.
    const std::size_t pos = text.find("%u");
    if (pos != std::string::npos)
        text.replace(pos, 2, std::to_string(code));
    return text;
}
