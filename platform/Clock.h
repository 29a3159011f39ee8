// Millisecond tick source with GetTickCount semantics: 32 bits, wrapping.
// Elapsed times are (now - start) in unsigned 32-bit arithmetic, so they survive the wrap.
#pragma once

#include "WinTypes.h"

class IClock {
public:
    virtual ~IClock() = default;
    virtual DWORD GetTickCount() const = 0;
};

// The monotonic clock of the system, truncated to 32 bits.
class CSystemClock final : public IClock {
public:
    DWORD GetTickCount() const override;
    static CSystemClock& Instance();
};

// A clock that only moves when told: tests and the headless renderer drive time with it.
class CVirtualClock final : public IClock {
public:
    explicit CVirtualClock(DWORD start = 0) : m_dwNow(start) {}
    DWORD GetTickCount() const override { return m_dwNow; }
    void Set(DWORD now) { m_dwNow = now; }
    void Advance(DWORD ms) { m_dwNow += ms; }

private:
    DWORD m_dwNow = 0;
};

inline DWORD ElapsedTicks(DWORD now, DWORD start) { return now - start; }
