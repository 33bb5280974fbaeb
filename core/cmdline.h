#pragma once
// The program's own command-line rule. It is deliberately not the C runtime's
// argv rule: a backslash is always an ordinary character, so a quoted directory
// keeps its trailing "\" ("C:\My Files\" arrives as C:\My Files\).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorla {

// Every token of the line, the program's own name first. The line ends at the
// first NUL, if any.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Token `index` of the line (0 is the program name); empty when missing.
std::string ParamStr(std::string_view line, std::size_t index);

// The same rule on the Unicode line. Blanks, control characters and quotes are
// the same characters in every code page, and no other character turns into one
// of them when converted exactly, so converting each token gives what the split
// of the converted line gives.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

// Unicode text in the system code page, or nothing when some character of it
// has no exact form there (it would arrive as "?" or as a look-alike).
using ExactConversion = std::optional<std::string> (*)(std::wstring_view);

// Token `index` of the Unicode line in the code page: empty when missing,
// nothing when the token cannot be spelt exactly.
std::optional<std::string> ExactParamStr(std::wstring_view line, std::size_t index, ExactConversion convert);

}  // namespace vorla
