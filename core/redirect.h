#pragma once
// Where a 32-bit program on 64-bit Windows really arrives. The system's
// file-system redirector sends every name under the Windows folder's System32
// (and lastgood\System32) to another folder, SysWOW64, without a word: the
// program would list and empty a directory other than the one it names.
#include <string_view>

#include "textutil.h"

namespace vorla {

// True when the redirector moves `path` (a full path, "\" or "/" between its
// names) or may move it: System32 itself and everything below it except the
// subfolders that both Windows and Wine leave in place (catroot, catroot2,
// drivers\etc, logfiles, spool; DriverStore is moved by Wine), and
// lastgood\System32. Sysnative, the way from a 32-bit program to the real
// System32, is not moved. Names compare without regard to case, "." and ".."
// are taken as Windows takes them, and a "\\?\" path as it is written. A path
// that is not full (relative, drive-relative, rooted without a drive), or a
// Windows folder that is not one, cannot be placed: true. A network path is
// never moved.
bool MovedByWow64Redirector(std::string_view path, std::string_view windowsFolder, LeadBytePredicate isLead = nullptr);

}  // namespace vorla
