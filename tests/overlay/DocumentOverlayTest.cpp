// The cues and the published page on a real document with a virtual clock.
#include "DocumentOverlay.h"
#include "FakeClient.h"
#include "OverlayPage.h"
#include "OverlayTestSupport.h"
#include "Profile.h"
#include "TelopDoc.h"

#include <QImage>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QResizeEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

// Runs a real document on a virtual clock, with its profile in a temporary directory of its own,
// so a test decides exactly when the engine runs. The members are declared in the order they
// depend on each other: doc is built on profile and clock and holds a pointer to client, and cues
// is built on doc.
class DocumentOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        overlaytest::EnsureApplication();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/velmora-overlay-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        profile.SetPath(dir + "/velmora.ini");
        doc = std::make_unique<CTelopDoc>(profile, clock);
        client.Attach(doc.get());
        doc->AddView(&client);
        ASSERT_TRUE(doc->OnNewDocument());
        // The size given here is the page size that Status reports; StatusNamesEveryWait expects
        // its width of 320.
        cues = std::make_unique<CDocumentCues>(*doc, [] { return QSize(320, 120); });
    }
    void TearDown() override
    {
        // cues was built on the document and has to go before it; the directory with the profile
        // is removed last.
        cues.reset();
        doc.reset();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Moves the virtual clock by 100 and runs the engine once. Since nothing else in the fixture
    // moves the clock, a wait of 5000 or 60000 is still running after a tick.
    void Tick()
    {
        clock.Advance(100);
        doc->RunEngine();
    }
    std::vector<std::string> Page() const
    {
        std::vector<std::string> page;
        for (int i = 0; i < doc->m_displayList.GetSize(); ++i)
            page.push_back(doc->m_displayList[i].m_strText);
        return page;
    }
    // Copies the queue into a vector so that it compares directly with an expected list.
    std::vector<std::string> Queue() const { return {doc->m_lineQueue.begin(), doc->m_lineQueue.end()}; }

    std::string dir;
    CProfile profile;
    CVirtualClock clock;
    CFakeClient client;
    std::unique_ptr<CTelopDoc> doc;
    std::unique_ptr<CDocumentCues> cues;
};

