// The argument rule never names more than the caller did: whatever the names
// on disk, the result is empty or the caller's own text (or its directory
// part) ending with a separator.
// Run by CTest in the native build as fuzz_watchdir_corpus (its seeds), fuzz_watchdir_run and
// fuzz_watchdir_regressions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/textutil.h"
#include "core/watchdir.h"
#include "fuzz/check.h"

namespace {

bool ShiftJisLead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Whether the last character is "\" or ":", walking character by character:
// a lead byte takes the byte after it along.
bool EndsWithRealSeparator(const std::string& s, vorla::LeadBytePredicate lead) {
    std::size_t i = 0;
    std::size_t last = 0;
    while (i < s.size()) {
        last = i;
        const bool pair = lead && lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size();
        i += pair ? 2 : 1;
    }
    return !s.empty() && last + 1 == s.size() && (s[last] == '\\' || s[last] == ':');
}

std::uint32_t Hash(std::uint8_t seed, const std::string& name) {
    std::uint32_t h = 2166136261u ^ seed;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

// A file system decided by the input: each name is a directory, a file or
// missing, by its hash and the seed.
struct Disk {
    std::uint8_t seed = 0;
    std::vector<std::string> asked;

    int Kind(const std::string& name) const { return static_cast<int>(Hash(seed, name) % 3); }
};

void Check(std::string_view text, std::uint8_t flags, Disk& disk, vorla::LeadBytePredicate lead) {
    vorla::PathQueries q;
    if (flags & 1) {
        q.isDirectory = [&disk](const std::string& name) {
            disk.asked.push_back(name);
            return disk.Kind(name) == 0;
        };
    }
    if (flags & 2) {
        q.isFile = [&disk](const std::string& name) {
            disk.asked.push_back(name);
            return disk.Kind(name) == 1;
        };
    }
    q.isLead = lead;

    disk.asked.clear();
    const std::string r = vorla::ResolveWatchDir(text, q);
    const std::string n = vorla::NormaliseWatchArgument(text, lead);
    const std::string part = vorla::ExtractFilePath(n, lead);

    // Only the caller's own name is ever looked up.
    for (const std::string& a : disk.asked) FUZZ_CHECK(a == n);

    const bool directory = (flags & 1) && disk.Kind(n) == 0;
    const bool file = (flags & 2) && disk.Kind(n) == 1;
    const bool wildcard = n.find_first_of("*?", part.size()) != std::string::npos;

    if (part.empty()) FUZZ_CHECK(r.empty());
    if (r.empty()) {
        // Nothing only for a name without its separator that is no directory,
        // wildcard or file, or a directory that cannot take a separator.
        if (part.empty()) return;
        FUZZ_CHECK(!vorla::EndsWithSeparator(n, lead));
        if (directory) {
            FUZZ_CHECK(!vorla::EndsWithSeparator(n + "\\", lead));
        } else {
            FUZZ_CHECK(!wildcard && !file);
        }
        return;
    }

    FUZZ_CHECK(r.back() == '\\' || r.back() == ':');
    FUZZ_CHECK(vorla::EndsWithSeparator(r, lead));
    FUZZ_CHECK(EndsWithRealSeparator(r, lead));
    const std::string withSeparator = n + "\\";
    FUZZ_CHECK(withSeparator.compare(0, r.size(), r) == 0);
    // Never wider than the directory part of what was named.
    FUZZ_CHECK(r.size() >= part.size());
    FUZZ_CHECK(r == n || r == part || r == withSeparator);
    if (r == n) FUZZ_CHECK(vorla::EndsWithSeparator(n, lead));
    if (r == withSeparator) FUZZ_CHECK(directory);
    if (r != n && r == part) FUZZ_CHECK(!directory && (wildcard || file));
    FUZZ_CHECK(vorla::Trim(r) == r);
    // A result is a directory with its separator, so it stands as it is.
    FUZZ_CHECK(vorla::ResolveWatchDir(r, q) == r);
    if (lead == nullptr) FUZZ_CHECK(r.find('/') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Disk disk;
    const std::uint8_t flags = data[0];
    disk.seed = data[1];
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    Check(text, flags, disk, nullptr);
    Check(text, flags, disk, ShiftJisLead);
    return 0;
}
