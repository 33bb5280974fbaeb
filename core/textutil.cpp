#include "textutil.h"

#include <algorithm>

namespace vorla {

namespace {

bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

bool IsSeparator(char c) {
    return c == '\\' || c == ':';
}

// Offset of the last separator, or npos. Walks forward so that trail bytes of
// double-byte characters are never taken for separators.
std::size_t LastSeparator(std::string_view path, LeadBytePredicate isLead) {
    std::size_t last = std::string_view::npos;
    for (std::size_t i = 0; i < path.size();) {
        if (isLead && isLead(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
            i += 2;
            continue;
        }
        if (IsSeparator(path[i])) last = i;
        ++i;
    }
    return last;
}

}  // namespace

std::string Trim(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && IsBlankOrControl(s[begin])) ++begin;
    while (end > begin && IsBlankOrControl(s[end - 1])) --end;
    return std::string(s.substr(begin, end - begin));
}

std::string ExtractFilePath(std::string_view path, LeadBytePredicate isLead) {
    const std::size_t last = LastSeparator(path, isLead);
    if (last == std::string_view::npos) return {};
    return std::string(path.substr(0, last + 1));
}

bool EndsWithSeparator(std::string_view path, LeadBytePredicate isLead) {
    const std::size_t last = LastSeparator(path, isLead);
    return last != std::string_view::npos && last + 1 == path.size();
}

bool IsDotsAndBlanksName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_not_of(". ") == std::string_view::npos;
}

bool HasControlCharacter(std::string_view text) {
    // No trail byte of a double-byte code page is below 0x40.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u >= 1 && u <= 31;
    });
}

bool IsPlainEntryName(std::string_view name, LeadBytePredicate isLead) {
    if (name.empty() || name == "." || name == ".." || IsDotsAndBlanksName(name)) return false;
    if (HasControlCharacter(name)) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (isLead && isLead(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        if (IsSeparator(name[i]) || name[i] == '/') return false;
    }
    return true;
}

}  // namespace vorla
