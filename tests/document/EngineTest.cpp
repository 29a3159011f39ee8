/*
 * Drives the script engine by queueing lines, moving the virtual clock and running ticks, then
 * checks the page, the remaining queue and what the fake client recorded. A tick runs lines until
 * the queue is empty or a wait or a further load stops it, and the page is normally rendered at a
 * wait or when the queue runs out. Since time moves only when a test moves it, limits can be
 * checked to the millisecond. Loading a script replaces the queue and the page but leaves
 * attributes and colour definitions alone.
 */
#include "DocFixture.h"

#include "ModulePath.h"

TEST_F(DocFixture, WaitShowsThePageAndHoldsTheQueue)
{
    Queue({".cl", "A", "B", ".ws(2000)", ".cl", "C"});
    Tick();
    EXPECT_EQ(Page(), (Texts{"A", "B"}));
    ASSERT_EQ(m_client.renders.size(), 1u);
    EXPECT_EQ(m_client.renders[0], (Texts{"A", "B"}));
    // A wait that holds stays at the head of the queue, so ".ws(2000)", ".cl" and "C" are the
    // three left.
    EXPECT_EQ(m_doc->GetQueueLength(), 3u);

    // The wait began at 1100 on the clock. This tick reaches 3000, the next 3099, both short of
    // 2000 ms, and the last one reaches 3100 and ends it.
    Tick(1900);
    EXPECT_EQ(m_client.renders.size(), 1u) << "a holding wait does not refresh again";
    Tick(99);
    EXPECT_EQ(Page(), (Texts{"A", "B"}));
    Tick(1);
    EXPECT_EQ(Page(), (Texts{"C"}));
    EXPECT_EQ(m_doc->GetQueueLength(), 0u);
    ASSERT_EQ(m_client.renders.size(), 2u);
    EXPECT_EQ(m_client.renders[1], (Texts{"C"}));
}

TEST_F(DocFixture, TimedWaitsKeepATimetableFromTheReference)
{
    // Both waits count from the ".rf" at 1000: X is due at 2000 and Y at 4000. Counted from the
    // end of the first wait, Y would come only at 5000.
    Queue({".rf", ".wt(1000)", "X", ".wt(3000)", "Y"});
    Tick(0);
    EXPECT_TRUE(Page().empty());
    Tick(600); // the lines themselves took time: the timetable does not drift
    EXPECT_TRUE(Page().empty());
    Tick(400);
    EXPECT_EQ(Page(), (Texts{"X"}));
    Tick(1900);
    EXPECT_EQ(Page(), (Texts{"X"}));
    Tick(100);
    EXPECT_EQ(Page(), (Texts{"X", "Y"}));
}

TEST_F(DocFixture, WaitArgumentsTable)
{
    struct Row {
        const char* wait;
        std::size_t rendersAfterFirstTick;
        bool holds;
    } rows[] = {
        {".ws(abc)", 2, false}, // reads as 0: refresh and go on, then the end refresh
        {".ws()", 1, false},    // bad argument: consumed without refresh
        {".ws(0)", 2, false},
        {".ws(-1)", 1, true},   // a very large unsigned wait
        {".wt", 1, false},
    };
    for (const Row& row : rows) {
        // Stopping ends the endless ".ws(-1)" wait of an earlier row. It can refresh by itself, so
        // the render records are cleared after it, not before.
        m_doc->OnStopScript();
        m_client.renders.clear();
        Queue({row.wait, "after"});
        Tick();
        EXPECT_EQ(m_client.renders.size(), row.rendersAfterFirstTick) << row.wait;
        // "after" is consumed in the same tick unless the wait holds, so anything left in the
        // queue means that it does.
        EXPECT_EQ(m_doc->GetQueueLength() != 0, row.holds) << row.wait;
    }
}

