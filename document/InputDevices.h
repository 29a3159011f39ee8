// The devices behind two of the document's sources, the serial line and the plugin. They live at
// the edge, which opens, closes and configures them; the document owns neither: it polls the
// serial line on its tick and asks whether the plugin is open before it takes the plugin's text.
#pragma once

#include <string>

class IInputDevices {
public:
    virtual ~IInputDevices() = default;

    // Up to maxBytes bytes that have arrived on the serial line, without waiting; false when
    // none came or the port is closed.
    virtual bool ReadSerial(std::string& text, int maxBytes) = 0;
    virtual bool IsPluginOpen() = 0;
};
