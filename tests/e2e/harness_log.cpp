// The harness's reading of the log: its lines, stamps, banner and blocks.
#include <gtest/gtest.h>

#include <regex>

#include "harness.h"

namespace e2e {

// ---------------------------------------------------------------- the log

std::vector<std::string> ReadLogLines(const std::string& path) {
    const std::string bytes = ReadBytes(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t lf = bytes.find('\n', start);
        if (lf == std::string::npos) {
            ADD_FAILURE() << "last log line has no CR LF: \"" << bytes.substr(start) << "\"";
            lines.push_back(bytes.substr(start));
            break;
        }
        if (lf == start || bytes[lf - 1] != '\r') {
            ADD_FAILURE() << "bare LF after log line " << lines.size() + 1;
        }
        std::string line = bytes.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\r') != std::string::npos) ADD_FAILURE() << "bare CR in log line " << lines.size() + 1;
        lines.push_back(std::move(line));
        start = lf + 1;
    }
    return lines;
}

bool LogContains(const std::string& path, const std::string& text) {
    return IsFile(path) && ReadBytes(path).find(text) != std::string::npos;
}

bool WaitForLog(const std::string& path, const std::string& text, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!LogContains(path, text)) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(1);
    }
    return true;
}

namespace {

const std::regex& StampPattern() {
    static const std::regex pattern(R"(^(1\|\d\d\.\d\d\.\d{4}\|\d\d:\d\d:\d\d\|)(.*)$)");
    return pattern;
}

}  // namespace

std::optional<std::string> StampedText(const std::string& line) {
    std::smatch m;
    if (!std::regex_match(line, m, StampPattern())) return std::nullopt;
    return m[2].str();
}

std::string StampOf(const std::string& line) {
    std::smatch m;
    return std::regex_match(line, m, StampPattern()) ? m[1].str() : std::string();
}

void ExpectBanner(const std::vector<std::string>& lines, std::size_t at) {
    ASSERT_GE(lines.size(), at + 6) << "log too short for a banner at line " << at + 1;
    const std::string stars = std::string(13, ' ') + std::string(57, '*');
    static const std::regex created(
        R"(^ {13}\*\*\* File di Log creato in data: \d\d\.\d\d\.\d{4} - \d\d:\d\d:\d\d \*\*\*$)");
    EXPECT_EQ(lines[at], "");
    EXPECT_EQ(lines[at + 1], stars);
    EXPECT_TRUE(std::regex_match(lines[at + 2], created)) << "banner line: \"" << lines[at + 2] << "\"";
    EXPECT_EQ(lines[at + 3], stars);
    EXPECT_EQ(lines[at + 4], "");
    EXPECT_EQ(lines[at + 5], "");
}

void ExpectStartUpBlock(const std::vector<std::string>& lines, std::size_t at) {
    ASSERT_GE(lines.size(), at + 4) << "log too short for a start-up block at line " << at + 1;
    EXPECT_EQ(lines[at], "");
    EXPECT_EQ(lines[at + 1], "");
    EXPECT_EQ(StampedText(lines[at + 2]).value_or("<unstamped>" + lines[at + 2]), "Start Up AGENTE");
    EXPECT_EQ(StampedText(lines[at + 3]).value_or("<unstamped>" + lines[at + 3]), "Who: vorla");
    EXPECT_EQ(StampOf(lines[at + 2]), StampOf(lines[at + 3])) << "the start-up block takes one stamp";
}

std::vector<std::string> LastRunTexts(const std::vector<std::string>& lines) {
    std::size_t after = std::string::npos;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        if (lines[i - 3].empty() && lines[i - 2].empty() && StampedText(lines[i - 1]) == "Start Up AGENTE" &&
            StampedText(lines[i]) == "Who: vorla") {
            after = i + 1;
        }
    }
    if (after == std::string::npos) {
        ADD_FAILURE() << "no start-up block in the log";
        return {};
    }
    std::vector<std::string> texts;
    for (std::size_t i = after; i < lines.size(); ++i) {
        texts.push_back(StampedText(lines[i]).value_or("<unstamped>" + lines[i]));
    }
    return texts;
}

std::vector<std::string> ShutDownBlock(int messages) {
    return {"Num. of messages: " + std::to_string(messages), "Num. of warnings: 0", "ShutDown Agente of vorla"};
}

}  // namespace e2e
