#pragma once
// Text helpers shared by the tests of the pure code: a double-byte code page's
// lead bytes, and bytes shown readably in a test's trace.
#include <string>

namespace coretext {

// Lead bytes of a double-byte code page of the Shift-JIS kind, where 0x5C ("\")
// is also a valid trail byte.
inline bool ShiftJisLead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Test names show control characters and high bytes readably.
inline std::string Printable(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace coretext