// The first tick shows A and stops at .wk. The early Next must leave no trace, or the second tick
// would already show B.
TEST_F(DocumentOverlayTest, NextEndsAKeyWaitAtTheNextTickButNotBeforeItBegins)
{
    // Both line endings are accepted and stripped, and the final one adds no empty line: three
    // lines come out.
    ASSERT_EQ(cues->AddLines("A\r\n.wk\nB\n").status, 200);
    EXPECT_EQ(Queue(), (std::vector<std::string>{"A", ".wk", "B"}));
    // A cue sent before the wait is met ends nothing, as a key typed early does not.
    cues->Next();
    Tick();
    EXPECT_EQ(Page(), std::vector<std::string>{"A"});
    EXPECT_EQ(cues->Status().value("waiting").toString(), "key");
    // Another tick does not end a key wait. Two lines still count as queued, the .wk and the B
    // behind it.
    Tick();
    EXPECT_EQ(cues->Status().value("queue").toInt(), 2);

    // Next reports at once which wait it ended, but the page only gains B when the engine runs
    // again.
    const OverlayAnswer answer = cues->Next();
    EXPECT_EQ(answer.body.value("ended").toString(), "key");
    Tick();
    EXPECT_EQ(Page(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(cues->Status().value("waiting").toString(), "none");
    EXPECT_EQ(cues->Status().value("queue").toInt(), 0);
}

TEST_F(DocumentOverlayTest, StatusNamesEveryWait)
{
    const struct {
        const char* wait;
        const char* named;
    } cases[] = {{".wt(5000)", "time"}, {".ws(5000)", "time"}, {".wk", "key"}, {".wm", "click"}, {".wb", "key or click"}};
    for (const auto& c : cases) {
        // Clears the wait and the queue left by the previous case; otherwise this case's line
        // would stand behind a wait that is still running.
        doc->OnStopScript();
        doc->QueueLine(c.wait);
        doc->QueueLine("after");
        Tick();
        EXPECT_EQ(cues->WaitingFor(), c.named) << c.wait;
    }
    const QJsonObject status = cues->Status();
    EXPECT_EQ(status.value("page").toObject().value("width").toInt(), 320);
    EXPECT_TRUE(status.value("sources").toObject().value("commandService").toBool());
    EXPECT_FALSE(status.value("sources").toObject().value("keyboard").toBool());
}

TEST_F(DocumentOverlayTest, StopEmptiesTheQueueAndKeepsThePage)
{
    // After one tick "Shown" is on the page and the long wait holds back "Never", so Stop has both
    // a running wait and a queued line to remove.
    cues->AddLines("Shown\n.ws(60000)\nNever\n");
    Tick();
    ASSERT_EQ(cues->WaitingFor(), "time");
    EXPECT_EQ(cues->Stop().body.value("queue").toInt(), 0);
    EXPECT_TRUE(Queue().empty());
    EXPECT_EQ(Page(), std::vector<std::string>{"Shown"});
    EXPECT_EQ(cues->WaitingFor(), "none");
}

// Text arrives as UTF-8 and is queued in the document's double-byte code page, here two characters
// as two bytes each. A request with one line that cannot be converted queues none of its lines.
TEST_F(DocumentOverlayTest, LinesAreCodePageTextOrNothingAtAll)
{
    ASSERT_EQ(cues->AddLines("字幕\n").status, 200);
    EXPECT_EQ(Queue(), std::vector<std::string>{"\x8E\x9A\x96\x8B"});

    // Emptied so that the check after the refused requests sees only what they left behind.
    doc->m_lineQueue.clear();
    // The first line would convert, yet it must not be queued either. The error names the
    // character and counts lines from 1, so the operator can find it.
    const OverlayAnswer emoji = cues->AddLines("fine\n\xF0\x9F\x98\x80 smile\n");
    EXPECT_EQ(emoji.status, 422);
    EXPECT_TRUE(emoji.body.value("error").toString().contains("U+1F600"));
    EXPECT_TRUE(emoji.body.value("error").toString().contains("line 2"));
    // The byte FF occurs nowhere in valid UTF-8. Such input gets the same 422 as an unmappable
    // character, while an empty request gets 400.
    EXPECT_EQ(cues->AddLines("ok\n\xFF\n").status, 422);
    EXPECT_EQ(cues->AddLines("").status, 400);
    EXPECT_TRUE(Queue().empty());

    // The service is on in a new document, so a single call of this toggle turns it off and
    // AddLines answers 409.
    doc->OnServiceIn(); // the command service's menu switch, off
    const OverlayAnswer off = cues->AddLines("x\n");
    EXPECT_EQ(off.status, 409);
    EXPECT_TRUE(Queue().empty());
}

// Update returns true when it hands a picture to the callback. It goes by the picture and its
// size, not by whether the document was redrawn.
TEST_F(DocumentOverlayTest, PublishesOnlyChangedPagesWithTheKeyedAlpha)
{
    std::vector<QImage> published;
    CPagePublisher publisher(*doc, [&](const QImage& image) { published.push_back(image); });
    for (const char* line : {".bc(000000)", ".tc(FFFFFF)", ".tp(1)", ".fs(0,60)", "Hello"})
        doc->QueueLine(line);
    Tick();
    EXPECT_TRUE(publisher.Update(QSize(320, 120)));
    ASSERT_EQ(published.size(), 1u);
    // This reference holds only until published grows again, so its last use comes before the next
    // Update that publishes.
    const QImage& page = published[0];
    ASSERT_EQ(page.size(), QSize(320, 120));
    // Sorts pixels by alpha: 255 is opaque, 1 to 254 partial, and 0 is counted in neither. The
    // limits below are loose, so that another font or rasteriser does not break the test.
    int opaque = 0, partial = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const int a = qAlpha(page.pixel(x, y));
            opaque += a == 255;
            partial += a > 0 && a < 255;
        }
    EXPECT_EQ(qAlpha(page.pixel(319, 119)), 0); // the key colour
    EXPECT_GT(opaque, 100);                     // the letters
    EXPECT_GT(partial, 20);                     // their smooth edges

    // A refresh of the same page publishes nothing; the same text on a cleared page neither.
    EXPECT_FALSE(publisher.Update(QSize(320, 120)));
    // The clear and the new text run in the same tick, so Update never meets the blank page
    // between them and finds the old picture again.
    doc->QueueLine(".cl");
    doc->QueueLine("Hello");
    Tick();
    EXPECT_FALSE(publisher.Update(QSize(320, 120)));
    EXPECT_EQ(published.size(), 1u);

    // With keying off the corner pixel that had alpha 0 becomes opaque, which is a changed picture
    // although the text is the same.
    doc->QueueLine(".tp(0)");
    doc->QueueLine(".rf");
    Tick();
    EXPECT_TRUE(publisher.Update(QSize(320, 120)));
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(qAlpha(published[1].pixel(319, 119)), 255);
    // A new size is enough to publish, with no new line and no tick.
    EXPECT_TRUE(publisher.Update(QSize(200, 100)));
    EXPECT_EQ(published.back().size(), QSize(200, 100));
}

// What a browser decodes from the encoder is the page's picture: colours and partial alpha come
// back as they went in, give or take the rounding of premultiplied alpha. Pictures: every pixel
// unlike its neighbour, and one laid out as a caption page is (transparent rows, long runs of one
// colour, edges), opaque as well.
TEST(OverlayPng, DecodesToThePictureWithItsAlpha)
{
    // Low alphas are where premultiplying loses most: at alpha 1 the green of 200 is stored as 1,
    // and the red of 10 and the blue of 90 as 0.
    const QRgb pixels[] = {
        qPremultiply(qRgba(0, 0, 0, 0)),      qPremultiply(qRgba(255, 255, 0, 255)), qPremultiply(qRgba(255, 255, 0, 128)),
        qPremultiply(qRgba(10, 200, 90, 1)),  qPremultiply(qRgba(0, 0, 128, 254)),   qPremultiply(qRgba(255, 255, 255, 77)),
        qPremultiply(qRgba(200, 30, 60, 200)),
    };
    QImage mixed(97, 5, QImage::Format_ARGB32_Premultiplied); // an odd width: rows not a multiple of 8 bytes
    // The index moves by 1 along a row and by 3 down a column. Neither is a multiple of the 7
    // colours, so adjacent pixels always differ.
    for (int y = 0; y < mixed.height(); ++y)
        for (int x = 0; x < mixed.width(); ++x)
            mixed.setPixel(x, y, pixels[(x + 3 * y) % std::size(pixels)]);
    QImage page(700, 60, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::transparent);
    // A band over columns 30 to 649. The three columns at each end take entries 2 to 6 by row, as
    // edges do; between them the upper ten rows are opaque yellow (entry 1) and the lower ten
    // translucent (entry 6).
    for (int y = 20; y < 40; ++y)
        for (int x = 30; x < 650; ++x)
            page.setPixel(x, y, pixels[x < 33 || x > 646 ? 2 + y % 5 : y < 30 ? 1 : 6]);
    // Only the alpha byte is raised to 255. The result is still valid premultiplied colour, since
    // no channel can exceed 255.
    QImage opaque = page.copy();
    for (int y = 0; y < opaque.height(); ++y)
        for (int x = 0; x < opaque.width(); ++x)
            opaque.setPixel(x, y, opaque.pixel(x, y) | 0xFF000000u);

    for (const QImage* image : {&mixed, &page, &opaque}) {
        const QByteArray png = EncodePng(*image);
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        // PNG stores colour that is not premultiplied, so the decoded picture is converted back
        // before the pixels are compared.
        const QImage back = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(back.size(), image->size());
        int worst = 0;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) {
                const QRgb a = image->pixel(x, y), b = back.pixel(x, y);
                // Alpha has to survive exactly; only the colour channels may be off, by 1 at most.
                ASSERT_EQ(qAlpha(a), qAlpha(b)) << x << "," << y;
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 1) << image->width() << "x" << image->height();
    }
    // Uncompressed, this page takes 700 x 60 x 4 = 168000 bytes, so the limit asks for less than a
    // fortieth of that.
    EXPECT_LT(EncodePng(page).size(), 4000) << "a page of runs stays small";
    EXPECT_TRUE(EncodePng(QImage()).isEmpty());
}

