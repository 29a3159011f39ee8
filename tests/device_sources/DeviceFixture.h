// A document as DocFixture makes it, with the edge's serial port and plugin host attached.
#pragma once

#include "DeviceSources.h"
#include "DocFixture.h"

#include <memory>

class DeviceFixture : public DocFixture {
protected:
    void SetUp() override
    {
        DocFixture::SetUp();
        devices = std::make_unique<CDeviceSources>(*m_doc, m_profile);
        devices->LoadSettings();
    }
    void TearDown() override
    {
        devices.reset();
        DocFixture::TearDown();
    }

    std::unique_ptr<CDeviceSources> devices;
};
