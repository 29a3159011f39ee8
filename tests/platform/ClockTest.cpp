/*
 * Checks tick arithmetic in unsigned 32-bit values: starting at 0xFFFFFF00, an advance of 0x200
 * wraps to 0x100, yet the elapsed time still comes out as 0x200.
 */
#include "Clock.h"

#include <gtest/gtest.h>

TEST(Clock, VirtualClockWrapsAndElapsedStaysRight)
{
    CVirtualClock clock(0xFFFFFF00u);
    const DWORD start = clock.GetTickCount();
    clock.Advance(0x200);
    EXPECT_EQ(clock.GetTickCount(), 0x100u);
    EXPECT_EQ(ElapsedTicks(clock.GetTickCount(), start), 0x200u);
}

TEST(Clock, SystemClockDoesNotGoBackwards)
{
    const DWORD a = CSystemClock::Instance().GetTickCount();
    const DWORD b = CSystemClock::Instance().GetTickCount();
    // A step back of even one tick would wrap to a huge unsigned difference and break this bound.
    EXPECT_LT(ElapsedTicks(b, a), 1000u);
}
