/*
 * Reads a script through the general regular-file reader and words a failed read for the user in
 * Japanese.
 */
#include "ScriptFile.h"

#include "CodePage.h"

ScriptReadResult ReadScriptFile(const std::string& fsPath, std::string& data, std::size_t limit)
{
    return ReadRegularFile(fsPath, data, limit);
}

std::string ScriptReadReason(ScriptReadResult result)
{
    switch (result) {
    case ScriptReadResult::Ok:
        return std::string();
    case ScriptReadResult::NotFound:
        return cp932::FromUtf8(u8"ファイルが見つかりません。");
    case ScriptReadResult::NoPermission:
        return cp932::FromUtf8(u8"ファイルを読み込む権限がありません。");
    case ScriptReadResult::NotRegularFile:
        return cp932::FromUtf8(u8"通常のファイルではないので、スクリプトとして読めません。");
    case ScriptReadResult::TooLarge:
        return cp932::FromUtf8(u8"ファイルが大きすぎます。");
    case ScriptReadResult::ReadError:
        // Leaves the switch for the general message below, which a value without a case of its own
        // would get too.
        break;
    }
    return cp932::FromUtf8(u8"ファイルを開けませんでした。");
}
