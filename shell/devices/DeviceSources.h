// The serial port and the plugin host: the two input sources that own a device. The menu
// switches them here; their text reaches the document through its entry operations (the
// document polls the port on its tick, the view's receiver window passes the plugin's text on).
// The document must outlive this object, which attaches itself to it.
#pragma once

#include "InputDevices.h"
#include "PluginHost.h"
#include "Profile.h"
#include "SerialPort.h"

#include <string>

class CTelopDoc;

class CDeviceSources final : public IInputDevices {
public:
    CDeviceSources(CTelopDoc& doc, const CProfile& profile);
    ~CDeviceSources() override;
    CDeviceSources(const CDeviceSources&) = delete;
    CDeviceSources& operator=(const CDeviceSources&) = delete;

    // The new-document step's share: the serial settings and the plugin's file name.
    void LoadSettings();
    // The document's close at program end with its devices' share around it: the serial
    // settings first, then the document's own (the fonts), then a loaded plugin writes its
    // settings, is closed if it runs, ended and unloaded. The order keeps the settings file's
    // order of sections.
    void CloseDocument();

    // Menu commands.
    void OnSerialIn();
    void OnSerialSetup() { m_serial.Setup(); }
    void OnPluginIn();

    // IInputDevices
    bool ReadSerial(std::string& text, int maxBytes) override;
    bool IsPluginOpen() override { return m_plugin.IsOpen() != FALSE; }

    CSerialPort m_serial;
    std::string m_strPluginFile = "Parlor.dll";
    CPluginHost m_plugin;

private:
    void ReleasePlugin();

    CTelopDoc& m_doc;
    const CProfile& m_profile;
};
