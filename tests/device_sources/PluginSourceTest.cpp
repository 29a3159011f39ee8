// The plugin source: switching a plugin on and off, its failures, and what its text does.
// A stand-in plugin records every call it gets on the owner window's "calls" property.
#include "DeviceFixture.h"

#include "CodePage.h"

#include <QObject>
#include <QVariant>

namespace {

class PluginSource : public DeviceFixture {
protected:
    // The base must run first, since it creates the devices object used in the last line. The
    // windows have to be in place before a test loads the plugin, which records its calls on the
    // owner.
    void SetUp() override
    {
        DeviceFixture::SetUp();
        receiver.setObjectName("receiver");
        m_client.viewWindow = &owner;
        m_client.receiverWindow = &receiver;
        devices->m_strPluginFile = FAKE_PLUGIN;
    }
    // Reading also clears the record, so each call returns only what happened since the one
    // before. Tests call it and ignore the result to start from an empty record.
    std::string Calls()
    {
        const std::string calls = owner.property("calls").toString().toStdString();
        owner.setProperty("calls", QVariant());
        return calls;
    }
    std::string Ini() const { return m_profile.GetPath(); }

    QObject owner;
    QObject receiver;
};

} // namespace

TEST_F(PluginSource, SwitchingOnAndOffCallsThePluginInItsOrder)
{
    devices->OnPluginIn();
    EXPECT_TRUE(boxes.empty());
    const std::string init = Calls();
    EXPECT_EQ(init.rfind("Init(receiver,", 0), 0u) << init;
    EXPECT_NE(init.find(";ReadProfile(" + Ini() + ");IsOpen;Open;"), std::string::npos) << init;
    EXPECT_TRUE(devices->m_plugin.IsOpen());

    devices->OnPluginIn();
    EXPECT_EQ(Calls(), "IsOpen;IsOpen;Close;WriteProfile(" + Ini() + ");Quit;");
    EXPECT_FALSE(devices->m_plugin.IsLoaded());
}

TEST_F(PluginSource, ClosingTheDocumentWritesSettingsFirstAndReleasesThePlugin)
{
    devices->OnPluginIn();
    owner.setProperty("open", false); // loaded, but its open was cancelled
    Calls();
    devices->CloseDocument();
    // Here the settings are written before the plugin is asked whether it is open; switching off
    // by hand writes them after Close. As the answer is no, Close is left out, but Quit still
    // follows.
    EXPECT_EQ(Calls(), "WriteProfile(" + Ini() + ");IsOpen;Quit;");
    EXPECT_FALSE(devices->m_plugin.IsLoaded());
}

TEST_F(PluginSource, FailuresAreReportedAndLeaveNothingLoaded)
{
    struct Row {
        std::string file;
        int initResult;
        const char* message;
    } rows[] = {
        {"/nonexistent/Nothing.dll", 1, u8"ﾌﾟﾗｸﾞｲﾝをﾛｰﾄﾞできませんでした。"},
        {FAKE_PLUGIN_ELEVEN, 1, u8"ﾌﾟﾗｸﾞｲﾝをﾛｰﾄﾞできませんでした。"},
        {FAKE_PLUGIN, 0, u8"ﾌﾟﾗｸﾞｲﾝの初期化に失敗しました。"},
    };
    // Messages and recorded calls are cleared for each row, so that one failure cannot pass for
    // the next. The third row's plugin loads but its Init returns 0, so it must still get its Quit
    // before it is unloaded.
    for (const Row& row : rows) {
        boxes.clear();
        devices->m_strPluginFile = row.file;
        owner.setProperty("initResult", row.initResult);
        Calls();
        devices->OnPluginIn();
        ASSERT_EQ(boxes.size(), 1u) << row.file;
        EXPECT_EQ(cp932::ToUtf8(boxes[0].text), row.message);
        EXPECT_EQ(boxes[0].type, MB_ICONHAND);
        EXPECT_FALSE(devices->m_plugin.IsLoaded()) << row.file;
        if (row.initResult == 0) {
            EXPECT_NE(Calls().find(";Quit;"), std::string::npos) << "a failed init still ends the plugin";
        }
    }
}

TEST_F(PluginSource, OnlyAnOpenPluginsTextIsQueuedAndRunAndLoadLinesAreDropped)
{
    // No plugin is loaded yet, so this line must not appear in the queue.
    m_doc->OnPluginText("before\r");
    devices->OnPluginIn();
    m_doc->OnPluginText(".tc(Red)\r");
    m_doc->OnPluginText(".EX(/bin/sh)\r.Ld(x.txt)\r.ldx\rchat\r");
    // The command is split over two calls, so it can be recognised as ".ex" only after the pieces
    // are joined into a line.
    m_doc->OnPluginText(".e");
    m_doc->OnPluginText("x(y)\r");
    owner.setProperty("open", false);
    m_doc->OnPluginText("not open\r");
    // The dropped lines show that the match ignores case (".EX", ".Ld") and looks only at the
    // beginning (".ldx").
    EXPECT_EQ(std::vector<std::string>(m_doc->GetQueue().begin(), m_doc->GetQueue().end()),
              (std::vector<std::string>{".tc(Red)", "chat"}));
}

TEST_F(PluginSource, ClosingWritesTheSerialSettingsAheadOfTheFonts)
{
    devices->CloseDocument();
    std::ifstream in(Ini());
    std::vector<std::string> sections;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '[')
            sections.push_back(line);
    // The headings are collected in file order, which shows the order of writing.
    EXPECT_EQ(sections, (std::vector<std::string>{"[Serial]", "[FontHorz]", "[FontVert]"}));
}
