// The command-line rule on arbitrary lines: what it may and may not produce.
// Run by CTest in the native build as fuzz_cmdline_corpus (its seeds), fuzz_cmdline_run and
// fuzz_cmdline_regressions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/cmdline.h"
#include "fuzz/check.h"

namespace {

bool IsDelimiter(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// The maximal runs of characters above 32: what a line without quotes splits into.
std::vector<std::string> Runs(std::string_view line) {
    std::vector<std::string> runs;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsDelimiter(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsDelimiter(line[i])) ++i;
        if (i > start) runs.emplace_back(line.substr(start, i - start));
    }
    return runs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::string_view effective = line.substr(0, line.find('\0'));
    const std::vector<std::string> tokens = vorla::SplitCommandLine(line);

    // Nothing after the first NUL counts.
    FUZZ_CHECK(vorla::SplitCommandLine(effective) == tokens);

    // Every token starts a run of its own; quoted stretches can only merge runs.
    FUZZ_CHECK(tokens.size() <= Runs(effective).size());

    // Quotes never reach a token, and without quotes a line is just its runs.
    std::string unquoted;
    for (char c : effective) {
        if (c != '"') unquoted += c;
    }
    if (unquoted.size() == effective.size()) FUZZ_CHECK(tokens == Runs(effective));

    // Each token is a stretch of the line with its quotes taken out, in order.
    std::size_t from = 0;
    for (const std::string& t : tokens) {
        FUZZ_CHECK(t.find('"') == std::string::npos);
        FUZZ_CHECK(t.find('\0') == std::string::npos);
        const std::size_t at = unquoted.find(t, from);
        FUZZ_CHECK(at != std::string::npos);
        from = at + t.size();
    }

    // A token holding a blank or control character came from inside quotes:
    // quoted again it comes back whole; one without them needs no quotes.
    std::string requoted = "p";
    std::vector<std::string> nonEmpty = {"p"};
    for (const std::string& t : tokens) {
        if (t.empty()) continue;
        const std::vector<std::string> quoted = vorla::SplitCommandLine("p \"" + t + "\"");
        FUZZ_CHECK(quoted.size() == 2 && quoted[1] == t);
        bool plain = true;
        for (char c : t) plain = plain && !IsDelimiter(c);
        if (plain) {
            const std::vector<std::string> bare = vorla::SplitCommandLine("p " + t);
            FUZZ_CHECK(bare.size() == 2 && bare[1] == t);
        }
        requoted += " \"" + t + "\"";
        nonEmpty.push_back(t);
    }
    FUZZ_CHECK(vorla::SplitCommandLine(requoted) == nonEmpty);

    // The Unicode line whose characters are these bytes splits the same way.
    const auto widened = [](std::string_view bytes) {
        std::wstring wide;
        for (unsigned char c : bytes) wide.push_back(static_cast<wchar_t>(c));
        return wide;
    };
    const std::vector<std::wstring> wideTokens = vorla::SplitCommandLine(std::wstring_view(widened(line)));
    FUZZ_CHECK(wideTokens.size() == tokens.size());
    for (std::size_t i = 0; i < tokens.size() && i < wideTokens.size(); ++i) {
        FUZZ_CHECK(wideTokens[i] == widened(tokens[i]));
    }

    // ParamStr is the same split, empty past the end.
    for (std::size_t i = 0; i < tokens.size() + 2; ++i) {
        FUZZ_CHECK(vorla::ParamStr(line, i) == (i < tokens.size() ? tokens[i] : std::string()));
    }
    return 0;
}