TEST_F(DocFixture, WaitsWrapAtTheEndOfTheTickCounter)
{
    // Elapsed time has to be an unsigned difference. After 500 ms the counter reads 244, and 244 -
    // 0xFFFFFF00 still gives 500. A computed end time would wrap to 744, which the starting value
    // already exceeds, and the wait would end at once.
    m_clock.Set(0xFFFFFF00u); // 256 ms before the wrap
    Queue({".ws(1000)", "done"});
    Tick(0);
    Tick(500); // past the wrap, 500 elapsed
    EXPECT_TRUE(Page().empty());
    Tick(499);
    EXPECT_TRUE(Page().empty());
    Tick(1);
    EXPECT_EQ(Page(), (Texts{"done"}));
}

TEST_F(DocFixture, InputWaitsTable)
{
    // One row is one wait with the input that arrives during it: ".wk" ends on a key, ".wm" on a
    // click, ".wb" on either. The last row shows that a further tick alone ends nothing.
    struct Row {
        const char* wait;
        bool key;
        bool click;
        bool ends;
    } rows[] = {
        {".wk", true, false, true},   {".wk", false, true, false}, {".wm", false, true, true},
        {".wm", true, false, false},  {".wb", true, false, true},  {".wb", false, true, true},
        {".wb", false, false, false},
    };
    for (const Row& row : rows) {
        m_doc->OnStopScript();
        // Stopping keeps the page, so the "go" of an earlier row has to be removed here.
        m_doc->m_displayList.RemoveAllLines();
        m_doc->m_bKeyPending = FALSE; // input before the wait does not count
        m_doc->m_bClickPending = FALSE;
        Queue({row.wait, "go"});
        Tick();
        // Both flags were FALSE before the wait and it still holds, so starting a wait must arm
        // them again.
        ASSERT_TRUE(m_doc->m_bWaiting) << row.wait;
        // A flag going back to FALSE during the wait is how the engine learns that the input came.
        if (row.key)
            m_doc->m_bKeyPending = FALSE;
        if (row.click)
            m_doc->m_bClickPending = FALSE;
        Tick();
        EXPECT_EQ(Page() == Texts{"go"}, row.ends) << row.wait << " key " << row.key << " click " << row.click;
    }
}

TEST_F(DocFixture, QuitDropsTheQueueAndRefreshes)
{
    Queue({"A", ".qt"});
    for (int i = 0; i < 10; ++i)
        m_doc->QueueLine("never");
    Tick();
    EXPECT_EQ(Page(), (Texts{"A"}));
    EXPECT_EQ(m_doc->GetQueueLength(), 0u);
    // The single render comes from the quit itself, which shows "A" although lines were still
    // queued behind it.
    EXPECT_EQ(m_client.renders.size(), 1u);
}

TEST_F(DocFixture, DeferredRefreshShowsNothingNewUntilStop)
{
    Queue({".du(1)", "A", "B"});
    Tick();
    EXPECT_EQ(Page(), (Texts{"A", "B"}));
    EXPECT_TRUE(m_client.renders.empty());
    // "C" sits behind a one-minute wait and is dropped by the stop below, so it does not reach the
    // page.
    Queue({".ws(60000)", "C"});
    Tick();
    EXPECT_EQ(m_client.renders.size(), 1u) << "a wait still refreshes";
    m_doc->OnStopScript();
    EXPECT_EQ(m_doc->GetQueueLength(), 0u);
    // Stopping refreshes even while refreshes are deferred, so the page that was built unseen is
    // shown at last.
    EXPECT_EQ(m_client.renders.size(), 2u);
    EXPECT_EQ(Page(), (Texts{"A", "B"}));
    Queue({".du(0)", "D"});
    Tick();
    EXPECT_EQ(Page(), (Texts{"A", "B", "D"}));
    EXPECT_EQ(m_client.renders.size(), 3u);
}

