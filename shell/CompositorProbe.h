// Asks the X server whether a compositing manager runs for the screen the program's windows are
// made on: one owns the selection _NET_WM_CM_S<screen number> while it runs. Without X (the
// offscreen platform of the tests) a picture keeps whatever alpha it is given, so it counts as
// composited. Cheap enough to ask again on a timer: one round trip once the atom is known.
#pragma once

#include <cstdint>

class CCompositorProbe {
public:
    bool IsComposited();

private:
    std::uint32_t m_atom = 0; // 0 = not interned yet
};
