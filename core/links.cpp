#include "links.h"

namespace vorla {

namespace {

constexpr std::uint32_t kReservedTagBits = 0x0FFF0000;
constexpr std::uint32_t kHighestReservedTag = 2;
constexpr std::uint32_t kNameSurrogateBit = 0x20000000;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool IsValidReparseTag(std::uint32_t tag) {
    return (tag & kReservedTagBits) == 0 && tag > kHighestReservedTag;
}

bool IsNameSurrogateTag(std::uint32_t tag) {
    return (tag & kNameSurrogateBit) != 0;
}

bool ListedAsLink(std::uint32_t attributes, std::uint32_t tag) {
    if ((attributes & kReparsePointAttribute) == 0) return false;
    // Without a valid tag, nothing says the entry holds its own data.
    return !IsValidReparseTag(tag) || IsNameSurrogateTag(tag);
}

bool IsNamespaceJunctionName(std::string_view name) {
    // ".{" + 8-4-4-4-12 digits + "}"
    constexpr std::string_view kShape = ".{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    if (name.size() < kShape.size()) return false;
    const std::string_view tail = name.substr(name.size() - kShape.size());
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] == 'x' ? !IsHexDigit(tail[i]) : tail[i] != kShape[i]) return false;
    }
    return true;
}

}  // namespace vorla
