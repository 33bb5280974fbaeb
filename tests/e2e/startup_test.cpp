// The log a run starts with: the banner when the log is new or recreated,
// then the start-up block.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

// An old log of exactly `size` bytes whose first line is recognisable.
std::string OldLog(std::size_t size) {
    const std::string head = "OLD RUN\r\n";
    return head + std::string(size - head.size() - 2, 'x') + "\r\n";
}

TEST(StartUp, OldLogIsAppendedToUpTo5000000BytesAndRecreatedBeyond) {
    struct Case {
        const char* name;
        std::int64_t size;  // of the old log
        bool recreated;
    };
    const Case cases[] = {
        {"small", 9 + 2 + 100, false},
        {"exactly_5000000", 5000000, false},
        {"one_byte_more", 5000001, true},
        // Sizes that a 32-bit measure would see as negative or tiny.
        {"2_GiB", 2147483648LL, true},
        {"4_GiB_and_1", 4294967297LL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir work(c.name);
        std::string old;
        if (c.size <= 5000001) {
            old = OldLog(static_cast<std::size_t>(c.size));
            WriteBytes(work.Log(), old);
        } else {
            MakeFile(work.Log(), c.size);
        }

        Vorla vorla(work, "");
        EXPECT_EQ(vorla.WaitExit(), 1);

        if (!c.recreated) {
            ASSERT_LT(FileSize(work.Log()), 6000000);
            const std::string bytes = ReadBytes(work.Log());
            EXPECT_EQ(bytes.compare(0, old.size(), old), 0) << "the old content stays in front";
            const std::vector<std::string> lines = ReadLogLines(work.Log());
            const std::size_t oldLines = static_cast<std::size_t>(std::count(old.begin(), old.end(), '\n'));
            ASSERT_EQ(lines.size(), oldLines + 4) << "start-up block appended, no banner";
            ExpectStartUpBlock(lines, oldLines);
        } else {
            ASSERT_LT(FileSize(work.Log()), 1000) << "the old log is gone";
            const std::vector<std::string> lines = ReadLogLines(work.Log());
            ASSERT_EQ(lines.size(), 10u);
            ExpectBanner(lines, 0);
            ExpectStartUpBlock(lines, 6);
        }
    }
}

// What vorla asks of SetProcessMitigationPolicy, read where the system takes
// it: the test is vorla's debugger, with a breakpoint at the function's entry,
// and reads the policy's number, its flags and their size from the call's
// arguments on the stack. A policy asked for in audit mode only reports the
// links it would refuse, and follows them.
struct PolicyCall {
    DWORD policy = 0;
    DWORD flags = 0;
    DWORD length = 0;
};

std::vector<PolicyCall> MitigationPoliciesAskedFor(const WorkDir& work, const std::string& arguments, int& exitCode) {
    // Where the test finds the function, vorla does: the system's DLLs lie at the same address in
    // every process of a session.
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto* const target =
        reinterpret_cast<BYTE*>(kernel ? GetProcAddress(kernel, "SetProcessMitigationPolicy") : nullptr);
    std::vector<PolicyCall> calls;
    exitCode = -1;
    if (!target) return calls;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = "\"" + work.Exe() + "\" " + arguments;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        work.Root().c_str(), &si, &pi)) {
        ADD_FAILURE() << "cannot start " << line << " under the test's debugger: " << GetLastError();
        return calls;
    }
    const winui::unique_handle process(pi.hProcess);
    const winui::unique_handle mainThread(pi.hThread);
    const BYTE breakpoint = 0xCC;
    BYTE original = 0;
    bool armed = false;
    // Placed once the DLL that holds the function is mapped in vorla.
    const auto arm = [&] {
        if (armed || !ReadProcessMemory(process.get(), target, &original, 1, nullptr)) return;
        armed = WriteProcessMemory(process.get(), target, &breakpoint, 1, nullptr) != FALSE;
        FlushInstructionCache(process.get(), target, 1);
    };
    const DWORD deadline = GetTickCount() + kExitTimeoutMs;
    for (;;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, 1000)) {
            if (static_cast<LONG>(GetTickCount() - deadline) < 0) continue;
            ADD_FAILURE() << "vorla did not end under the debugger";
            TerminateProcess(process.get(), 99);
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
            arm();
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
            arm();
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            const winui::unique_handle thread(
                OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, event.dwThreadId));
            CONTEXT context{};
            context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
            if (record.ExceptionCode == EXCEPTION_BREAKPOINT && record.ExceptionAddress == target && armed && thread &&
                GetThreadContext(thread.get(), &context)) {
                // At the entry: the return address, then the three arguments.
                DWORD stack[4] = {};
                PolicyCall call;
                if (ReadProcessMemory(process.get(), reinterpret_cast<void*>(static_cast<DWORD_PTR>(context.Esp)),
                                      stack, sizeof stack, nullptr)) {
                    call.policy = stack[1];
                    call.length = stack[3];
                    ReadProcessMemory(process.get(), reinterpret_cast<void*>(static_cast<DWORD_PTR>(stack[2])),
                                      &call.flags, sizeof call.flags, nullptr);
                }
                calls.push_back(call);
                // On with the function's own first byte, one step, then the breakpoint again.
                WriteProcessMemory(process.get(), target, &original, 1, nullptr);
                FlushInstructionCache(process.get(), target, 1);
                context.Eip = static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(target));
                context.EFlags |= 0x100;
                SetThreadContext(thread.get(), &context);
                armed = false;
            } else if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && !armed) {
                arm();
            } else if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
                status = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        }
        default:
            break;
        }
        const bool exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
        if (exited) exitCode = static_cast<int>(event.u.ExitProcess.dwExitCode);
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (exited) break;
    }
    return calls;
}

TEST(StartUp, RedirectionTrustIsEnforcedNotOnlyAudited) {
    constexpr DWORD kRedirectionTrustPolicy = 16;
    constexpr DWORD kEnforce = 0x1, kAudit = 0x2;
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (!kernel || !GetProcAddress(kernel, "SetProcessMitigationPolicy")) {
        GTEST_SKIP() << "this system has no SetProcessMitigationPolicy";
    }
    WorkDir work;
    MakeFile(work.Spool() + "a.dat", 10);
    int code = -1;
    const std::vector<PolicyCall> calls = MitigationPoliciesAskedFor(work, work.Spool() + " 1000", code);
    EXPECT_EQ(code, 0) << "the run goes on as any other";
    const auto asked = std::find_if(calls.begin(), calls.end(),
                                    [](const PolicyCall& c) { return c.policy == kRedirectionTrustPolicy; });
    ASSERT_NE(asked, calls.end()) << "redirection trust was not asked for (" << calls.size() << " calls)";
    EXPECT_EQ(asked->length, sizeof(DWORD));
    EXPECT_EQ(asked->flags & kEnforce, kEnforce) << "flags " << asked->flags;
    EXPECT_EQ(asked->flags & kAudit, 0u) << "flags " << asked->flags;
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const PolicyCall& c) { return c.policy == kRedirectionTrustPolicy; }),
              1)
        << "asked for once";
}

}  // namespace
}  // namespace e2e
