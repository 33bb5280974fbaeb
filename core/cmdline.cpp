#include "cmdline.h"

namespace vorla {

namespace {

bool IsDelimiter(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    line = line.substr(0, line.find('\0'));
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    const std::size_t n = line.size();
    for (;;) {
        // Blanks, control characters and empty quote pairs before a token are
        // skipped, so that "" on its own is no argument at all.
        for (;;) {
            while (pos < n && IsDelimiter(line[pos])) ++pos;
            if (pos + 1 < n && line[pos] == '"' && line[pos + 1] == '"') {
                pos += 2;
                continue;
            }
            break;
        }
        if (pos >= n) break;

        std::string token;
        while (pos < n && !IsDelimiter(line[pos])) {
            if (line[pos] == '"') {
                const std::size_t close = line.find('"', pos + 1);
                const std::size_t stop = close == std::string_view::npos ? n : close;
                token.append(line.substr(pos + 1, stop - pos - 1));
                pos = close == std::string_view::npos ? n : close + 1;
            } else {
                token.push_back(line[pos++]);
            }
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

std::string ParamStr(std::string_view line, std::size_t index) {
    std::vector<std::string> tokens = SplitCommandLine(line);
    return index < tokens.size() ? std::move(tokens[index]) : std::string();
}

}  // namespace vorla
