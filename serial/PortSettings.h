// The line a serial port is opened with: speed, character frame and flow control, as the settings
// dialog chooses them. CSerialPort translates it to the device at every Open; the dialog's fields
// (and through them the Serial section of the settings file) are the only way in.
#pragma once

#include <cstdint>

struct PortSettings {
    enum class Parity { None, Odd, Even };
    enum class StopBits { One, Two };
    enum class FlowControl {
        Hardware, // CTS/RTS
        Software, // X-On/X-Off, both ways
        None,
    };

    std::uint32_t baudRate = 1200; // bits per second
    int dataBits = 8;              // 8 or 7
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    FlowControl flowControl = FlowControl::Hardware;

    bool operator==(const PortSettings& o) const
    {
        return baudRate == o.baudRate && dataBits == o.dataBits && parity == o.parity && stopBits == o.stopBits &&
               flowControl == o.flowControl;
    }
    bool operator!=(const PortSettings& o) const { return !(*this == o); }
};
