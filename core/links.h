#pragma once
// Entries that lead out of the tree they are listed in. A listing tells a link
// by its reparse tag; the shell may also treat a folder as a stand-in for a
// place elsewhere by its name alone. Neither is handed to the shell to empty:
// it could delete what the link leads to.
#include <cstdint>
#include <string_view>

namespace vorla {

// As a listing gives them: the entry's attributes, and its reparse tag (the
// listing's first reserved field) when the attributes say it is a reparse point.
constexpr std::uint32_t kDirectoryAttribute = 0x10;
constexpr std::uint32_t kReparsePointAttribute = 0x400;

// A tag as the system makes them: no bit in the reserved range, and above the
// three reserved values. A field the listing did not fill fails this.
bool IsValidReparseTag(std::uint32_t tag);

// A tag that makes its entry a name for another one (junctions, mount points,
// symbolic links of every kind): the name-surrogate bit.
bool IsNameSurrogateTag(std::uint32_t tag);

// True when a listed entry is, or may be, a link: a reparse point whose tag is
// a name surrogate, or one whose listing gives no valid tag (Wine lists a Unix
// link to a directory as a directory and a reparse point, and fills no tag).
// Data reparse points (cloud placeholders, deduplicated, compressed and tiered
// files) hold their data where they are: they are no links.
bool ListedAsLink(std::uint32_t attributes, std::uint32_t tag);

// A folder name that makes the shell take the folder for a namespace
// junction, a virtual folder the class "{...}" stands for: anything, then
// ".{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" with hexadecimal digits in either
// case. Only ASCII is looked at: a double-byte name misread here is refused,
// never let through.
bool IsNamespaceJunctionName(std::string_view name);

}  // namespace vorla
