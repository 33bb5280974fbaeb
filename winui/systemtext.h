#pragma once
// The system's text: exact conversions between Unicode and the system code
// page, and the regional settings that shape the text the program writes.
#include <optional>
#include <string>
#include <string_view>

namespace winui {

// Unicode text in the system code page, or nothing when a character of it has
// no exact form there: it would reach a file function as "?" (a wildcard) or as
// a look-alike naming another file.
std::optional<std::string> ExactAnsi(std::wstring_view text);
// Text of the system code page in Unicode; nothing when it is not valid there.
std::optional<std::wstring> WideFromAnsi(std::string_view text);

// The user's regional time separator when it is one character, ":" otherwise.
// Read at first use and again whenever the system announces a settings change.
char TimeSeparator();
void RefreshRegionalSettings();

}  // namespace winui