TEST_F(DocFixture, TextLinesFreezeTheirAttributes)
{
    // Outline widths are held to 0 to 50, so 80 becomes 50 and -1 becomes 0. Hex colours are read
    // as red, green, blue. A doubled dot gives a text line that starts with one dot, and an empty
    // line is a text line too, which makes four.
    Queue({".tc(Red)", ".ol(80)", ".oc(00ff00)", ".op(1)", "one", ".tc(0000ff)", ".ol(-1)", "two", "..5 yen", ""});
    Tick();
    ASSERT_EQ(m_doc->m_displayList.GetSize(), 4);
    // Still red with a green outline after the later ".tc" and ".ol": a line keeps the attributes
    // it was added with.
    const CTelopLine& one = m_doc->m_displayList[0];
    EXPECT_EQ(one.m_crText, RGB(255, 0, 0));
    EXPECT_EQ(one.m_nOutline, 50);
    EXPECT_EQ(one.m_crOutline, RGB(0, 255, 0));
    EXPECT_TRUE(one.m_bOutlineFill);
    const CTelopLine& two = m_doc->m_displayList[1];
    EXPECT_EQ(two.m_crText, RGB(0, 0, 255));
    EXPECT_EQ(two.m_nOutline, 0);
    EXPECT_EQ(m_doc->m_displayList[2].m_strText, ".5 yen");
    EXPECT_EQ(m_doc->m_displayList[3].m_strText, "");
}

TEST_F(DocFixture, AttributeCommandsTable)
{
    // Line spacing stops at 100, and with ruby on it is at least 50, whichever of ".rb" and ".il"
    // comes first. Switches such as ".rc(5)" are stored as 1, while levels and types keep their
    // number.
    struct Row {
        std::vector<const char*> lines;
        int CTelopAttributes::*member;
        int expected;
    } rows[] = {
        {{".il(150)"}, &CTelopAttributes::m_nLineSpacing, 100},
        {{".rb(1)", ".il(0)"}, &CTelopAttributes::m_nLineSpacing, 50},
        {{".rb(0)", ".il(10)"}, &CTelopAttributes::m_nLineSpacing, 10},
        {{".il(20)", ".rb(2)"}, &CTelopAttributes::m_nLineSpacing, 50},
        {{".rb(3)"}, &CTelopAttributes::m_nShowRubyLevel, 3},
        {{".ht(7)"}, &CTelopAttributes::m_nHatchType, 7},
        {{".hs(12)"}, &CTelopAttributes::m_nHatchSpacing, 12},
        {{".fv(2)"}, &CTelopAttributes::m_bVertical, 1},
        {{".tp(1)"}, &CTelopAttributes::m_bTransparent, 1},
        {{".ic(1)"}, &CTelopAttributes::m_bColorMarkup, 1},
        {{".rc(5)"}, &CTelopAttributes::m_bRubyMarkup, 1},
    };
    for (const Row& row : rows) {
        TearDown();
        SetUp(); // a fresh document for every row
        for (const char* line : row.lines)
            m_doc->QueueLine(line);
        Tick();
        EXPECT_EQ(m_doc->m_attributes.*row.member, row.expected) << row.lines.back();
    }
    TearDown();
    SetUp();
    Queue({".du(1)"}); // engine state, beside the attribute set
    Tick();
    EXPECT_EQ(m_doc->m_bDeferRefresh, 1);
    TearDown();
    SetUp();
    // In ".fs" and ".ff" a first field of 0 means the horizontal font and the other values used
    // here the vertical one. A height of 0 is ignored, so 40 stays, and the space before "@x"
    // becomes part of the face name.
    Queue({".ic(1)", ".rc(1)", ".bc(Navy)", ".hc(ffff00)", ".fs(0,40)", ".fs(2,30)", ".fs(0,0)", ".ff(1, @x)"});
    Tick();
    EXPECT_EQ(m_doc->m_attributes.m_bColorMarkup, TRUE);
    EXPECT_EQ(m_doc->m_attributes.m_bRubyMarkup, TRUE);
    EXPECT_EQ(m_doc->m_attributes.m_crBack, RGB(0, 0, 128));
    EXPECT_EQ(m_doc->m_attributes.m_crHatch, RGB(255, 255, 0));
    EXPECT_EQ(m_doc->m_attributes.m_lfHorz.lfHeight, 40);
    EXPECT_EQ(m_doc->m_attributes.m_lfVert.lfHeight, 30);
    EXPECT_STREQ(m_doc->m_attributes.m_lfVert.lfFaceName, " @x");
    Queue({".ff(0,0123456789012345678901234567890123)", ".ff(0,)"});
    Tick();
    EXPECT_STREQ(m_doc->m_attributes.m_lfHorz.lfFaceName, "") << "a face of 32 bytes or more changes nothing";
}

