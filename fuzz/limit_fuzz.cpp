// The limit parser accepts exactly its forms, and every 32-bit value written
// in each of them reads back as itself.
// Run by CTest in the native build as fuzz_limit_corpus (its seeds), fuzz_limit_run and
// fuzz_limit_regressions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/limit.h"
#include "fuzz/check.h"

namespace {

int HexDigit(char c) {
    const char* const digits = "0123456789abcdef0123456789ABCDEF";
    const char* at = std::strchr(digits, c);
    return c != '\0' && at != nullptr ? static_cast<int>(at - digits) % 16 : -1;
}

bool AllDecimal(std::string_view s) {
    return s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Decoded the long way round: classify, then count, then convert.
std::optional<std::int32_t> Reference(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    s.remove_prefix(first);

    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (s.substr(0, prefix.size()) != prefix) continue;
        std::string_view digits = s.substr(prefix.size());
        if (digits.empty()) return std::nullopt;
        for (char c : digits) {
            if (HexDigit(c) < 0) return std::nullopt;
        }
        const std::size_t significant = digits.find_first_not_of('0');
        if (significant != std::string_view::npos && digits.size() - significant > 8) return std::nullopt;
        std::uint32_t bits = 0;
        for (char c : digits) bits = bits * 16 + static_cast<std::uint32_t>(HexDigit(c));
        return static_cast<std::int32_t>(bits);
    }

    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !AllDecimal(s)) return std::nullopt;
    std::int64_t magnitude = 0;
    for (char c : s) {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > std::int64_t{1} << 31) return std::nullopt;  // stop before 64 bits could overflow
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string Hex(std::uint32_t bits, bool upper, std::size_t width) {
    const char* const digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[bits & 15]);
        bits >>= 4;
    } while (bits != 0);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

void Accepts(const std::string& text, std::int32_t value) {
    FUZZ_CHECK(Reference(text) == value);
    FUZZ_CHECK(vorla::ParseLimit(text) == value);
}

void Rejects(const std::string& text) {
    FUZZ_CHECK(!Reference(text).has_value());
    FUZZ_CHECK(!vorla::ParseLimit(text).has_value());
}

void RoundTrip(std::int32_t v, std::size_t blanks, std::size_t zeros, bool upper) {
    const std::string lead(blanks, ' ');
    const std::string pad(zeros, '0');
    const std::int64_t wide = v;
    const std::string magnitude = std::to_string(wide < 0 ? -wide : wide);
    const std::string sign = v < 0 ? "-" : "";

    std::string forms[16];
    std::size_t n = 0;
    forms[n++] = std::to_string(v);
    forms[n++] = sign + pad + magnitude;
    if (v >= 0) forms[n++] = "+" + pad + magnitude;
    const std::uint32_t bits = static_cast<std::uint32_t>(v);
    for (const char* prefix : {"$", "x", "X", "0x", "0X"}) {
        forms[n++] = prefix + pad + Hex(bits, upper, 0);
        forms[n++] = prefix + Hex(bits, !upper, 8);
    }
    for (std::size_t i = 0; i < n; ++i) {
        Accepts(lead + forms[i], v);
        // Nothing may follow the digits, and only blanks may precede them.
        Rejects(lead + forms[i] + " ");
        Rejects("\t" + forms[i]);
    }

    // No sign before a hexadecimal prefix, one sign only.
    Rejects(lead + "-$" + Hex(bits, upper, 0));
    Rejects(lead + "+0x" + Hex(bits, upper, 0));
    Rejects(lead + "+-" + magnitude);
    // Outside the 32-bit range, just past its ends and far beyond them.
    Rejects(lead + std::to_string(v < 0 ? wide - 2147483648 : wide + 2147483648));
    Rejects(lead + std::to_string(v < 0 ? wide - 4294967296 : wide + 4294967296));
    // Nine significant digits.
    Rejects(lead + "$1" + Hex(bits, upper, 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(vorla::ParseLimit(text) == Reference(text));

    if (size >= 4) {
        std::int32_t v;
        std::memcpy(&v, data, sizeof v);
        const std::uint8_t knobs = size > 4 ? data[4] : 0;
        RoundTrip(v, knobs & 3, (knobs >> 2) & 3, (knobs & 16) != 0);
    }
    return 0;
}
