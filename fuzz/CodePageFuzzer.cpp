// Code page 932 conversion. Any bytes convert to valid UTF-8 and UTF-16; converting back and
// forth once more changes nothing (several code points share a form, so the first trip may
// normalise); UTF-8 and UTF-16 agree; the character walk covers the bytes exactly.
#include "FuzzCheck.h"

#include "CodePage.h"

#include <QString>

namespace {

bool ValidUtf16(const std::u16string& s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::size_t walked = 0;
    std::size_t chars = 0;
    while (walked < bytes.size()) {
        const std::size_t n = cp932::CharLength(bytes, walked);
        FUZZ_CHECK(n == 1 || n == 2);
        if (n == 2)
            FUZZ_CHECK(cp932::IsLeadByte(bytes[walked]) && cp932::IsTrailByte(bytes[walked + 1]));
        walked += n;
        ++chars;
    }
    FUZZ_CHECK(walked == bytes.size());
    FUZZ_CHECK(cp932::CharLength(bytes, bytes.size()) == 0);

    const std::u16string utf16 = cp932::ToUtf16(bytes);
    const std::string utf8 = cp932::ToUtf8(bytes);
    FUZZ_CHECK(ValidUtf16(utf16));
    const QString fromUtf8 = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    FUZZ_CHECK(fromUtf8.toUtf8().toStdString() == utf8); // valid UTF-8 survives Qt unchanged
    FUZZ_CHECK(fromUtf8 == QString::fromStdU16String(utf16));
    FUZZ_CHECK(utf16.size() <= chars * 2);

    const std::string back = cp932::FromUtf16(utf16);
    FUZZ_CHECK(back == cp932::FromUtf8(utf8));
    FUZZ_CHECK(cp932::FromUtf16(cp932::ToUtf16(back)) == back);
    FUZZ_CHECK(cp932::ToUtf16(back) == cp932::ToUtf16(cp932::FromUtf16(cp932::ToUtf16(back))));
    if (utf16.find(u'\uFFFD') == std::u16string::npos && utf16.find(u'?') == std::u16string::npos)
        FUZZ_CHECK(cp932::ToUtf16(back) == utf16); // text with a code page form keeps its meaning

    FUZZ_CHECK(cp932::EqualNoCase(bytes, bytes));
    FUZZ_CHECK(cp932::EqualNoCase(bytes, back) == cp932::EqualNoCase(back, bytes));
    return 0;
}
