#include "watchdir.h"

namespace vorla {

namespace {

bool HasWildcard(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

}  // namespace

std::string NormaliseWatchArgument(std::string_view text, LeadBytePredicate isLead) {
    std::string s = Trim(text);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (isLead && isLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) {
            ++i;
            continue;
        }
        if (s[i] == '/') s[i] = '\\';
    }
    return s;
}

std::string ResolveWatchDir(std::string_view text, const PathQueries& queries) {
    const std::string s = NormaliseWatchArgument(text, queries.isLead);
    const std::string dir = ExtractFilePath(s, queries.isLead);
    if (dir.empty()) return {};
    if (dir.size() == s.size()) return s;
    if (queries.isDirectory && queries.isDirectory(s)) {
        // After a dangling lead byte the "\" would be read as its trail byte,
        // and the text would still name entries of the parent.
        std::string withSeparator = s + "\\";
        if (!EndsWithSeparator(withSeparator, queries.isLead)) return {};
        return withSeparator;
    }
    const std::string_view last = std::string_view(s).substr(dir.size());
    if (HasWildcard(last) || (queries.isFile && queries.isFile(s))) return dir;
    return {};
}

}  // namespace vorla
