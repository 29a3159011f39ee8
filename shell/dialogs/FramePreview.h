// What the window settings dialog needs of the main frame: the three chrome options applied to
// the window at once, so a box click shows its effect before the dialog is confirmed. They touch
// only the frame's applied states, never its configured options.
#pragma once

#include "WinTypes.h"

class IFramePreview {
public:
    // TRUE hides, FALSE shows.
    virtual void ApplyHideTitleBar(BOOL bHide) = 0;
    virtual void ApplyHideMenuBar(BOOL bHide) = 0;
    virtual void ApplyHideFrame(BOOL bHide) = 0;

protected:
    ~IFramePreview() = default;
};
