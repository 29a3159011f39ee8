// The command wire and the execute parser, against models written from the grammar: an execute
// text reaches the document exactly when it reads [Data(argument)], with that argument; connect
// payloads decode to what was encoded; service names fold to upper case idempotently and make
// socket names of the allowed bytes only.
#include "FuzzCheck.h"

#include "CodePage.h"
#include "CommandService.h"
#include "CommandWire.h"

#include <optional>

namespace {

std::optional<std::string> ExpectedArgument(const std::string& command)
{
    if (command.size() < 2 || command.front() != '[' || command.back() != ']')
        return std::nullopt;
    const std::string inner = command.substr(1, command.size() - 2);
    const std::size_t open = inner.find('(');
    if (open == std::string::npos || open == 0 || inner.empty() || inner.back() != ')' || open + 1 > inner.size() - 1)
        return std::nullopt;
    if (inner.substr(0, open) != "Data")
        return std::nullopt;
    return inner.substr(open + 1, inner.size() - 1 - (open + 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> got;
    CCommandService service([&](const std::string& text) { got.push_back(text); });
    service.HandleExecute(bytes);
    const auto expected = ExpectedArgument(bytes);
    FUZZ_CHECK(got.size() == (expected ? 1u : 0u));
    if (expected)
        FUZZ_CHECK(got[0] == *expected);

    // A connect payload: the first NUL splits it; both parts 1..255 bytes without NUL.
    std::string service1;
    std::string topic;
    const std::size_t nul = bytes.find('\0');
    const bool wellFormed = nul != std::string::npos && nul >= 1 && nul <= cmdwire::MAX_NAME &&
                            bytes.size() - nul - 1 >= 1 && bytes.size() - nul - 1 <= cmdwire::MAX_NAME &&
                            bytes.find('\0', nul + 1) == std::string::npos;
    FUZZ_CHECK(cmdwire::DecodeConnect(bytes, service1, topic) == wellFormed);
    if (wellFormed) {
        FUZZ_CHECK(service1 == bytes.substr(0, nul) && topic == bytes.substr(nul + 1));
        const std::string frame = cmdwire::EncodeConnect(service1, topic);
        FUZZ_CHECK(frame.size() == cmdwire::HEADER_SIZE + bytes.size());
        FUZZ_CHECK(static_cast<unsigned char>(frame[0]) == cmdwire::MSG_CONNECT);
        FUZZ_CHECK(cmdwire::ReadU32(reinterpret_cast<const unsigned char*>(frame.data()) + 1) == bytes.size());
        FUZZ_CHECK(frame.substr(cmdwire::HEADER_SIZE) == bytes);
    }

    const std::string folded = cmdwire::FoldServiceName(bytes);
    FUZZ_CHECK(folded.size() == bytes.size());
    FUZZ_CHECK(cmdwire::FoldServiceName(folded) == folded);
    FUZZ_CHECK(cp932::EqualNoCase(folded, bytes));
    for (std::size_t i = 0; i < folded.size(); i += cp932::CharLength(folded, i))
        FUZZ_CHECK(cp932::CharLength(folded, i) == 1 ? !(folded[i] >= 'a' && folded[i] <= 'z') : true);

    const std::size_t room = 1 + (size % 120);
    const std::string file = cmdwire::SocketFileName(bytes, room);
    if (bytes.empty() || bytes.size() > cmdwire::MAX_NAME)
        FUZZ_CHECK(file.empty());
    FUZZ_CHECK(file.size() <= room);
    for (char c : file)
        FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '%' || c == '#' ||
                   (c >= 'a' && c <= 'f'));
    FUZZ_CHECK(file == cmdwire::SocketFileName(folded, room)); // names that differ in case share a socket
    return 0;
}
