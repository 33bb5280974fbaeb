#pragma once
// The file-system redirector, seen from this 32-bit program: on 64-bit
// Windows it sends names under System32 to SysWOW64.
#include <string>

// True when this process runs under WOW64 and the redirector moves the
// directory (any path Windows resolves against the current directory), or may
// move it: listing or emptying it would reach another directory.
bool MovedByWow64(const std::string& directory);