// The second argument is the port from the command line: -1 leaves the choice to the profile, 0
// turns the overlay off whatever the profile says, and a positive number is used as the port.
TEST_F(DocumentOverlayTest, SettingsMakeAndKeepATokenOnlyWhenOn)
{
    std::string error;
    EXPECT_EQ(ReadOverlaySettings(profile, -1, error).port, 0);
    EXPECT_EQ(profile.GetProfileString("Overlay", "Token", ""), ""); // off: nothing is written

    const OverlaySettings on = ReadOverlaySettings(profile, 8123, error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(on.port, 8123);
    EXPECT_EQ(on.address, "127.0.0.1");
    EXPECT_EQ(on.token.size(), 64u);
    EXPECT_EQ(profile.GetProfileString("Overlay", "Token", ""), on.token);
    EXPECT_EQ(ReadOverlaySettings(profile, 8123, error).token, on.token); // kept

    profile.WriteProfileInt("Overlay", "Port", 9000);
    // The list is split at commas, trimmed and put in lower case.
    profile.WriteProfileString("Overlay", "Hosts", "Studio-PC, cg.local");
    const OverlaySettings fromFile = ReadOverlaySettings(profile, -1, error);
    EXPECT_EQ(fromFile.port, 9000);
    EXPECT_EQ(fromFile.hosts, (std::vector<std::string>{"studio-pc", "cg.local"}));
    EXPECT_EQ(ReadOverlaySettings(profile, 0, error).port, 0); // the command line switches it off

    // One value lies above the highest port, 65535, and one below zero. Both leave the overlay off
    // and give a reason.
    for (const char* bad : {"70000", "-5"}) {
        profile.WriteProfileString("Overlay", "Port", bad);
        // Cleared for each value, since a message left from the one before would satisfy the check
        // below.
        error.clear();
        EXPECT_EQ(ReadOverlaySettings(profile, -1, error).port, 0);
        EXPECT_FALSE(error.empty()) << bad;
    }
    // The port is made valid again, so that the address alone can be the reason for the refusal.
    profile.WriteProfileInt("Overlay", "Port", 9000);
    profile.WriteProfileString("Overlay", "Address", "localhost.evil");
    error.clear();
    EXPECT_EQ(ReadOverlaySettings(profile, -1, error).port, 0);
    EXPECT_NE(error.find("not an IP address"), std::string::npos);
}

// The tap stands between the document and the client. The client was already added as a view in
// SetUp, so exactly one recorded move also shows that calls do not arrive twice, once directly and
// once through the tap.
TEST_F(DocumentOverlayTest, TapPassesEverythingOnAndTellsAfterEachRender)
{
    int told = 0;
    CDocumentClientTap tap(client, [&] { ++told; });
    doc->AddView(&tap);
    ASSERT_TRUE(doc->OnNewDocument());
    doc->QueueLine("X");
    Tick();
    // The count covers OnNewDocument and the tick together, so starting the document must not have
    // told anything.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(client.renders.back(), std::vector<std::string>{"X"});
    doc->QueueLine(".wz(1,2,30,40)");
    Tick();
    EXPECT_EQ(client.moves.size(), 1u); // reached the view through the tap
}

// The timing log gives each published page its own cause's times: a page drawn for a resize of
// the window is not logged with the refresh before it.
TEST_F(DocumentOverlayTest, TimingLogOfAPageAfterAResizeHasTheResizesTimes)
{
    // Static because the message handler is a plain function pointer and its lambda can capture
    // nothing. It outlives the test, hence the clear.
    static std::vector<std::string> logged;
    logged.clear();
    // Puts the handler back in its destructor, so a failing ASSERT that leaves the test early
    // restores it too. Being declared before the overlay, it is still in place while the overlay
    // is destroyed.
    struct LogCapture {
        LogCapture()
        {
            QLoggingCategory::setFilterRules(QStringLiteral("velmora.overlay.timing.debug=true"));
            previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
                if (context.category && std::string(context.category) == "velmora.overlay.timing")
                    logged.push_back(text.toStdString());
            });
        }
        ~LogCapture()
        {
            qInstallMessageHandler(previous);
            QLoggingCategory::setFilterRules(QStringLiteral("velmora.overlay.timing.debug=false"));
        }
        QtMessageHandler previous = nullptr;
    } capture;
    // Milliseconds of the steady clock, to be compared directly with the times in the log; the
    // document's virtual clock plays no part here.
    const auto now = [] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    // The logged milliseconds of a step of the page on line i.
    const auto step = [](std::size_t i, const std::string& name) {
        const std::string& line = logged.at(i);
        const std::size_t at = line.find(" " + name + " ");
        return at == std::string::npos ? -1.0 : std::strtod(line.c_str() + at + name.size() + 2, nullptr);
    };

    QSize size(320, 120);
    QObject window;
    OverlaySettings settings;
    settings.token = "t";
    COverlay overlay(*doc, client, &window, [&] { return size; }, settings);
    doc->AddView(overlay.Client());
    ASSERT_TRUE(doc->OnNewDocument());
    std::string error;
    ASSERT_TRUE(overlay.Listen(error)) << error;
    ASSERT_EQ(logged.size(), 1u); // the first page

    for (const char* line : {".bc(000000)", ".tc(FFFFFF)", ".fs(0,60)", "Hello"})
        doc->QueueLine(line);
    // Taken just before the tick, so the logged refresh cannot be earlier. The 0.1 leaves room for
    // rounding in the logged number.
    const double beforeTick = now();
    Tick();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_GE(step(1, "refresh"), beforeTick - 0.1);

    // Changed before the event is sent, because the overlay asks for the size through the lambda,
    // which reads this variable.
    size = QSize(200, 100);
    const double beforeResize = now();
    QResizeEvent resize(size, QSize(320, 120));
    // Sent straight to the object, so a plain QObject can stand in for the window.
    QCoreApplication::sendEvent(&window, &resize);
    // The page for a resize may be logged some time after the event, so this waits in real time,
    // whereas the tick's page was expected at once.
    ASSERT_TRUE(overlaytest::SpinUntil([&] { return logged.size() == 3; }, std::chrono::seconds(10)));
    // beforeResize is later than the tick, so times carried over from the tick's page would fall
    // before it and fail here.
    EXPECT_GE(step(2, "refresh"), beforeResize - 0.1) << logged[2];
    EXPECT_GE(step(2, "view"), beforeResize - 0.1) << logged[2];
    EXPECT_LE(step(2, "view"), step(2, "drawn")) << logged[2];
}

} // namespace
