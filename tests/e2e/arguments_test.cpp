// The command line: how the two arguments are split and which directory
// argument 1 names. A rejected argument ends the run before anything is shown
// or listed; an accepted one is what the job then watches.
#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

TEST(Arguments, RejectedEndTheRunWithCode1AfterTheStartUpBlock) {
    struct Case {
        const char* name;
        const char* arguments;
    };
    const Case cases[] = {
        {"none", ""},
        {"one", "{W}\\spool\\"},
        {"empty_quotes_as_limit", "{W}\\spool\\ \"\""},
        {"blank_quoted_limit", "{W}\\spool\\ \"   \""},
        {"blank_quoted_directory", "\"   \" 5"},
        // A relative name that does exist, but has neither "\" nor ":".
        {"no_separator", "spool 5"},
        // Its parent must not be emptied in its place.
        {"missing_name_without_separator", "{W}\\spo 5"},
        {"missing_name_with_forward_slash", "{W/}/spo 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir work(c.name);
        MakeFile(work.Spool() + "a.dat", 2000000);
        const Tree before = ListTree(work.Root());

        Vorla vorla(work, work.Expand(c.arguments));
        EXPECT_EQ(vorla.WaitExit(), 1);

        const std::vector<std::string> lines = ReadLogLines(work.Log());
        ASSERT_EQ(lines.size(), 10u) << "banner and start-up block only";
        ExpectBanner(lines, 0);
        ExpectStartUpBlock(lines, 6);
        Tree after = ListTree(work.Root());
        after.erase("vorla.LOG");
        EXPECT_EQ(after, before);
    }
}

TEST(Arguments, AcceptedFormsNameTheDirectoryWithItsSeparator) {
    const std::vector<FileSpec> some = {{"a.dat", 1000}};
    const std::vector<JobCase> cases = {
        {"trailing_separator", "{W}\\spool\\ 1000", some, "1000"},
        {"wildcard", "{W}\\spool\\*.* 1000", some, "1000"},
        {"existing_file", "{W}\\spool\\old.txt 1000", {{"old.txt", 10}, {"a.dat", 1000}}, "1000"},
        {"directory_without_separator", "{W}\\spool 1000", some, "1000"},
        {"forward_slashes", "{W/}/spool/ 1000", some, "1000"},
        {"forward_slashes_without_separator", "{W/}/spool 1000", some, "1000"},
        {"tab_between", "{W}\\spool\\\t1000", some, "1000"},
        {"lone_quotes_first", "\"\" {W}\\spool\\ 1000", some, "1000"},
        {"extra_argument_ignored", "{W}\\spool\\ 1000 2", some, "1000"},
        {"limit_trimmed", "{W}\\spool\\ \" 1000 \"", some, "1000"},
        // A backslash before the closing quote is an ordinary character.
        {"quoted_with_blanks", "\"{W}\\my spool\\\" 1000", some, "1000", Outcome::Kept, "{W}\\my spool\\"},
        {"quoted_stretch_inside", "{W}\\\"my spool\"\\ 1000", some, "1000", Outcome::Kept, "{W}\\my spool\\"},
        // Start-up takes any limit text; the job rejects it.
        {"letters_as_limit", "{W}\\spool\\ abc", some, "abc", Outcome::Failed},
    };
    RunJobCases(cases);
}

// A relative directory is the one the current directory names when the run
// starts, also for the shell, which works while the current directory is the
// watched one: there the same text would name spool\spool\.
TEST(Arguments, RelativeDirectoryIsEmptiedAsTheStartingDirectoryNamesIt) {
    WorkDir work;
    MakeFiles(work.Spool(), {{"a.dat", 2000000}, {"sub\\x.dat", 10}, {"spool\\inner\\y.dat", 10}});
    const Tree outside = work.Outside();

    Vorla vorla(work, "spool\\ 0");
    EXPECT_EQ(vorla.WaitExit(), 0);

    EXPECT_EQ(ListTree(work.Spool()), Tree{});
    EXPECT_EQ(work.Outside(), outside);
    for (const std::string& text : LastRunTexts(ReadLogLines(work.Log()))) {
        EXPECT_NE(text.rfind("delete ", 0), 0u) << "the shell left " << text;
    }
}

}  // namespace
}  // namespace e2e
