// Realises fonts from LOGFONTs and keeps the last few, with their glyph and piece caches,
// alive after they are deleted: a render creates and deletes the same fonts every time.
#pragma once

#include "FontMatcher.h"
#include "FreeTypeFont.h"

#include <list>
#include <memory>
#include <string>
#include <utility>

class CFontCache {
public:
    CFontCache();

    // Null when no font file can be found or opened.
    std::shared_ptr<CFreeTypeFont> Get(const LOGFONT& lf);

private:
    static constexpr std::size_t kKeep = 8;

    std::shared_ptr<FT_LibraryRec_> m_library;
    CFontMatcher m_matcher;
    std::list<std::pair<std::string, std::shared_ptr<CFreeTypeFont>>> m_recent; // most recent first
};
