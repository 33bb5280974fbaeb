// Text with characters the system code page (1252 here) cannot spell: on the
// command line and in the two boxes. Through the ANSI functions such a
// character turns into "?", a wildcard, or into a look-alike that names another
// directory; the run must end with code 1 instead, before anything is listed.
#include <gtest/gtest.h>

#include <memory>

#include "harness.h"

namespace e2e {
namespace {

// Cyrillic "Сканы", Japanese "東京", "Ōsaka" (O with macron: "Osaka" by best fit).
const std::wstring kCyrillic = L"\u0421\u043a\u0430\u043d\u044b";
const std::wstring kJapanese = L"\u6771\u4eac";
const std::wstring kMacron = L"\u014csaka";
// A fullwidth digit zero: "0" by best fit.
const std::wstring kFullwidthZero = L"\uff10";

// "{W}" stands for the work folder without its separator.
std::wstring ExpandW(const WorkDir& work, const std::wstring& text) {
    const std::wstring bare = Wide(work.Root().substr(0, work.Root().size() - 1));
    std::wstring out = text;
    for (std::size_t pos = out.find(L"{W}"); pos != std::wstring::npos; pos = out.find(L"{W}", pos + bare.size())) {
        out.replace(pos, 3, bare);
    }
    return out;
}

// The work folder's spool\ holds a file of its own, the directories the cases
// name and their look-alike "Osaka"; every one holds a file that a limit of 0
// deletes. Beside it: spool-keep\ and the sentinel.
void MakeNamedDirectories(const WorkDir& work) {
    const std::wstring spool = Wide(work.Spool());
    MakeFileW(spool + L"a.dat", 2000000);
    for (const std::wstring& name : {kCyrillic, kJapanese, kMacron, std::wstring(L"Osaka")}) {
        MakeDirectoryW(spool + name);
        MakeFileW(spool + name + L"\\" + name + L".dat", 2000000);
    }
}

void ExpectOnlyTheStartUpBlock(const WorkDir& work) {
    const std::vector<std::string> lines = ReadLogLines(work.Log());
    EXPECT_EQ(lines.size(), 10u) << "banner and start-up block only";
    ExpectBanner(lines, 0);
    ExpectStartUpBlock(lines, 6);
}

WideTree WithoutLog(WideTree tree) {
    tree.erase(L"vorla.LOG");
    return tree;
}

// One case's run among the named directories, and all its work folder held before it.
struct NamedRun {
    WorkDir work;
    WideTree before;
    std::unique_ptr<Vorla> vorla;
};

TEST(ExactText, ArgumentWithoutAnExactFormInTheCodePageEndsTheRunWithCode1) {
    if (GetACP() != 1252) GTEST_SKIP() << "the cases are chosen for code page 1252; this system uses " << GetACP();
    struct Case {
        const char* name;
        std::wstring arguments;
    };
    const Case cases[] = {
        // As "?????" the last component is a wildcard, and spool\ would be emptied.
        {"cyrillic_no_separator", L"{W}\\spool\\" + kCyrillic + L" 0"},
        {"cyrillic_separator", L"{W}\\spool\\" + kCyrillic + L"\\ 0"},
        {"cyrillic_negative_limit", L"{W}\\spool\\" + kCyrillic + L" -1"},
        {"japanese_separator", L"{W}\\spool\\" + kJapanese + L"\\ 0"},
        {"japanese_no_separator_negative_limit", L"{W}\\spool\\" + kJapanese + L" -1"},
        // By best fit these name spool\Osaka\ and the limit 0.
        {"best_fit_separator", L"{W}\\spool\\" + kMacron + L"\\ 0"},
        {"best_fit_no_separator_negative_limit", L"{W}\\spool\\" + kMacron + L" -1"},
        {"best_fit_limit", L"{W}\\spool\\Osaka\\ " + kFullwidthZero},
        {"cyrillic_limit", L"{W}\\spool\\Osaka\\ 0\u044f"},
    };
    StartAllThenCheck(
        cases,
        [](const Case& c) {
            NamedRun run{WorkDir(c.name), {}, nullptr};
            MakeNamedDirectories(run.work);
            run.before = ListTreeW(Wide(run.work.Root()));
            return run;
        },
        [](const Case& c, NamedRun& run) {
            run.vorla = std::make_unique<Vorla>(run.work, ExpandW(run.work, c.arguments));
        },
        [](const Case&, NamedRun& run) {
            EXPECT_EQ(run.vorla->WaitExit(), 1);
            ExpectOnlyTheStartUpBlock(run.work);
            EXPECT_EQ(WithoutLog(ListTreeW(Wide(run.work.Root()))), run.before)
                << "the named directories, their look-alike, spool\\'s own file and everything beside stay";
        });
}

TEST(ExactText, CharactersTheCodePageHoldsWorkAsOnTheAnsiCommandLine) {
    if (GetACP() != 1252) GTEST_SKIP() << "the name is written in code page 1252; this system uses " << GetACP();
    WorkDir work;
    const std::string dir = work.Path("spool\\caf\xE9\\");
    MakeDirectory(dir);
    MakeFile(dir + "c.dat", 2000000);
    MakeNamedDirectories(work);
    const WideTree before = ListTreeW(Wide(work.Root()));

    // Further arguments are not read, whatever they hold.
    Vorla vorla(work, ExpandW(work, L"{W}\\spool\\caf\u00e9 0 " + kCyrillic));
    EXPECT_EQ(vorla.WaitExit(), 0);

    ExpectJobLog(work.Log(), ExpectedJob{dir, "0", {{"c.dat", 2000000}}, 2000000, Outcome::Deleted});
    WideTree after = before;
    after.erase(L"spool\\caf\u00e9\\c.dat");
    EXPECT_EQ(WithoutLog(ListTreeW(Wide(work.Root()))), after) << "only caf\xE9\\c.dat goes";
}

// Puts the Unicode text into the box as a paste would (WM_SETTEXT), or, for
// `typed`, sends the caret to the end of `text` and posts the character there
// as a keyboard would.
struct BoxCase {
    const char* name;
    bool sizeBox;
    std::wstring text;
    wchar_t typed = 0;
};

void PutIntoBox(HWND box, const WorkDir& work, const BoxCase& c) {
    const std::wstring text = ExpandW(work, c.text);
    SetTextW(box, text);
    if (c.typed == 0) return;
    DWORD_PTR result = 0;
    SendMessageTimeoutW(box, EM_SETSEL, text.size(), text.size(), SMTO_ABORTIFHUNG, 5000, &result);
    PostMessageW(box, WM_CHAR, c.typed, 1);
    const std::wstring want = text + c.typed;
    for (int i = 0; i < 500 && TextOfW(box) != want; ++i) Sleep(2);
    EXPECT_EQ(TextOfW(box), want) << "the typed character reaches the box as it is";
}

TEST(ExactText, BoxTextWithoutAnExactFormInTheCodePageEndsTheJobWithCode1) {
    if (GetACP() != 1252) GTEST_SKIP() << "the cases are chosen for code page 1252; this system uses " << GetACP();
    const BoxCase cases[] = {
        // As "?????" the last component is a wildcard: spool\ would be emptied.
        {"path_cyrillic", false, L"{W}\\spool\\" + kCyrillic},
        {"path_japanese_separator", false, L"{W}\\spool\\" + kJapanese + L"\\"},
        // By best fit: spool\Osaka.
        {"path_best_fit", false, L"{W}\\spool\\" + kMacron},
        // Typed, it arrives as "?" unless the program takes its messages as Unicode.
        {"path_typed_cyrillic", false, L"{W}\\spool\\", L'\u044f'},
        // By best fit: the limit 0.
        {"size_best_fit", true, kFullwidthZero},
    };
    StartAllThenCheck(
        cases,
        [](const BoxCase& c) {
            NamedRun run{WorkDir(c.name), {}, nullptr};
            MakeNamedDirectories(run.work);
            // Started on another directory with a limit that keeps it: only the box decides.
            MakeDirectory(run.work.Path("other"));
            MakeFile(run.work.Path("other\\o.dat"), 2000000);
            run.before = ListTreeW(Wide(run.work.Root()));
            return run;
        },
        [](const BoxCase& c, NamedRun& run) {
            run.vorla = std::make_unique<Vorla>(run.work, run.work.Path("other\\") + (c.sizeBox ? " 1000" : " 0"));
        },
        [](const BoxCase& c, NamedRun& run) {
            HWND window = run.vorla->WaitMainWindow();
            ASSERT_NE(window, nullptr);
            PutIntoBox(c.sizeBox ? SizeBox(window) : PathBox(window), run.work, c);
            ASSERT_FALSE(LogContains(run.work.Log(), "|ricerca ")) << "put into the box after the job started";
        },
        [](const BoxCase& c, NamedRun& run) {
            EXPECT_EQ(run.vorla->WaitExit(), 1);
            EXPECT_EQ(LastRunTexts(ReadLogLines(run.work.Log())),
                      (std::vector<std::string>{"path = " + run.work.Path("other\\"),
                                                std::string("size = ") + (c.sizeBox ? "1000" : "0")}))
                << "nothing listed";
            EXPECT_EQ(WithoutLog(ListTreeW(Wide(run.work.Root()))), run.before);
        });
}

// The log is kept beside the program. Read through the ANSI functions, the
// program's own path "...\Ōsaka\vorla.exe" would be "...\Osaka\vorla.exe", and
// the log would go into another folder, perhaps another copy's.
TEST(ExactText, ProgramFolderWithoutAnExactFormKeepsNoLogAnywhere) {
    if (GetACP() != 1252) GTEST_SKIP() << "the name is chosen for code page 1252; this system uses " << GetACP();
    WorkDir work;
    const std::wstring root = Wide(work.Root());
    MakeDirectoryW(root + kMacron);
    MakeDirectoryW(root + L"Osaka");
    MakeFileW(root + L"Osaka\\other.dat", 10);
    const std::wstring exe = root + kMacron + L"\\vorla.exe";
    ASSERT_TRUE(CopyFileW(Wide(work.Exe()).c_str(), exe.c_str(), TRUE));
    MakeFile(work.Spool() + "a.dat", 2000000);
    const WideTree before = ListTreeW(root);

    Vorla vorla(work, exe, Wide(work.Spool()) + L" 0");
    HWND box = vorla.WaitMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ReadMessageBox(box).text, "AGENTE: impossibile fare lo start-up del file di log !");
    PressOk(box);
    EXPECT_EQ(vorla.WaitExit(), 1);
    EXPECT_EQ(ListTreeW(root), before) << "no log in either folder, nothing deleted";
}

}  // namespace
}  // namespace e2e
