// Times one whole Windows process and records its peak working set.
//
//   vorla_bench.exe PROGRAM [ARGUMENTS...]
//
// Prints one line:  wall_us=<microseconds> peak_ws=<bytes> exit=<code>
// wall_us runs from just before CreateProcessA to the moment the process is
// seen to have ended. The peak working set is read with GetProcessMemoryInfo
// while the process runs, every few milliseconds, and the largest value kept:
// once the process has ended its counters can no longer be read under Wine.
// Exit code 0 when the program ran (whatever its own exit code), 2 otherwise.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Quotes an argument the way the C runtime splits it again.
std::string Quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

SIZE_T PeakWorkingSet(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vorla_bench.exe PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    std::string commandLine = Quoted(argv[1]);
    for (int i = 2; i < argc; ++i) commandLine += " " + Quoted(argv[i]);

    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ::QueryPerformanceCounter(&start);
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        std::fprintf(stderr, "vorla_bench: cannot start %s (error %lu)\n", argv[1], ::GetLastError());
        return 2;
    }
    ::CloseHandle(process.hThread);

    SIZE_T peak = 0;
    for (;;) {
        const DWORD waited = ::WaitForSingleObject(process.hProcess, 5);
        if (waited == WAIT_OBJECT_0) break;
        if (waited != WAIT_TIMEOUT) {
            std::fprintf(stderr, "vorla_bench: cannot wait for %s (error %lu)\n", argv[1], ::GetLastError());
            return 2;
        }
        peak = std::max(peak, PeakWorkingSet(process.hProcess));
    }
    ::QueryPerformanceCounter(&end);
    peak = std::max(peak, PeakWorkingSet(process.hProcess));

    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hProcess);

    const long long micros = (end.QuadPart - start.QuadPart) * 1000000LL / frequency.QuadPart;
    std::printf("wall_us=%lld peak_ws=%lu exit=%lu\n", micros, static_cast<unsigned long>(peak),
                static_cast<unsigned long>(exitCode));
    return 0;
}
