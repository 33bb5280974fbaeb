// Starts a program on a window station and desktop of its own, which nobody
// can see: the place Task Scheduler gives a task that runs whether its user is
// logged on or not. Waits for the program and exits with its exit code.
//   vorla_hidden_starter "WORKING FOLDER" COMMAND LINE...
// Exit code 120 when the station could not be made or is visible after all,
// 121 when the program could not be started.
#include <windows.h>

#include <cstdio>
#include <string>

#include "winui/handles.h"

namespace {

constexpr int kNoHiddenStation = 120;
constexpr int kNotStarted = 121;

// The rest of the command line after `skip` tokens, as written (quotes kept).
const char* AfterTokens(const char* line, int skip) {
    for (int i = 0; i < skip; ++i) {
        while (*line == ' ' || *line == '\t') ++line;
        bool quoted = false;
        for (; *line && (quoted || (*line != ' ' && *line != '\t')); ++line) {
            if (*line == '"') quoted = !quoted;
        }
    }
    while (*line == ' ' || *line == '\t') ++line;
    return line;
}

std::string Unquoted(const char* token) {
    std::string s;
    for (; *token && *token != ' ' && *token != '\t'; ++token) {
        if (*token == '"') {
            for (++token; *token && *token != '"'; ++token) s += *token;
            if (!*token) break;
        } else {
            s += *token;
        }
    }
    return s;
}

}  // namespace

int main() {
    const char* line = ::GetCommandLineA();
    const std::string folder = Unquoted(AfterTokens(line, 1));
    std::string command = AfterTokens(line, 2);
    if (folder.empty() || command.empty()) {
        std::fprintf(stderr, "usage: vorla_hidden_starter FOLDER COMMAND LINE...\n");
        return 2;
    }

    const std::string stationName = "vorla-hidden-" + std::to_string(::GetCurrentProcessId());
    const winui::unique_hwinsta station(::CreateWindowStationA(stationName.c_str(), 0, WINSTA_ALL_ACCESS, nullptr));
    if (!station) {
        std::fprintf(stderr, "CreateWindowStation failed: %lu\n", ::GetLastError());
        return kNoHiddenStation;
    }
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (!::GetUserObjectInformationA(station.get(), UOI_FLAGS, &flags, sizeof flags, &needed) ||
        (flags.dwFlags & WSF_VISIBLE)) {
        std::fprintf(stderr, "the new window station is visible, or its flags cannot be read\n");
        return kNoHiddenStation;
    }
    // A desktop is made on the caller's own station: switch there for it, and back.
    HWINSTA own = ::GetProcessWindowStation();
    if (!::SetProcessWindowStation(station.get())) {
        std::fprintf(stderr, "SetProcessWindowStation failed: %lu\n", ::GetLastError());
        return kNoHiddenStation;
    }
    const winui::unique_hdesk desktop(::CreateDesktopA("Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr));
    const DWORD desktopError = ::GetLastError();
    ::SetProcessWindowStation(own);
    if (!desktop) {
        std::fprintf(stderr, "CreateDesktop failed: %lu\n", desktopError);
        return kNoHiddenStation;
    }

    std::string desktopName = stationName + "\\Default";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.lpDesktop = desktopName.data();
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
        std::fprintf(stderr, "cannot start %s: %lu\n", command.c_str(), ::GetLastError());
        return kNotStarted;
    }
    const winui::unique_handle process(pi.hProcess);
    const winui::unique_handle thread(pi.hThread);
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
}
