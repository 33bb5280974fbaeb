#include "cmdline.h"

#include <type_traits>

namespace vorla {

namespace {

template <typename Char>
bool IsDelimiter(Char c) {
    return static_cast<std::make_unsigned_t<Char>>(c) <= 32;
}

template <typename Char>
std::vector<std::basic_string<Char>> Split(std::basic_string_view<Char> line) {
    constexpr Char kQuote = '"';
    line = line.substr(0, line.find(Char(0)));
    std::vector<std::basic_string<Char>> tokens;
    std::size_t pos = 0;
    const std::size_t n = line.size();
    for (;;) {
        // Blanks, control characters and empty quote pairs before a token are
        // skipped, so that "" on its own is no argument at all.
        for (;;) {
            while (pos < n && IsDelimiter(line[pos])) ++pos;
            if (pos + 1 < n && line[pos] == kQuote && line[pos + 1] == kQuote) {
                pos += 2;
                continue;
            }
            break;
        }
        if (pos >= n) break;

        std::basic_string<Char> token;
        while (pos < n && !IsDelimiter(line[pos])) {
            if (line[pos] == kQuote) {
                const std::size_t close = line.find(kQuote, pos + 1);
                const std::size_t stop = close == std::basic_string_view<Char>::npos ? n : close;
                token.append(line.substr(pos + 1, stop - pos - 1));
                pos = close == std::basic_string_view<Char>::npos ? n : close + 1;
            } else {
                token.push_back(line[pos++]);
            }
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    return Split(line);
}

std::string ParamStr(std::string_view line, std::size_t index) {
    std::vector<std::string> tokens = SplitCommandLine(line);
    return index < tokens.size() ? std::move(tokens[index]) : std::string();
}

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
    return Split(line);
}

std::optional<std::string> ExactParamStr(std::wstring_view line, std::size_t index, ExactConversion convert) {
    const std::vector<std::wstring> tokens = SplitCommandLine(line);
    if (index >= tokens.size()) return std::string();
    return convert(tokens[index]);
}

}  // namespace vorla
