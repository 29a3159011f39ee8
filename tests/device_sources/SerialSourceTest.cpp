// Serial text through the document: a pseudo-terminal stands in for the device.
#include "DeviceFixture.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

TEST_F(DeviceFixture, SerialBytesBecomeQueuedLinesAtTheNextTicks)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // The fixture has already loaded the settings, so the new values take effect only through the
    // explicit LoadSettings below.
    m_profile.WriteProfileString("Serial", "COM1", name);
    m_profile.WriteProfileInt("Serial", "ComPort", 0);
    devices->m_serial.LoadSettings(m_profile);

    devices->OnSerialIn();
    ASSERT_TRUE(m_doc->m_bSerialIn) << (boxes.empty() ? "" : boxes[0].text);
    const char text[] = "one\r\ntwo\rthr";
    ASSERT_EQ(write(master, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    // Up to 200 polls with 5 ms between them, so the bytes get about a second to arrive.
    for (int i = 0; i < 200 && m_doc->GetQueueLength() < 2; ++i) {
        m_doc->PollSerial();
        usleep(5000);
    }
    // "\r\n" ends one line and adds no empty one, and a lone "\r" ends a line too. The unfinished
    // "thr" waits in the buffer for its ending.
    EXPECT_EQ(std::vector<std::string>(m_doc->GetQueue().begin(), m_doc->GetQueue().end()),
              (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(m_doc->m_strSerialBuf, "thr");

    devices->OnSerialIn();
    EXPECT_FALSE(m_doc->m_bSerialIn);
    EXPECT_FALSE(devices->m_serial.IsOpen());
    m_doc->PollSerial(); // closed: nothing happens
    close(master);
    close(slave);
}
