// vorla-log.exe on logs that the real vorla.exe wrote here, one run for each
// outcome: each run read back field by field, in JSON, CSV and text, from one
// log and from several at once; then a log that vorla began anew, alone and
// joined after another one.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.h"

namespace e2e {
namespace {

using Json = nlohmann::json;

struct ReaderResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs vorla-log.exe with `arguments`, its output and errors in files of `work`.
ReaderResult RunReader(const WorkDir& work, const std::string& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Files of their own for each call: Wine may still hold the last ones for a moment.
    static int calls = 0;
    ++calls;
    const std::string outPath = work.Path("reader-" + std::to_string(calls) + ".out");
    const std::string errPath = work.Path("reader-" + std::to_string(calls) + ".err");
    ReaderResult r;
    {
        const winui::unique_hfile out(CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        const winui::unique_hfile err(CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out || !err) {
            ADD_FAILURE() << "cannot make the reader's output files";
            return r;
        }
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = INVALID_HANDLE_VALUE;
        si.hStdOutput = out.get();
        si.hStdError = err.get();
        std::string line = "\"" + EnvPath("VORLA_LOG_EXE") + "\" " + arguments;
        line.push_back('\0');
        PROCESS_INFORMATION pi{};
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                            work.Root().c_str(), &si, &pi)) {
            ADD_FAILURE() << "cannot start " << line;
            return r;
        }
        const winui::unique_handle process(pi.hProcess);
        CloseHandle(pi.hThread);
        if (WaitForSingleObject(process.get(), kExitTimeoutMs) != WAIT_OBJECT_0) {
            TerminateProcess(process.get(), 99);
            ADD_FAILURE() << "vorla-log.exe did not end: " << line;
            return r;
        }
        DWORD code = 0;
        GetExitCodeProcess(process.get(), &code);
        r.exitCode = static_cast<int>(code);
    }
    r.out = ReadBytes(outPath);
    r.err = ReadBytes(errPath);
    return r;
}

std::vector<Json> JsonLines(const std::string& text) {
    std::vector<Json> lines;
    std::size_t b = 0;
    while (b < text.size()) {
        std::size_t e = text.find('\n', b);
        if (e == std::string::npos) e = text.size();
        lines.push_back(Json::parse(text.substr(b, e - b)));
        b = e + 1;
    }
    return lines;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The ISO 8601 form of the stamp of the log's line number `line` (from 1).
std::string IsoStampOfLine(const std::vector<std::string>& lines, std::size_t line) {
    const std::string stamp = StampOf(lines.at(line - 1));  // "1|dd.mm.yyyy|hh:nn:ss|"
    const std::string d = stamp.substr(2, 10), t = stamp.substr(13, 8);
    return d.substr(6, 4) + "-" + d.substr(3, 2) + "-" + d.substr(0, 2) + "T" + t.substr(0, 2) + ":" + t.substr(3, 2) +
           ":" + t.substr(6, 2);
}

int RunVorla(const WorkDir& work, const std::string& arguments) {
    Vorla vorla(work, arguments);
    return vorla.WaitExit();
}

// What each run of the fleet's log must read as.
struct Expected {
    const char* name;
    int exitCode;
    const char* outcome;
    Json total;  // null: cannot tell
    Json limit;
    std::vector<std::string> stayed;
    Json allGone;
    Json freed;
    const char* reasonHas;  // "" when there is no reason
};

TEST(Reader, EachOutcomeOfTheRealProgramReadsBackFieldByField) {
    WorkDir work;
    const std::string spool = work.Spool();
    std::vector<Expected> want;
    std::vector<int> codes;

    // Within the limit.
    MakeFiles(spool, {{"a.dat", 400000}});
    codes.push_back(RunVorla(work, spool + " 1"));
    want.push_back({"under the limit", 0, "under_limit", 400000, 1, {}, nullptr, 0, ""});

    // Over it, files only: the log shows every one gone.
    MakeFiles(spool, {{"a.dat", 1500000}, {"b.dat", 600000}});
    codes.push_back(RunVorla(work, spool + " 1"));
    want.push_back({"emptied", 0, "emptied", 2100000, 1, {}, true, 2100000, ""});

    // Over it with a subdirectory, whose staying the log would not show.
    MakeFiles(spool, {{"c.dat", 2000000}, {"old\\d.dat", 5}});
    codes.push_back(RunVorla(work, spool + " 1"));
    want.push_back({"emptied with a subdirectory", 0, "emptied", 2000000, 1, {}, nullptr, 2000000, ""});

    // A file another program holds without letting it be deleted, its name
    // outside ASCII: the log has it in the code page (1252 here), the reader in UTF-8.
    MakeFiles(spool, {{"h\xe9ld.dat", 2000000}, {"e.dat", 5}});
    {
        HeldFile held(spool + "h\xe9ld.dat", 0);
        codes.push_back(RunVorla(work, spool + " 0"));
    }
    want.push_back({"a held file stayed", 2, "entries_stayed", 2000005, 0, {"h\xc3\xa9ld.dat"}, false, nullptr, ""});
    RemoveTree(spool);
    MakeDirectory(spool);

    // A directory that cannot be listed.
    codes.push_back(RunVorla(work, work.Path("gone\\") + " 0"));
    want.push_back({"not listed", 1, "failed", 0, 0, {}, nullptr, 0, "could not be listed"});

    // A limit that is no number.
    MakeFiles(spool, {{"f.dat", 5}});
    codes.push_back(RunVorla(work, spool + " abc"));
    want.push_back({"limit no number", 1, "failed", 5, nullptr, {}, nullptr, 0, "is not a number"});

    // Killed while it lists the directory.
    MakeManyEntries(spool, "reader-kill", 10000, 20);
    {
        Vorla vorla(work, spool + " 0");
        ASSERT_TRUE(WaitForLog(work.Log(), "nnnnnnnnnn.dat size=0"));
        vorla.Kill();
    }
    {
        const std::string log = ReadBytes(work.Log());
        ASSERT_EQ(log.find("totsize=", log.rfind("Start Up AGENTE")), std::string::npos)
            << "killed only after the listing; the case did not happen";
    }
    codes.push_back(99);
    want.push_back(
        {"killed in the listing", 99, "ended_from_outside", nullptr, 0, {}, nullptr, 0, "during the listing"});
    RemoveTree(spool);
    MakeDirectory(spool);

    // No arguments at all.
    codes.push_back(RunVorla(work, ""));
    want.push_back({"no arguments", 1, "failed", nullptr, nullptr, {}, nullptr, 0, "argument was missing"});

    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(codes[i], want[i].exitCode) << want[i].name;

    const std::vector<std::string> lines = ReadLogLines(work.Log());
    std::vector<std::size_t> startLines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (StampedText(lines[i]) == "Start Up AGENTE") startLines.push_back(i + 1);
    }
    ASSERT_EQ(startLines.size(), want.size());

    const ReaderResult json = RunReader(work, "--json vorla.LOG");
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.err, "") << "a clean log";
    const std::vector<Json> objects = JsonLines(json.out);
    ASSERT_EQ(objects.size(), want.size() + 1) << json.out;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Expected& w = want[i];
        const Json& o = objects[i];
        SCOPED_TRACE(w.name);
        EXPECT_EQ(o["record"], "run");
        EXPECT_EQ(o["file"], "vorla.LOG");
        EXPECT_EQ(o["line"], startLines[i]);
        EXPECT_EQ(o["start"], IsoStampOfLine(lines, startLines[i]));
        EXPECT_EQ(o["outcome"], w.outcome);
        EXPECT_EQ(o["total_bytes"], w.total);
        EXPECT_EQ(o["total_mb"], w.total.is_null() ? Json(nullptr) : Json(w.total.get<std::int64_t>() / 1000000));
        EXPECT_EQ(o["limit_mb"], w.limit);
        EXPECT_EQ(o["stayed"], Json(w.stayed));
        EXPECT_EQ(o["stayed_count"], w.stayed.size());
        EXPECT_EQ(o["all_gone"], w.allGone);
        EXPECT_EQ(o["freed_bytes"], w.freed);
        if (*w.reasonHas) {
            ASSERT_TRUE(o["reason"].is_string());
            EXPECT_NE(o["reason"].get<std::string>().find(w.reasonHas), std::string::npos) << o["reason"];
        } else {
            EXPECT_TRUE(o["reason"].is_null()) << o["reason"];
        }
        // A job waits two seconds before it lists; a run stopped by its command line does not.
        ASSERT_TRUE(o["seconds"].is_number());
        if (!w.total.is_null() || std::string(w.outcome) == "ended_from_outside") {
            EXPECT_GE(o["seconds"], 2);
        }
        const bool hasDir = std::string(w.name) != "no arguments";
        EXPECT_EQ(o["directory"],
                  hasDir ? Json(std::string(w.name) == "not listed" ? work.Path("gone\\") : spool) : Json(nullptr));
    }
    const Json& summary = objects.back();
    EXPECT_EQ(summary["record"], "summary");
    EXPECT_EQ(summary["runs"], want.size());
    EXPECT_EQ(summary["emptied"], 2);
    EXPECT_EQ(summary["failures"], 4) << "three failed, one ended from outside";
    EXPECT_EQ(summary["freed_bytes"], 2100000 + 2000000);
    EXPECT_EQ(summary["last_run"]["line"], startLines.back());

    // CSV: a byte-order mark, a header and a row per run, as many columns each; text: a line per run and the summary.
    const ReaderResult csv = RunReader(work, "--csv vorla.LOG");
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_EQ(Count(csv.out, "\r\n"), want.size() + 1);
    EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
              "\xEF\xBB\xBF"
              "file,line,start,end,seconds,directory,total_bytes,total_mb,limit_mb,limit_text,outcome,reason,entries,"
              "stayed_count,stayed,all_gone,freed_bytes,version,application");
    const ReaderResult text = RunReader(work, "vorla.LOG");
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("2,000,005 bytes (2 MB), limit 0 MB  1 entry stayed: h\xc3\xa9ld.dat"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("runs: " + std::to_string(want.size()) + " in 1 log\n"), std::string::npos) << text.out;

    // The same log twice, under two names, as logs gathered from two machines: each run names its file.
    CopyFileA(work.Log().c_str(), work.Path("pc2.LOG").c_str(), FALSE);
    const ReaderResult two = RunReader(work, "--json vorla.LOG pc2.LOG missing.LOG");
    EXPECT_EQ(two.exitCode, 1) << "a log that cannot be read";
    EXPECT_NE(two.err.find("missing.LOG: cannot be read"), std::string::npos) << two.err;
    const std::vector<Json> both = JsonLines(two.out);
    ASSERT_EQ(both.size(), 2 * want.size() + 1);
    EXPECT_EQ(both[want.size()]["file"], "pc2.LOG");
    EXPECT_EQ(both.back()["runs"], 2 * want.size());
    EXPECT_EQ(both.back()["files"], 3);
}

