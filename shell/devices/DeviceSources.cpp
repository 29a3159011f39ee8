#include "DeviceSources.h"

#include "CodePage.h"
#include "MessageBox.h"
#include "TelopDoc.h"

CDeviceSources::CDeviceSources(CTelopDoc& doc, const CProfile& profile) : m_doc(doc), m_profile(profile)
{
    m_doc.SetInputDevices(this);
}

CDeviceSources::~CDeviceSources() { m_doc.SetInputDevices(nullptr); }

void CDeviceSources::LoadSettings()
{
    m_serial.LoadSettings(m_profile);
    m_strPluginFile = m_profile.GetProfileString("Plugin", "Name", m_strPluginFile);
}

void CDeviceSources::CloseDocument()
{
    m_serial.SaveSettings(m_profile);
    m_doc.OnCloseDocument();
    ReleasePlugin();
}

void CDeviceSources::ReleasePlugin()
{
    if (!m_plugin.IsLoaded())
        return;
    m_plugin.WriteProfile(m_profile.GetPath());
    if (m_plugin.IsOpen())
        m_plugin.Close();
    m_plugin.Quit();
    m_plugin.Unload();
}

bool CDeviceSources::ReadSerial(std::string& text, int maxBytes)
{
    return m_serial.IsOpen() && m_serial.Read(text, maxBytes);
}

void CDeviceSources::OnSerialIn()
{
    if (!m_doc.m_bSerialIn) {
        m_serial.Open(); // reports its own errors
        m_doc.m_bSerialIn = m_serial.IsOpen();
    } else {
        m_serial.Close();
        m_doc.m_bSerialIn = FALSE;
    }
}

void CDeviceSources::OnPluginIn()
{
    if (m_plugin.IsOpen()) {
        // Switching off closes first and then writes the settings.
        m_plugin.Close();
        m_plugin.WriteProfile(m_profile.GetPath());
        m_plugin.Quit();
        m_plugin.Unload();
        return;
    }
    // The plugin is bound to the view (its instance key) and the view's receiver of its text.
    IDocumentClient* view = m_doc.m_pView;
    HWND owner = view ? view->GetViewWindow() : nullptr;
    HWND receiver = view ? view->GetTextReceiver() : nullptr;
    if (!m_plugin.Load(owner, receiver, m_strPluginFile)) {
        AfxMessageBox(cp932::FromUtf8(u8"ﾌﾟﾗｸﾞｲﾝをﾛｰﾄﾞできませんでした。"), MB_ICONHAND);
        return;
    }
    if (!m_plugin.Init()) {
        m_plugin.Quit();
        m_plugin.Unload();
        AfxMessageBox(cp932::FromUtf8(u8"ﾌﾟﾗｸﾞｲﾝの初期化に失敗しました。"), MB_ICONHAND);
        return;
    }
    m_plugin.ReadProfile(m_profile.GetPath());
    if (m_plugin.IsLoaded()) {
        if (m_plugin.IsOpen())
            m_plugin.Close();
        // The plugin reports its own failure to open; it then stays loaded but not open.
        m_plugin.Open();
    }
}
