// Where the program's settings live. The file beside the program, named after it with the
// extension "ini", is read whenever it exists. Settings are written there when that can be done
// soundly: to a link's target, never replacing a file without write permission, and only where a
// temporary can be made for the atomic replace. Otherwise they are written to the fallback
// <config>/velmora/<name>.ini (config: $XDG_CONFIG_HOME, else ~/.config), which is then read ahead
// of the file beside the program, so what the program wrote wins and what an administrator put
// beside it fills in the rest.
#pragma once

#include "Profile.h"

#include <string>

struct CSettingsLocation {
    std::string strBesidePath;  // beside the program; read whenever it exists
    std::string strWritePath;   // where settings are written and read first
    bool bFallback = false;     // strWritePath is the fallback, not the file beside the program
    bool bFallbackIsNew = false; // ... and it did not exist before this start

    CProfile MakeProfile() const
    {
        return bFallback ? CProfile(strWritePath, strBesidePath) : CProfile(strWritePath);
    }
    // The one line that tells the operator where the settings went (UTF-8), or empty.
    std::string Notice() const;
};

// The settings folder of the user: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config,
// else the home folder of the user's account; empty when there is none.
std::string UserConfigHome();

// Chooses the location for the program file programPath and removes the temporaries that killed
// writes left in both places. configHome is UserConfigHome() unless a test says otherwise; the
// fallback folder is made (0700) only when it is chosen.
CSettingsLocation ChooseSettingsLocation(const std::string& programPath, const std::string& configHome);
