#include "redirect.h"

#include <string>
#include <vector>

namespace vorla {

namespace {

using Names = std::vector<std::string>;

char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

bool IsSlash(char c) {
    return c == '\\' || c == '/';
}

// The names of a path after its drive's root, split at "\" and "/"; a "\"
// that is the second byte of a double-byte character splits nothing.
Names SplitNames(std::string_view rest, LeadBytePredicate isLead) {
    Names names;
    std::string name;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (isLead && isLead(static_cast<unsigned char>(c)) && i + 1 < rest.size()) {
            name += c;
            name += rest[++i];
        } else if (IsSlash(c)) {
            names.push_back(std::move(name));
            name.clear();
        } else {
            name += c;
        }
    }
    names.push_back(std::move(name));
    return names;
}

// As Windows normalises a path before any file function sees it: "." stays
// where it is, ".." goes up (never above the root), a name loses its
// trailing dots and blanks, and empty names go.
Names Normalised(const Names& raw) {
    Names names;
    for (std::string name : raw) {
        if (name == "..") {
            if (!names.empty()) names.pop_back();
            continue;
        }
        while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

enum class Kind { Drive, Network, Unplaced };

struct Placed {
    Kind kind = Kind::Unplaced;
    char drive = 0;
    Names names;  // below the drive's root
};

Placed Place(std::string_view path, LeadBytePredicate isLead) {
    bool literal = false;
    if (path.size() >= 4 && IsSlash(path[0]) && IsSlash(path[1]) && (path[2] == '?' || path[2] == '.') &&
        IsSlash(path[3])) {
        // "\\?\" reaches the system as written; "\\.\" is normalised first.
        literal = path[2] == '?';
        path.remove_prefix(4);
        if (path.size() >= 3 && SameName(path.substr(0, 3), "UNC") && (path.size() == 3 || IsSlash(path[3]))) {
            return {Kind::Network, 0, {}};
        }
    } else if (path.size() >= 4 && path.substr(0, 4) == "\\??\\") {
        literal = true;
        path.remove_prefix(4);
    } else if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) {
        return {Kind::Network, 0, {}};
    }
    const bool letter = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!letter || path[1] != ':' || !IsSlash(path[2])) return {};
    Names names = SplitNames(path.substr(3), isLead);
    if (literal) {
        // Nothing is taken away, but an empty name ("C:\\x", the trailing "\") names nothing.
        Names kept;
        for (std::string& name : names) {
            if (!name.empty()) kept.push_back(std::move(name));
        }
        names = std::move(kept);
    } else {
        names = Normalised(names);
    }
    return {Kind::Drive, FoldAscii(path[0]), std::move(names)};
}

bool NameIs(const Names& names, std::size_t at, std::string_view name) {
    return at < names.size() && SameName(names[at], name);
}

// Subfolders of System32 that the redirector leaves in place, in Windows and
// in Wine alike (Windows also leaves DriverStore, Wine does not).
struct Exempt {
    std::string_view name;
    std::string_view inner;  // a second name, or none
};
constexpr Exempt kExempt[] = {{"catroot", {}}, {"catroot2", {}}, {"drivers", "etc"}, {"logfiles", {}}, {"spool", {}}};

}  // namespace

bool MovedByWow64Redirector(std::string_view path, std::string_view windowsFolder, LeadBytePredicate isLead) {
    const Placed windows = Place(windowsFolder, isLead);
    const Placed target = Place(path, isLead);
    if (target.kind == Kind::Network) return false;
    if (target.kind != Kind::Drive || windows.kind != Kind::Drive) return true;
    if (target.drive != windows.drive || target.names.size() <= windows.names.size()) return false;
    for (std::size_t i = 0; i < windows.names.size(); ++i) {
        if (!SameName(target.names[i], windows.names[i])) return false;
    }
    const Names& names = target.names;
    const std::size_t at = windows.names.size();
    if (NameIs(names, at, "lastgood") && NameIs(names, at + 1, "system32")) return true;
    if (!NameIs(names, at, "system32")) return false;
    for (const Exempt& exempt : kExempt) {
        if (NameIs(names, at + 1, exempt.name) && (exempt.inner.empty() || NameIs(names, at + 2, exempt.inner))) {
            return false;
        }
    }
    return true;
}

}  // namespace vorla