TEST_F(DocFixture, MarkupSplitsLinesWhileSwitchedOn)
{
    // Markup is split when the line is run, with the switch as it stands then, so the second line
    // stays whole although it holds the same "$(cd)".
    Queue({".ic(1)", "ab$(cd)<Red>ef", ".ic(0)", "ab$(cd)"});
    Tick();
    ASSERT_EQ(m_doc->m_displayList.GetSize(), 2);
    EXPECT_EQ(m_doc->m_displayList[0].m_segments.GetSize(), 3);
    EXPECT_EQ(m_doc->m_displayList[1].m_segments.GetSize(), 0);
}

TEST_F(DocFixture, WindowPlacementPlacesTheClientArea)
{
    // The position is that of the client area, so the frame is taken off: 0 - 8 = -8, 0 - 40 =
    // -40, 320 + 16 = 336 and 240 + 48 = 288. One field alone moves nothing, which leaves three
    // moves for four commands.
    Queue({".wz(0,0,320,240)", ".wz(10,20)", ".wz(10,20,640)", ".wz(10)"});
    Tick();
    ASSERT_EQ(m_client.moves.size(), 3u);
    // frame: 8 left, 40 top, 16 wider, 48 higher than the client area
    EXPECT_EQ(m_client.moves[0].left, -8);
    EXPECT_EQ(m_client.moves[0].top, -40);
    EXPECT_EQ(m_client.moves[0].right - m_client.moves[0].left, 336);
    EXPECT_EQ(m_client.moves[0].bottom - m_client.moves[0].top, 288);
    EXPECT_EQ(m_client.moves[1].left, 2);
    // 640 is the width of the fake's window, which stays as it is after a move, not the 336 just
    // asked for.
    EXPECT_EQ(m_client.moves[1].right - m_client.moves[1].left, 640) << "size kept";
    EXPECT_EQ(m_client.moves[2].right - m_client.moves[2].left, 640) << "three fields keep the size";
    EXPECT_EQ(m_client.repaints, 3);
}

TEST_F(DocFixture, WindowPlacementAtTheEndsOfTheNumberRangeDoesNotWrap)
{
    // INT_MIN - 8 and INT_MAX + 16 lie outside the int range and have to stop at its ends.
    Queue({".wz(-2147483648,-2147483648,2147483647,2147483647)", ".wz(2147483647,2147483647,-2147483648)"});
    Tick();
    ASSERT_EQ(m_client.moves.size(), 2u);
    EXPECT_EQ(m_client.moves[0].left, INT_MIN) << "not wrapped to a large positive position";
    EXPECT_EQ(m_client.moves[0].top, INT_MIN);
    EXPECT_EQ(m_client.moveSizes[0].cx, INT_MAX);
    EXPECT_EQ(m_client.moveSizes[0].cy, INT_MAX);
    EXPECT_EQ(m_client.moves[1].left, INT_MAX - 8);
    // The recorded rectangle cannot show this width: its right edge is cut at INT_MAX, which
    // leaves only 8.
    EXPECT_EQ(m_client.moveSizes[1].cx, 640) << "three fields keep the size";
}

TEST_F(DocFixture, TopmostRaisesEachTimeAndChangesOnce)
{
    Queue({".tm(1)", ".tm(1)", ".tm(0)", ".tm(0)"});
    Tick();
    // ".tm(1)" raises the window even when it is already topmost, but the topmost state is set
    // only when it differs from the current one.
    EXPECT_EQ(m_client.raises, 2);
    EXPECT_EQ(m_client.topmostChanges, (std::vector<bool>{true, false}));
    m_client.hasWindow = false;
    Queue({".tm(1)"});
    Tick();
    EXPECT_EQ(m_client.raises, 2);
}

TEST_F(DocFixture, ExecuteOpensThePathThroughTheDesktop)
{
    // The path keeps its own parentheses: cut at the first ")", it would end in "a (1". Text after
    // the argument is ignored, backslashes become slashes, and ".ex" without an argument opens
    // nothing.
    Queue({".ex(C:\\a (1).txt) trailing words", ".ex", "next"});
    Tick();
    EXPECT_EQ(m_client.opened, (std::vector<std::string>{"C:/a (1).txt"}));
    EXPECT_EQ(Page(), (Texts{"next"}));
}

