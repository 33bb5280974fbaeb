#pragma once
// Turns the directory the caller named (argument 1, or the text of the path box)
// into the directory to watch, ending with its separator.
//
// The result never names more than the caller did: "C:\spool" is "C:\spool\",
// never its parent "C:\", and a name that does not exist without a trailing
// separator gives no directory at all.
#include <functional>
#include <string>
#include <string_view>

#include "textutil.h"

namespace vorla {

struct PathQueries {
    std::function<bool(const std::string&)> isDirectory;  // an existing directory
    std::function<bool(const std::string&)> isFile;       // an existing file, not a directory
    LeadBytePredicate isLead = nullptr;
};

// The input trimmed, with every "/" turned into "\".
std::string NormaliseWatchArgument(std::string_view text, LeadBytePredicate isLead = nullptr);

// Empty when the text names no directory this program may watch; otherwise a
// directory that ends with "\" or ":".
std::string ResolveWatchDir(std::string_view text, const PathQueries& queries);

}  // namespace vorla
