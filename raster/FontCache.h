// Realises fonts from LOGFONTs and keeps the last few alive after they are deleted (a render
// creates and deletes the same fonts every time), and holds the one store of rendered masks
// (glyphs and their outlines) that all of them share under a single byte budget.
#pragma once

#include "FontMatcher.h"
#include "FreeTypeFont.h"
#include "MaskCache.h"

#include <list>
#include <memory>
#include <string>
#include <utility>

class CFontCache {
public:
    CFontCache();

    // Null when no font file can be found or opened.
    std::shared_ptr<CFreeTypeFont> Get(const LOGFONT& lf);
    CMaskCache& Masks() { return *m_pMasks; }

private:
    static constexpr std::size_t kKeep = 8;

    std::shared_ptr<FT_LibraryRec_> m_library;
    CFontMatcher m_matcher;
    std::shared_ptr<CMaskCache> m_pMasks = std::make_shared<CMaskCache>();
    unsigned m_nNextSerial = 1;
    std::list<std::pair<std::string, std::shared_ptr<CFreeTypeFont>>> m_recent; // most recent first
};
