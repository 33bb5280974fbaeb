#pragma once
// What the harness's own files share and its callers do not see.
#include <windows.h>

#include <stdexcept>
#include <string>

namespace e2e::detail {

// Set-up that cannot go on: the test ends with the step that failed and the system's reason.
[[noreturn]] inline void Fail(const std::string& what) {
    throw std::runtime_error(what + " (Win32 error " + std::to_string(GetLastError()) + ")");
}

}  // namespace e2e::detail
