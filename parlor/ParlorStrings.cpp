#include "ParlorStrings.h"

#include "CodePage.h"

#include <cstdarg>
#include <cstdio>
#include <map>

namespace {

struct StringEntry {
    UINT id;
    const char* utf8;
};

// The texts exactly as the clients, the host and the user see them.
const StringEntry kStringTable[] = {
        {1, "設定はありません。"},
        {2, "Parlor"},
        {3, "最大%dクライアントまでのチャットサーバーです。telnetやBrindleで接続してください。「空行のみ改行」もできます。"},
        {16, "【申し訳ありません。すでに%dクライアントが接続しています。】\r\n"},
        {17, "【サーバーが終了しました。】\r\n"},
        {18, "【%sが切断しました。】\r\n"},
        {19, "【%sが接続しました。】\r\n"},
        {20, "ｻｰﾋﾞｽを開始できませんでした。\r\n・同じﾎﾟｰﾄ番号がすでに使われていないか？\r\n・ﾈｯﾄﾜｰｸの設定に異常はないか？\r\nなどを確認してください。"},
        {21, "【あなたの接続番号は%d番です。】\r\n【\"/?\"でコマンドの説明が表示されます。】\r\n【\"/Name あなたの名前\"で名前を設定しておくことをお勧めします。】\r\n"},
        {32, "ON|OFF"},
        {33, "<改行>"},
        {34, "【\"|\"というコマンドはありません。】\r\n"},
        {35, "【構文エラー】\r\n"},
        {36, "【%d番は未接続です。】\r\n"},
        {37, "【指定された番号(%ld)は範囲外です。】\r\n"},
        {38, "【表示用モードなので、変更できません。】\r\n"},
        {39, "【%d番は表示用モードなので、変更できません。】\r\n"},
        {40, "【%04d/%02d/%02d %02d:%02d:%02d】\r\n"},
        {48, "【番号|IPアドレス     |名前                |空行のみ改行|<改行>|SMesg|表示用|】\r\n"},
        {49, "〉%%c%%3d|%%-15s|%%-%ds|%%-12s|%%-6s|%%-5s|%%-6s|\r\n"},
        {50, "【合計%dクライアント】\r\n"},
        {51, "【システムメッセージは%sです。】\r\n"},
        {52, "【システムメッセージを%sに設定しました。】\r\n"},
        {53, "【%d番のシステムメッセージを%sに設定しました。】\r\n"},
        {54, "【%d番が、あなたのシステムメッセージを%sに設定しました。】\r\n"},
        {55, "〉|\r\n"},
        {56, "【%d番から全員へのメッセージです。】\r\n"},
        {57, "【%d番からのメッセージです。】\r\n"},
        {58, "【%d番へメッセージを送りました。】\r\n"},
        {59, "【%d番はメッセージを受け取りません。】\r\n"},
        {60, "【表示用モードは%sです。】\r\n"},
        {61, "【表示用モードを%sに設定しました。】\r\n"},
        {62, "【%d番の表示用モードを%sに設定しました。】\r\n"},
        {63, "【%d番が、あなたの表示用モードを%sに設定しました。】\r\n"},
        {64, "【あなたの名前は設定されていません。】\r\n"},
        {65, "【あなたの名前は「%s」に設定されています。】\r\n"},
        {66, "【あなたの名前を「%s」に設定しました。】\r\n"},
        {67, "【%d番の名前を「%s」に設定しました。】\r\n"},
        {68, "【%d番が、あなたの名前を「%s」に設定しました。】\r\n"},
        {69, "【「空行のみ改行」は%sです。】\r\n"},
        {70, "【「空行のみ改行」を%sに設定しました。】\r\n"},
        {71, "【%d番の「空行のみ改行」を%sに設定しました。】\r\n"},
        {72, "【%d番が、あなたの「空行のみ改行」を%sに設定しました。】\r\n"},
        {73, "【「<改行>の表示」は%sです。】\r\n"},
        {74, "【「<改行>の表示」を%sに設定しました。】\r\n"},
        {75, "【%d番の「<改行>の表示」を%sに設定しました。】\r\n"},
        {76, "【%d番が、あなたの「<改行>の表示」を%sに設定しました。】\r\n"},
        {77, "【%d番が「|」をUNDOしました。】\r\n"},
        {78, "【UNDOはできません。】\r\n"},
        {80, "〉コマンドの小文字部分は省略可能で、大文字小文字は区別されません。\r\n"},
        {81, "〉(\"/Help\"でも\"/H\"でも\"/h\"でも同じ)\r\n"},
        {82, "〉\r\n"},
        {83, "〉[個別設定]    他の端末を設定変更するには、「/コマンド 番号 何々」とします。\r\n"},
        {84, "〉/Name                    名前を表示する\r\n"},
        {85, "〉/Name 名前               名前を設定する\r\n"},
        {86, "〉/Format                  「空行のみ改行」の設定を表示する\r\n"},
        {87, "〉/Format ON|OFF           「空行のみ改行」を設定・解除する\r\n"},
        {88, "〉/SNewline                <改行>の表示の有無\r\n"},
        {89, "〉/SNewline ON|OFF         <改行>の表示の有無を設定\r\n"},
        {90, "〉/SMessage               【システムメッセージ】の表示の有無\r\n"},
        {91, "〉/SMessage ON|OFF        【システムメッセージ】の表示の有無を設定\r\n"},
        {92, "〉/DIsp                    「表示用モード」の設定を表示する\r\n"},
        {93, "〉/DIsp ON|OFF             「表示用モード」を設定・解除する\r\n"},
        {94, "〉\r\n"},
        {95, "〉[単純コマンド]\r\n"},
        {96, "〉/Help                    コマンドの説明を表示(\"/?\"でも同じ)\r\n"},
        {97, "〉/Status                  接続している端末の一覧を表示(\"/List\"でも同じ)\r\n"},
        {98, "〉/Page メッセージ         全員宛てのメッセージ送信\r\n"},
        {99, "〉/Page 番号 メッセージ    番号で指定した端末へのメッセージ送信\r\n"},
        {100, "〉//                       UNDOする\r\n"},
        {101, "〉/TIme                    現在時刻の表示\r\n"},
        {102, "〉/BYE                     切断する(\"/QUIT\"でも同じ)\r\n"},
        // Texts of this system's own: what was left out of a UTF-8 line, and why the server could not start.
        {110, "【コードページ932にない文字(%s)を除きました。】\r\n"},
        {111, "ﾎﾟｰﾄ%dは1024未満なので、管理者の権限がないと使えません。\r\n1024以上の番号(例えば%d)を指定してください。"},
        {112, "ﾎﾟｰﾄ%dはすでに使われています。"},
        {113, "ｱﾄﾞﾚｽ%sはこのﾏｼﾝのｱﾄﾞﾚｽではありません。"},
        {114, "設定のAddress「%s」をIPv4ｱﾄﾞﾚｽとして読めません。"},
};

const std::map<UINT, std::string>& Table()
{
    static const std::map<UINT, std::string> table = [] {
        std::map<UINT, std::string> t;
        for (const StringEntry& e : kStringTable)
            t.emplace(e.id, cp932::FromUtf8(e.utf8));
        return t;
    }();
    return table;
}

} // namespace

const std::string* FindParlorString(UINT id)
{
    const auto& table = Table();
    auto it = table.find(id);
    return it == table.end() ? nullptr : &it->second;
}

std::string LoadParlorString(UINT id)
{
    const std::string* text = FindParlorString(id);
    return text ? *text : std::string();
}

namespace {

std::string FormatArguments(const char* format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string result;
    if (length > 0) {
        result.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&result[0], result.size(), format, args);
        result.resize(static_cast<std::size_t>(length));
    }
    return result;
}

} // namespace

std::string FormatParlorString(UINT id, ...)
{
    const std::string format = LoadParlorString(id);
    va_list args;
    va_start(args, id);
    std::string result = FormatArguments(format.c_str(), args);
    va_end(args);
    return result;
}

std::string FormatParlorText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result = FormatArguments(format, args);
    va_end(args);
    return result;
}

void SplitParlorString(UINT id, std::string& first, std::string& second)
{
    const std::string text = LoadParlorString(id);
    const std::size_t bar = text.find('|');
    first = text.substr(0, bar);
    second = bar == std::string::npos ? std::string() : text.substr(bar + 1);
}
