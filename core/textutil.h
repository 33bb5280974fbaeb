#pragma once
// Small text helpers shared by the program and its tests. No Win32 here: this
// code also builds natively on Linux for fuzzing and sanitizers.
#include <string>
#include <string_view>

namespace vorla {

// Tells whether a byte starts a double-byte character in the active code page.
// Null means a single-byte code page.
using LeadBytePredicate = bool (*)(unsigned char);

// Removes leading and trailing characters with codes 0 to 32.
std::string Trim(std::string_view s);

// Everything up to and including the last "\" or ":"; empty when there is neither.
// A "\" that is the second byte of a double-byte character is no separator.
std::string ExtractFilePath(std::string_view path, LeadBytePredicate isLead = nullptr);

// True when the last character is a "\" or ":" (and not the trail of a double-byte character).
bool EndsWithSeparator(std::string_view path, LeadBytePredicate isLead = nullptr);

// True for a name of dots and blanks only other than "." and "..", such as
// "..." or ". .": Windows drops trailing dots and blanks, so joined to its
// directory such a name names the directory itself, and Wine reads "...",
// for one, as "..", the parent.
bool IsDotsAndBlanksName(std::string_view name);

// True when the text holds a character with a code from 1 to 31. Windows allows
// none of them in a name; a Linux name under Wine may hold any, and a file
// function that takes such a name refuses it, strips it or stops at it.
bool HasControlCharacter(std::string_view text);

// True when a name that a directory listing gave can only be an entry of that
// directory: not empty, not "." or "..", not dots and blanks only, no control
// character, and no "\", "/" or ":" outside double-byte characters. A listing
// in the code page writes a character it cannot spell as a look-alike, and a
// fullwidth "\" or "/" as a real one.
bool IsPlainEntryName(std::string_view name, LeadBytePredicate isLead = nullptr);

}  // namespace vorla