TEST_F(DocFixture, LoadReplacesTheQueueAndKeepsAttributes)
{
    const std::string next = WriteFile("next.txt", "N1\r\nN2\r\n");
    // A load that finds no file lets the script go on, whereas one that succeeds drops the rest of
    // the queue, here "never". The built string lives until the end of this statement, so the
    // pointer stays valid while Queue reads it.
    Queue({".tc(Red)", "old", ".ld(nowhere.txt)", "goes on", (".ld(" + next + ")").c_str(), "never"});
    Tick();
    EXPECT_EQ(Page(), (Texts{"N1", "N2"}));
    EXPECT_EQ(m_doc->m_displayList[0].m_crText, RGB(255, 0, 0));
    EXPECT_EQ(m_doc->m_strScriptPath, next);
}

TEST_F(DocFixture, LoadLooksBesideTheLastScriptThenBesideTheProgram)
{
    WriteFile("second.txt", "beside the script\n");
    const std::string first = WriteFile("first.txt", ".ld(second.txt)\n");
    ASSERT_TRUE(m_doc->OpenDocumentFile(first));
    Tick();
    EXPECT_EQ(Page(), (Texts{"beside the script"}));

    // The process number keeps test runs that go on side by side from sharing this file, which
    // lies outside the temporary directory.
    const std::string name = "velmora-ld-test-" + std::to_string(getpid()) + ".txt";
    const std::string besideProgram = DirectoryOf(GetModuleFileName()) + "/" + name;
    std::ofstream(besideProgram) << "beside the program\n";
    Queue({(".ld(" + name + ")").c_str()});
    Tick();
    std::remove(besideProgram.c_str());
    EXPECT_EQ(Page(), (Texts{"beside the program"}));
}

TEST_F(DocFixture, ScriptLoadingItselfRestartsOncePerTick)
{
    const std::string self = m_dir + "/self.txt";
    WriteFile("self.txt", "line\n.ld(" + self + ")\n");
    // Opened on the document directly, so this first load is not among the client's records.
    ASSERT_TRUE(m_doc->OpenDocumentFile(self));
    Tick(); // runs "line", loads itself, runs "line" again, then meets the second load
    EXPECT_EQ(Page(), (Texts{"line"}));
    EXPECT_EQ(m_client.loaded.size(), 1u);
    Tick();
    EXPECT_EQ(m_client.loaded.size(), 2u);
    // One load for a tick keeps a script that loads itself from running forever inside RunEngine.
    EXPECT_EQ(m_doc->GetQueueLength(), 1u) << "the engine stopped at the next load";
}

TEST_F(DocFixture, StopEmptiesTheQueueButKeepsThePage)
{
    Queue({"A", ".ws(60000)", "B"});
    Tick();
    m_doc->OnStopScript();
    EXPECT_FALSE(m_doc->m_bWaiting);
    EXPECT_EQ(m_doc->GetQueueLength(), 0u);
    EXPECT_EQ(Page(), (Texts{"A"}));
    Queue({"C"});
    Tick();
    EXPECT_EQ(Page(), (Texts{"A", "C"}));
}

TEST_F(DocFixture, ColourDefinitionsOutliveScripts)
{
    // ".dc" takes the colour first and then the new name, and names match in any case. Names are
    // looked up before hex values, so "000000", once defined as ffffff, gives white.
    Queue({".dc(Red,Scarlet)", ".bc(scarlet)", ".dc(ffffff,000000)", ".tc(000000)"});
    Tick();
    EXPECT_EQ(m_doc->m_attributes.m_crBack, RGB(255, 0, 0));
    EXPECT_EQ(m_doc->m_attributes.m_crText, RGB(255, 255, 255));
    m_doc->DeleteContents();
    Queue({".oc(Scarlet)"});
    Tick();
    EXPECT_EQ(m_doc->m_attributes.m_crOutline, RGB(255, 0, 0));
}
