// Script files and lines: a file of any bytes is read into queue lines, and every line is
// classified and read by every argument reader.
#include "FuzzCheck.h"

#include "CodePage.h"
#include "ColorTable.h"
#include "MessageBox.h"
#include "ScriptLine.h"
#include "TelopDoc.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPieceMax = 4095;

void CheckLine(const std::string& text)
{
    const CScriptLine line(text);
    const int kind = line.GetKind();
    FUZZ_CHECK(kind >= 0 && kind <= 33);
    FUZZ_CHECK(kind == CScriptLine(text).GetKind()); // classification depends on the bytes alone
    if (text.empty() || text[0] != '.')
        FUZZ_CHECK(kind == LINE_TEXT);
    if (kind == LINE_TEXT)
        FUZZ_CHECK(line.GetText() == (!text.empty() && text[0] == '.' ? text.substr(1) : text));

    COLORREF color = 0;
    if (line.ReadColor(color))
        FUZZ_CHECK(color <= 0xFFFFFF);
    int n = 0;
    int m = 0;
    if (line.ReadOutline(n))
        FUZZ_CHECK(n >= 0 && n <= 50);
    BOOL on = FALSE;
    line.ReadOutlineFill(on);
    line.ReadVertical(on);
    line.ReadPosition(n, m);
    line.ReadSize(n, m);
    line.ReadFontSize(n, m);
    std::string face;
    line.ReadFontFace(n, face);
    line.ReadWaitTime(n);
    std::string path;
    if (line.ReadPath(path))
        FUZZ_CHECK(path.find('\0') == std::string::npos);
    line.ReadDeferRefresh(on);
    line.ReadLineSpacing(n);
    line.ReadColorMarkup(on);
    line.ReadLevel(on, n);
    line.ReadTopmost(on);
    line.ReadHatchType(n);
    line.ReadHatchSpacing(n);
    line.ReadTransparent(on);
    line.GetArgs();
    line.DefineColorArg();
}

std::string TempFile()
{
    char name[] = "/dev/shm/velmora-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    FUZZ_CHECK(fd >= 0);
    close(fd);
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string file = TempFile();
    static CProfile profile("/nonexistent/velmora.ini");
    SetMessageBoxHandler([](const std::string&, const std::string&, UINT) { return IDOK; });
    CColorTable::Instance().RemoveAll();

    const int fd = open(file.c_str(), O_WRONLY | O_TRUNC);
    FUZZ_CHECK(fd >= 0 && write(fd, data, size) == static_cast<ssize_t>(size));
    close(fd);
    CTelopDoc doc(profile);
    FUZZ_CHECK(doc.OpenDocumentFile(file));

    // Every queue line is a piece of one source line: no line end or NUL inside, at most 4095
    // bytes, and together never more than the file.
    std::size_t bytes = 0;
    for (const std::string& line : doc.GetQueue()) {
        FUZZ_CHECK(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        FUZZ_CHECK(line.size() <= kPieceMax);
        bytes += line.size();
        CheckLine(line);
    }
    FUZZ_CHECK(bytes <= size);
    return 0;
}
