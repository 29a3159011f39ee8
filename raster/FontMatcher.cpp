/*
 * Turns a face name, weight and slant into a font file and the styles that must be imitated. The
 * name goes from code page 932 to UTF-8, is folded only to look it up in the substitute table, and
 * the resulting family goes to fontconfig. Each answer, even an empty one, is stored for the life
 * of the matcher, so fonts installed later do not change it.
 */
#include "FontMatcher.h"

#include "CodePage.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace {

// Windows faces scripts name, with the installed family that stands in for each. Keys are in the
// folded form of Fold().
struct Substitute {
    const char* face;
    const char* family;
};
const Substitute kSubstitutes[] = {
    {u8"ms ゴシック", "IPAGothic"},
    {"ms gothic", "IPAGothic"},
    {u8"ms pゴシック", "IPAPGothic"},
    {"ms pgothic", "IPAPGothic"},
    {"ms ui gothic", "IPAPGothic"},
    {u8"ms 明朝", "IPAMincho"},
    {"ms mincho", "IPAMincho"},
    {u8"ms p明朝", "IPAPMincho"},
    {"ms pmincho", "IPAPMincho"},
    {u8"メイリオ", "IPAPGothic"},
    {"meiryo", "IPAPGothic"},
    {"meiryo ui", "IPAPGothic"},
    {u8"游ゴシック", "IPAPGothic"},
    {"yu gothic", "IPAPGothic"},
    {u8"游明朝", "IPAPMincho"},
    {"yu mincho", "IPAPMincho"},
};

// Full-width Latin letters, digits and the ideographic space become ASCII, ASCII letters lower
// case: "ＭＳ　Ｐゴシック" and "MS Pゴシック" are the same face.
std::string Fold(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == 0xEF && i + 2 < utf8.size()) {
            // U+FF01 … U+FF5E are EF BC 81 … EF BD 9E.
            const auto c1 = static_cast<unsigned char>(utf8[i + 1]);
            const auto c2 = static_cast<unsigned char>(utf8[i + 2]);
            // For "Ｐ", EF BC B0, the payload bits join to 0xFF30; that is 0x2F past 0xFF01, so a
            // is 0x21 + 0x2F = 0x50, "P", and then "p".
            const unsigned code = ((c & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
            if (code >= 0xFF01 && code <= 0xFF5E) {
                char a = static_cast<char>(code - 0xFF01 + 0x21);
                if (a >= 'A' && a <= 'Z')
                    a = static_cast<char>(a - 'A' + 'a');
                out += a;
                i += 3;
                continue;
            }
        }
        if (utf8.substr(i, 3) == "\xE3\x80\x80") { // U+3000
            out += ' ';
            i += 3;
            continue;
        }
        // Bytes of other multi-byte characters are 0x80 or above, so kana pass through unchanged,
        // one byte at a time.
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
        ++i;
    }
    return out;
}

int FcWeightFor(LONG weight)
{
    // Zero, the "don't care" weight, and negative values count as normal.
    if (weight <= 0)
        weight = FW_NORMAL;
    return FcWeightFromOpenType(static_cast<int>(weight > 1000 ? 1000 : weight));
}

} // namespace

std::string CFontMatcher::FamilyFor(std::string_view faceUtf8)
{
    const std::string folded = Fold(faceUtf8);
    for (const Substitute& s : kSubstitutes)
        if (folded == s.face)
            return s.family;
    return std::string(faceUtf8);
}

CFontMatch CFontMatcher::Match(std::string_view face, LONG weight, bool italic)
{
    std::string key(face);
    // The NUL keeps the name and weight apart: without it "A1" at 400 and "A" at 1400 would share
    // a key.
    key += '\0';
    key += std::to_string(weight);
    key += italic ? 'i' : 'r';
    if (auto it = m_cache.find(key); it != m_cache.end())
        return it->second;

    CFontMatch match;
    const std::string family = FamilyFor(cp932::ToUtf8(face));
    std::unique_ptr<FcPattern, void (*)(FcPattern*)> pattern(FcPatternCreate(), FcPatternDestroy);
    // With no family in the pattern, language, weight and slant alone steer the choice.
    if (!family.empty())
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Captions are Japanese: a face we do not know should still fall back to one that has kana.
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFor(weight));
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // FcFontMatch expects both substitutions first: the user's configuration rules, then defaults
    // for whatever is still unset.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, void (*)(FcPattern*)> found(FcFontMatch(nullptr, pattern.get(), &result),
                                                          FcPatternDestroy);
    if (found) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(found.get(), FC_FILE, 0, &file) == FcResultMatch && file) {
            // The string belongs to the found pattern, so it is copied before that is destroyed.
            match.file = reinterpret_cast<const char*>(file);
            int index = 0;
            if (FcPatternGetInteger(found.get(), FC_INDEX, 0, &index) == FcResultMatch)
                match.index = index;
            // These starting values stand when the font does not state the property.
            int foundWeight = FC_WEIGHT_REGULAR;
            FcPatternGetInteger(found.get(), FC_WEIGHT, 0, &foundWeight);
            int foundSlant = FC_SLANT_ROMAN;
            FcPatternGetInteger(found.get(), FC_SLANT, 0, &foundSlant);
            FcBool embolden = FcFalse;
            FcPatternGetBool(found.get(), FC_EMBOLDEN, 0, &embolden);
            // Asked for 700, a regular face gets synthetic bold and a real bold one does not,
            // unless fontconfig's rules ask for emboldening; asked for 500, none does.
            match.syntheticBold = weight >= 600 && (foundWeight < FC_WEIGHT_DEMIBOLD || embolden);
            // An oblique face already leans, so only a roman one is slanted.
            match.syntheticItalic = italic && foundSlant == FC_SLANT_ROMAN;
        }
    }
    m_cache.emplace(std::move(key), match);
    return match;
}
