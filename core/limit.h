#pragma once
// The size limit: how its text is read and when a total is over it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorla {

inline constexpr std::int64_t kBytesPerMegabyte = 1000000;

// Accepts leading blanks (code 32 only), then either an optional sign and
// decimal digits within 32 bits, or one of the prefixes "$", "x", "X", "0x",
// "0X" and one to eight significant hexadecimal digits, read as a 32-bit
// two's-complement value. Nothing may follow the digits.
std::optional<std::int32_t> ParseLimit(std::string_view text);

// The total in whole megabytes (truncated) is strictly greater than the limit.
constexpr bool OverLimit(std::int64_t totalBytes, std::int32_t limitMegabytes) {
    return totalBytes / kBytesPerMegabyte > static_cast<std::int64_t>(limitMegabytes);
}

}  // namespace vorla
