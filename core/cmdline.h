#pragma once
// The program's own command-line rule. It is deliberately not the C runtime's
// argv rule: a backslash is always an ordinary character, so a quoted directory
// keeps its trailing "\" ("C:\My Files\" arrives as C:\My Files\).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorla {

// Every token of the line, the program's own name first. The line ends at the
// first NUL, if any.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Token `index` of the line (0 is the program name); empty when missing.
std::string ParamStr(std::string_view line, std::size_t index);

}  // namespace vorla
