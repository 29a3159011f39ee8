// The engine over any lines, ticks, keys, clicks and stops. Every tick ends; the attribute set
// stays within its ranges; an idle queue holds no wait; the page never holds more lines than
// text lines were queued; a refresh follows whenever the queue runs empty without ".du(1)".
#include "FuzzCheck.h"

#include "../tests/document/FakeClient.h"

#include "Clock.h"
#include "ColorTable.h"
#include "MessageBox.h"
#include "ScriptLine.h"
#include "TelopDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CProfile profile("/nonexistent/velmora.ini");
    SetMessageBoxHandler([](const std::string&, const std::string&, UINT) { return IDOK; });
    CColorTable::Instance().RemoveAll();
    CVirtualClock clock(0xFFFFF000u); // near the wrap of the tick counter
    CTelopDoc doc(profile, clock);
    CFakeClient client(&doc);
    doc.AddView(&client);
    doc.OnNewDocument();

    CFuzzInput input(data, size);
    std::size_t textLines = 0;
    while (!input.Empty()) {
        const std::uint8_t op = input.Byte();
        switch (op) {
        case 1:
        case 2: {
            clock.Advance(input.Byte() * (op == 1 ? 10u : 1000u));
            const bool queued = doc.GetQueueLength() > 0;
            const std::size_t renders = client.renders.size();
            doc.RunEngine();
            if (queued && doc.GetQueueLength() == 0 && !doc.m_bDeferRefresh && !doc.m_bWaiting)
                FUZZ_CHECK(client.renders.size() > renders);
            break;
        }
        case 3:
            doc.m_bKeyPending = FALSE;
            break;
        case 4:
            doc.m_bClickPending = FALSE;
            break;
        case 5: {
            const std::size_t page = doc.m_displayList.GetSize();
            doc.OnStopScript();
            FUZZ_CHECK(doc.GetQueueLength() == 0 && !doc.m_bWaiting);
            FUZZ_CHECK(doc.m_displayList.GetSize() == static_cast<int>(page));
            break;
        }
        default: {
            const std::string line = std::string(1, static_cast<char>(op)) + input.Until('\n');
            const CScriptLine classified(line.substr(0, line.find_first_of(std::string("\r\n\0", 3))));
            // Loading reads other files, and opening hands paths to the desktop: not this target's.
            if (classified.GetKind() == CMD_LD || classified.GetKind() == CMD_EX)
                break;
            textLines += classified.GetKind() == LINE_TEXT;
            doc.QueueLine(line);
        }
        }
        const CTelopAttributes& attr = doc.m_attributes;
        FUZZ_CHECK(attr.m_nOutline >= 0 && attr.m_nOutline <= 50);
        FUZZ_CHECK(!attr.m_bShowRuby || attr.m_nLineSpacing >= 50);
        FUZZ_CHECK(attr.m_crText <= 0xFFFFFF && attr.m_crBack <= 0xFFFFFF && attr.m_crOutline <= 0xFFFFFF &&
                   attr.m_crHatch <= 0xFFFFFF);
        FUZZ_CHECK(doc.GetQueueLength() > 0 || !doc.m_bWaiting);
        FUZZ_CHECK(static_cast<std::size_t>(doc.m_displayList.GetSize()) <= textLines);
    }
    return 0;
}
