// The time from a line's arrival to the frame that shows it in a browser source: the real program
// on a private X display, a real headless Chromium on /overlay, lines sent with velmora-send, new
// text every time. Two clocks start: just before velmora-send does, and when the program queued
// the line (its timing log, on the monotonic clock); both stop at the animation frame after the
// browser loaded the new picture. Between them, each step of the way: the wait for the engine's
// tick, the window's render, the overlay's render, its picture, the PNG, the socket, the browser.
#include "OverlayBrowser.h"
#include "CodePage.h"
#include "NewText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace overlaybrowser;

namespace {

constexpr int kLines = 100;
// The budget from velmora-send's start to the browser's frame: one engine tick and one frame at
// 60 Hz, since a line waits at most a tick for the engine.
constexpr double kBudgetMs = 100 + 1000.0 / 60;

// The steps the program logs for a page, in the order they happen.
const char* const kSteps[] = {"queued", "refresh", "view", "drawn", "picture", "encoded", "sent"};

double ClockMs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
}

// page number -> step -> monotonic milliseconds, from lines such as
// "velmora.overlay.timing: page 3 queued 1234.5 refresh 1240.0 ..."
std::map<int, std::map<std::string, double>> ReadTimingLog(const std::string& log)
{
    std::map<int, std::map<std::string, double>> pages;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find("velmora.overlay.timing: page ");
        if (at == std::string::npos)
            continue;
        std::istringstream fields(line.substr(at + 29));
        int page = 0;
        fields >> page;
        std::string name;
        double ms = 0;
        while (fields >> name >> ms)
            pages[page][name] = ms;
    }
    return pages;
}

std::string Figures(std::vector<double> ms)
{
    if (ms.empty())
        return "no samples";
    std::sort(ms.begin(), ms.end());
    char text[128];
    std::snprintf(text, sizeof text, "median %6.1f  p95 %6.1f  max %6.1f ms", ms[ms.size() / 2],
                  ms[ms.size() * 95 / 100], ms.back());
    return text;
}

class OverlayLatency : public BrowserOverlayFixture {};

TEST_F(OverlayLatency, LineToBrowserFrame)
{
    setenv("QT_LOGGING_RULES", "velmora.overlay.timing.debug=true", 1);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(StartBrowser());
    ASSERT_TRUE(WaitUntil([&] { return ShownPage() > 0; }));
    // A full-HD page, as a browser source for 1080p video gets, when asked: the default is the
    // program's first window.
    if (const char* size = std::getenv("VELMORA_LATENCY_PAGE")) {
        int w = 0, h = 0;
        ASSERT_EQ(std::sscanf(size, "%dx%d", &w, &h), 2) << "VELMORA_LATENCY_PAGE is WIDTHxHEIGHT";
        ASSERT_TRUE(SendAndWatch({".wz(0,0," + std::to_string(w) + "," + std::to_string(h) + ")", "size"}));
    }
    // The program's monotonic milliseconds to the browser's wall clock.
    const double wallOffset = ClockMs(CLOCK_REALTIME) - ClockMs(CLOCK_MONOTONIC);
    CNewText text(5);
    std::vector<Delivery> deliveries;
    // Lines arrive at any moment of the engine's tick, as they do on air: each waits a random
    // part of a tick first, or every send would follow the last frame by the same few ms.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> phase(0, 99);
    for (int i = 0; i < kLines; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(phase(random)));
        // A page of its own for each line; velmora-send takes UTF-8.
        const int page = ShownPage();
        const auto d = SendAndWatch({".cl", cp932::ToUtf8(text.Line(6, 8))});
        ASSERT_TRUE(d) << "line " << i << " never reached the browser";
        EXPECT_EQ(d->page, page + 1) << "one page per line";
        deliveries.push_back(*d);
    }
    const auto timing = ReadTimingLog(ReadFile(dir + "/log.txt"));

    std::vector<double> fromSend, sendAlone, fromArrival, fromTick;
    std::map<std::string, std::vector<double>> steps;
    const std::vector<std::string> order(std::begin(kSteps), std::end(kSteps));
    for (const Delivery& d : deliveries) {
        fromSend.push_back(double(d.shownMs()));
        sendAlone.push_back(double(d.sendMs()));
        const auto it = timing.find(d.page);
        ASSERT_NE(it, timing.end()) << "no timing logged for page " << d.page;
        const std::map<std::string, double>& t = it->second;
        for (const std::string& step : order)
            ASSERT_TRUE(t.count(step)) << "page " << d.page << " has no " << step;
        const double arrived = t.at("queued") + wallOffset;
        fromArrival.push_back(double(d.shownAt) - arrived);
        fromTick.push_back(double(d.shownAt) - (t.at("refresh") + wallOffset));
        for (std::size_t i = 1; i < order.size(); ++i)
            steps[order[i - 1] + " > " + order[i]].push_back(t.at(order[i]) - t.at(order[i - 1]));
        steps["sent > received"].push_back(double(d.receivedAt) - (t.at("sent") + wallOffset));
        steps["received > loaded"].push_back(double(d.loadedAt - d.receivedAt));
        steps["loaded > shown"].push_back(double(d.shownAt - d.loadedAt));
    }

    const QImage page = QImage::fromData(Request(port, "GET", "/frame.png").body, "PNG");
    std::printf("%d lines of new text, page %dx%d\n", kLines, page.width(), page.height());
    std::printf("  %-34s %s\n", "arrival to browser frame:", Figures(fromArrival).c_str());
    std::printf("  %-34s %s\n", "the tick that ran it to the frame:", Figures(fromTick).c_str());
    std::printf("  %-34s %s\n", "velmora-send start to browser frame:", Figures(fromSend).c_str());
    std::printf("  %-34s %s\n", "velmora-send alone:", Figures(sendAlone).c_str());
    std::sort(fromSend.begin(), fromSend.end());
    const double p95 = fromSend[fromSend.size() * 95 / 100];
    std::printf("  from send p95 %.1f ms (goal <= %.1f: a tick and a frame) %s\n", p95, kBudgetMs,
                p95 <= kBudgetMs ? "met" : "NOT MET");
    std::printf("  steps (browser times are whole milliseconds):\n");
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::string name = order[i - 1] + " > " + order[i];
        std::printf("    %-30s %s\n", name.c_str(), Figures(steps[name]).c_str());
    }
    for (const char* name : {"sent > received", "received > loaded", "loaded > shown"})
        std::printf("    %-30s %s\n", name, Figures(steps[name]).c_str());
}

} // namespace