// On Windows a rename does not replace a file that is there: the metrics
// replace the last ones whole, as a collector reading them every minute needs.
TEST(Reader, MetricsReplaceTheLastOnesWhole) {
    WorkDir work;
    const std::string spool = work.Spool();
    MakeFiles(spool, {{"a.dat", 2100000}});
    ASSERT_EQ(RunVorla(work, spool + " 1"), 0);
    WriteBytes(work.Path("vorla.prom"), "vorla_old 1\n");
    for (int i = 0; i < 2; ++i) {
        const ReaderResult r = RunReader(work, "--prom vorla.prom vorla.LOG");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string prom = ReadBytes(work.Path("vorla.prom"));
        EXPECT_EQ(prom.find("vorla_old"), std::string::npos) << prom;
        EXPECT_NE(prom.find(",outcome=\"emptied\"} 1\n"), std::string::npos) << prom;
        EXPECT_NE(prom.find("vorla_freed_bytes_total{"), std::string::npos) << prom;
        // The machine is the name of the log's folder, as Windows spells it.
        std::string folder = work.Root();
        while (!folder.empty() && folder.back() == '\\') folder.pop_back();
        folder = folder.substr(folder.find_last_of('\\') + 1);
        EXPECT_NE(prom.find("{machine=\"" + folder + "\",log=\"vorla.LOG\","), std::string::npos) << prom;
        EXPECT_EQ(GetFileAttributesA(work.Path("vorla.prom.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// Metrics that cannot be put in place, in a folder whose name is no ASCII ("café" in the code page):
// the run says so, and the file written beside the place goes.
TEST(Reader, MetricsNotPutInPlaceLeaveNoTemporaryFile) {
    WorkDir work;
    const std::string spool = work.Spool();
    MakeFiles(spool, {{"a.dat", 5}});
    ASSERT_EQ(RunVorla(work, spool + " 1"), 0);
    const std::string folder = work.Path("caf\xE9");
    MakeDirectory(folder);
    MakeDirectory(folder + "\\vorla.prom");  // a folder where the file would go: no rename replaces it
    const ReaderResult r = RunReader(work, "--prom caf\xE9\\vorla.prom vorla.LOG");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("vorla.prom: cannot be replaced"), std::string::npos) << r.err;
    EXPECT_EQ(GetFileAttributesA((folder + "\\vorla.prom.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A collector reading the last metrics holds them open, sharing reading and writing but not
// deletion, for a moment: the new ones wait for it and take their place.
TEST(Reader, MetricsHeldOpenForAMomentAreReplaced) {
    WorkDir work;
    const std::string spool = work.Spool();
    MakeFiles(spool, {{"a.dat", 5}});
    ASSERT_EQ(RunVorla(work, spool + " 1"), 0);
    WriteBytes(work.Path("vorla.prom"), "vorla_old 1\n");
    HANDLE held = CreateFileA(work.Path("vorla.prom").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        Sleep(500);
        CloseHandle(held);
    });
    const ReaderResult r = RunReader(work, "--prom vorla.prom vorla.LOG");
    release.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string prom = ReadBytes(work.Path("vorla.prom"));
    EXPECT_EQ(prom.find("vorla_old"), std::string::npos) << prom;
    EXPECT_NE(prom.find(",outcome=\"under_limit\"} 1\n"), std::string::npos) << prom;
    EXPECT_EQ(GetFileAttributesA(work.Path("vorla.prom.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Reader, ALogBegunAnewReadsAloneAndJoinedAfterAnother) {
    WorkDir work;
    const std::string spool = work.Spool();
    MakeFiles(spool, {{"a.dat", 5}});
    ASSERT_EQ(RunVorla(work, spool + " 1"), 0);
    const std::string first = ReadBytes(work.Log());
    // Past its size, the log is made afresh by the next run.
    WriteBytes(work.Log(), first + std::string(5000000, 'x') + "\r\n");
    ASSERT_EQ(RunVorla(work, spool + " 1"), 0);
    const std::string anew = ReadBytes(work.Log());
    ASSERT_LT(anew.size(), 5000000u);

    const ReaderResult alone = RunReader(work, "--json vorla.LOG");
    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_EQ(alone.err, "");
    const std::vector<Json> runs = JsonLines(alone.out);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["line"], 9) << "after the banner and the start-up block's empty lines";
    EXPECT_EQ(runs[0]["outcome"], "under_limit");

    // Joined: the older log, then the new one, as a copy or a collector would put them together.
    WriteBytes(work.Path("joined.LOG"), first + anew);
    const ReaderResult joined = RunReader(work, "--json joined.LOG");
    EXPECT_EQ(joined.exitCode, 0);
    EXPECT_NE(joined.err.find("joined.LOG:" + std::to_string(Count(first, "\r\n") + 2) + ": the log begins anew"),
              std::string::npos)
        << joined.err;
    const std::vector<Json> both = JsonLines(joined.out);
    ASSERT_EQ(both.size(), 3u);
    EXPECT_EQ(both[0]["outcome"], "under_limit");
    EXPECT_EQ(both[1]["outcome"], "under_limit");
    EXPECT_EQ(both[1]["line"], Count(first, "\r\n") + 9);
}

}  // namespace
}  // namespace e2e
