// SHA-256 (FIPS 180-4) of a byte string, in plain C++ so that small programs such as the command
// service's client need no toolkit for it. Not hardened against timing: for names, not secrets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sha256 {

using Digest = std::array<std::uint8_t, 32>;

Digest Hash(std::string_view bytes);
// The digest in 64 lower-case hex digits.
std::string HexHash(std::string_view bytes);

} // namespace sha256
