/*
 * Tells UTF-8 from code page 932 by scanning the raw bytes, without converting them. ShapeOf walks
 * the text as strict UTF-8 and notes which kinds of sequence occurred; IsCodePage932Text walks it
 * as single bytes and lead/trail pairs. DetectEncoding combines the two and runs the second scan
 * only when the first leaves the answer open.
 */
#include "TextEncoding.h"

#include "CodePage.h"

namespace textenc {

namespace {

struct Utf8Shape {
    bool valid = true;
    bool multiByte = false;
    bool longSequence = false; // three or four bytes
};

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The scan stops at the first violation, so the other two flags mean something only while valid is
// true.
Utf8Shape ShapeOf(std::string_view s)
{
    Utf8Shape shape;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            shape.valid = false;
            return shape;
        }
        // This also keeps the reads below in bounds. Text cut off inside a character is invalid as
        // a whole, so DetectEncoding calls it code page 932.
        if (i + len > s.size()) {
            shape.valid = false;
            return shape;
        }
        const auto second = static_cast<unsigned char>(s[i + 1]);
        // For example, E0 80 80 fails here because 0x80 is below the 0xA0 that E0 requires.
        if (second < low || second > high) {
            shape.valid = false;
            return shape;
        }
        for (std::size_t k = 2; k < len; ++k) {
            if (!IsContinuation(static_cast<unsigned char>(s[i + k]))) {
                shape.valid = false;
                return shape;
            }
        }
        shape.multiByte = true;
        if (len > 2)
            shape.longSequence = true;
        i += len;
    }
    return shape;
}

} // namespace

bool IsCodePage932Text(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (cp932::IsLeadByte(c)) {
            if (i + 1 >= bytes.size() || !cp932::IsTrailByte(static_cast<unsigned char>(bytes[i + 1])))
                return false;
            i += 2;
            continue;
        }
        if (c == 0x80 || c == 0xA0 || c >= 0xFD)
            return false;
        ++i;
    }
    return true;
}

Encoding DetectEncoding(std::string_view bytes, Encoding whenAmbiguous)
{
    const Utf8Shape shape = ShapeOf(bytes);
    // Empty and pure ASCII text ends here too, so whenAmbiguous has no say in it.
    if (!shape.valid || !shape.multiByte)
        return Encoding::CodePage932;
    if (shape.longSequence || !IsCodePage932Text(bytes))
        return Encoding::Utf8;
    return whenAmbiguous;
}

} // namespace textenc
