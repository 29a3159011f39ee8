/*
 * Turns a LOGFONT into a font by way of a text key: a key still in the recent list gives back the
 * same shared object, while any other has its face matched to a file, opened and put at the front.
 * Callers share ownership, so a font pushed off the list lives on while someone holds it.
 */
#include "FontCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

namespace {

// Everything a LOGFONT says that changes the realised font.
std::string KeyOf(const LOGFONT& lf)
{
    std::string key;
    // The comma ends each number, so 1 then 23 and 12 then 3 give different keys.
    for (LONG v : {lf.lfHeight, lf.lfWidth, lf.lfEscapement, lf.lfWeight})
        key += std::to_string(v) + ',';
    key += static_cast<char>('0' + (lf.lfItalic ? 1 : 0));
    key += static_cast<char>('0' + (lf.lfUnderline ? 1 : 0));
    key += static_cast<char>('0' + (lf.lfStrikeOut ? 1 : 0));
    key += std::to_string(lf.lfCharSet) + ',' + std::to_string(lf.lfPitchAndFamily) + ',';
    key.append(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    return key;
}

} // namespace

CFontCache::CFontCache()
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0)
        m_library.reset(library, [](FT_LibraryRec_* lib) { FT_Done_FreeType(lib); });
}

std::shared_ptr<CFreeTypeFont> CFontCache::Get(const LOGFONT& lf)
{
    if (!m_library)
        return nullptr;
    const std::string key = KeyOf(lf);
    for (auto it = m_recent.begin(); it != m_recent.end(); ++it) {
        if (it->first == key) {
            m_recent.splice(m_recent.begin(), m_recent, it);
            return m_recent.front().second;
        }
    }
    // The key keeps the "@", so a vertical face and its upright twin are separate entries.
    const char* face = lf.lfFaceName[0] == '@' ? lf.lfFaceName + 1 : lf.lfFaceName;
    const std::size_t faceLength = strnlen(face, LF_FACESIZE - (face - lf.lfFaceName));
    const CFontMatch match = m_matcher.Match(std::string_view(face, faceLength), lf.lfWeight, lf.lfItalic != 0);
    auto font = std::make_shared<CFreeTypeFont>(m_library, match, lf, m_pMasks, m_nNextSerial++);
    // A font that failed to open is not kept, so the next request tries again.
    if (!font->Ok())
        return nullptr;
    m_recent.emplace_front(key, font);
    if (m_recent.size() > kKeep)
        m_recent.pop_back();
    return font;
}
