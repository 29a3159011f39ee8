// The page renderer on a small page, with attributes and lines from any script. With hard edges
// every pixel is the background, the hatch, or a text or outline colour of a piece that was drawn.
#include "FuzzCheck.h"

#include "../tests/document/FakeClient.h"

#include "Clock.h"
#include "CodePage.h"
#include "ColorTable.h"
#include "FreeTypeDC.h"
#include "MessageBox.h"
#include "ScriptLine.h"
#include "TelopDoc.h"
#include "TelopRenderer.h"

#include <set>

namespace {

std::uint32_t Rgb(COLORREF c)
{
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

class CColorTrace : public IRenderTrace {
public:
    void OnPiece(const PagePiece& piece) override
    {
        colors.insert(Rgb(piece.crText));
        colors.insert(Rgb(piece.crOutline));
    }
    std::set<std::uint32_t> colors;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CProfile profile("/nonexistent/velmora.ini");
    SetMessageBoxHandler([](const std::string&, const std::string&, UINT) { return IDOK; });
    CColorTable::Instance().RemoveAll();
    CVirtualClock clock;
    CTelopDoc doc(profile, clock);
    CFakeClient client(&doc);
    doc.AddView(&client);
    doc.OnNewDocument();

    CFuzzInput input(data, size);
    int lines = 0;
    while (!input.Empty() && lines < 12) {
        const std::string line = input.Until('\n');
        const int kind = CScriptLine(line.substr(0, line.find_first_of(std::string("\r\n\0", 3)))).GetKind();
        if (kind == CMD_LD || kind == CMD_EX)
            continue;
        doc.QueueLine(line);
        ++lines;
    }
    for (int tick = 0; tick < 20 && doc.GetQueueLength() > 0; ++tick) {
        doc.m_bKeyPending = FALSE;
        doc.m_bClickPending = FALSE;
        clock.Advance(100000);
        doc.RunEngine();
    }
    // A small page stays small: big fonts and thick outlines only make the run slow.
    for (LOGFONT* lf : {&doc.m_attributes.m_lfHorz, &doc.m_attributes.m_lfVert})
        lf->lfHeight = std::max<LONG>(-48, std::min<LONG>(48, lf->lfHeight));
    doc.m_attributes.m_nOutline = std::min(doc.m_attributes.m_nOutline, 6);

    CFreeTypeDC dc(160, 96);
    dc.SetEdgeMode(EdgeMode::Hard);
    CColorTrace trace;
    CTelopRenderer::RenderTelops(dc, doc.m_attributes, doc.m_displayList, RECT{0, 0, 160, 96}, &trace);
    std::set<std::uint32_t> allowed = trace.colors;
    allowed.insert(Rgb(doc.m_attributes.m_crBack));
    allowed.insert(Rgb(doc.m_attributes.m_crHatch));
    for (int y = 0; y < dc.Height(); ++y)
        for (int x = 0; x < dc.Width(); ++x)
            FUZZ_CHECK(allowed.count(dc.Buffer().Pixel(x, y) & 0xFFFFFFu) == 1);
    return 0;
}
