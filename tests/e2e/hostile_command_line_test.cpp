// Command lines no caller should write: quotes in odd places, tabs and control
// characters, tokens of thousands of characters. Each either names what its
// tokens spell or ends the run before anything is listed; none reaches a
// directory it does not spell.
#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

// Token of exactly `length` characters: "{W}\spool\" + "a"... + "\" (the
// "{W}" counted as expanded for the folder of case `name`).
std::string LongDirectory(const std::string& name, std::size_t length) {
    const std::string start = WorkDir(name).Expand("{W}\\spool\\");
    return start + std::string(length - start.size() - 1, 'a') + "\\";
}

TEST(HostileCommandLine, TokensAreSplitAsWrittenAndKeptWhole) {
    const std::vector<FileSpec> big = {{"a.dat", 2500000}};
    using enum Outcome;
    const std::string dir4096 = LongDirectory("dir_4096", 4096);
    const std::string dir5000 = LongDirectory("dir_5000", 5000);
    const std::string dir9000 = LongDirectory("dir_9000_negative", 9000);
    const std::string quoted = LongDirectory("quoted_dir_with_blank_6000", 6000);
    const std::string quotedDir = quoted.substr(0, quoted.size() - 10) + " b\\";  // a blank inside
    const std::string zeros2 = std::string(4095, '0') + "2";                      // 2, in 4,096 digits
    const std::string zeros3 = std::string(6000, '0') + "3";
    const std::string c01 = "\x01", c02 = "\x02", c07 = "\x07", c1B = "\x1B", c1F = "\x1F";
    const std::vector<JobCase> cases = {
        // Quotes inside a token only group: Z:\a"b c"\ is Z:\ab c\.
        {"quotes_inside", "{W}\\a\"b c\"\\ 0", big, "0", Deleted, "{W}\\ab c\\"},
        {"quotes_inside_name", "{W}\\sp\"oo\"l\\ 0", big, "0", Deleted},
        {"quoted_limit_digits", "{W}\\spool\\ 1\"00\"0", big, "1000", Kept},
        {"empty_quotes_in_limit", "{W}\\spool\\ 0\"\"", big, "0", Deleted},
        {"empty_quotes_before_limit", "{W}\\spool\\ \"\" 0", big, "0", Deleted},
        {"empty_quotes_glued_to_limit", "{W}\\spool\\ \"\"0", big, "0", Deleted},
        {"empty_quotes_after_directory", "{W}\\spool\\\"\" 0", big, "0", Deleted},
        // A lone quote runs to the end of the line.
        {"lone_quote_in_limit", "{W}\\spool\\ \"5 7", big, "5 7", Failed},
        {"lone_quote_after_limit", "{W}\\spool\\ 0\"", big, "0", Deleted},
        {"lone_quote_third_token", "{W}\\spool\\ 0 \" 9 9", big, "0", Deleted},
        // Tabs and control characters separate tokens as a blank does.
        {"tabs_around", "\t{W}\\spool\\\t\t0\t", big, "0", Deleted},
        {"control_01_separates", "{W}\\spool\\" + c01 + "0", big, "0", Deleted},
        {"control_chars_around", c1F + c02 + "{W}\\spool\\" + c1B + "0" + c07, big, "0", Deleted},
        // Code 127 is no blank: it stays in the limit, which then fails.
        {"del_in_limit", "{W}\\spool\\ 0\x7F", big, "0\x7F", Failed},
        // Tokens are kept whole, at 4,096 characters and beyond: a path longer
        // than MAX_PATH finds nothing, and the limit after it is still the limit.
        {"dir_4096", dir4096 + " 0", {}, "0", Kept, dir4096, true},
        {"dir_5000", dir5000 + " 0", {}, "0", Kept, dir5000, true},
        {"dir_9000_negative", dir9000 + " -1", {}, "-1", Deleted, dir9000, true},
        {"quoted_dir_with_blank_6000", "\"" + quotedDir + "\" 0", {}, "0", Kept, quotedDir, true},
        // Cut after 4,096 characters, the longer one would read 0 and delete.
        {"limit_4096_digits", "{W}\\spool\\ " + zeros2, big, zeros2, Kept},
        {"limit_6001_digits", "{W}\\spool\\ " + zeros3, big, zeros3, Kept},
    };
    RunJobCases(cases);
}

TEST(HostileCommandLine, FormsThatNameNoDirectoryEndTheRunWithCode1) {
    const std::string start = WorkDir("long_name_without_separator").Expand("{W}\\spool\\");
    RunRejectedCases({
        // The lone quote takes the limit into argument 1, which then names nothing.
        {"lone_quote_swallows_limit", "\"{W}\\spool\\ 0"},
        {"empty_quotes_only", "\"\" \"\""},
        {"four_quotes", "\"\"\"\""},
        {"control_characters_only", "\x01\x02\t\x1F"},
        {"long_name_without_separator", start + std::string(5000, 'a') + " 0"},
    });
}

}  // namespace
}  // namespace e2e
