/*
 * Reads the steady clock in milliseconds and keeps the low 32 bits, which wrap after about 49.7
 * days.
 */
#include "Clock.h"

#include <chrono>

DWORD CSystemClock::GetTickCount() const
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<DWORD>(static_cast<unsigned long long>(ms));
}

CSystemClock& CSystemClock::Instance()
{
    static CSystemClock clock;
    return clock;
}
