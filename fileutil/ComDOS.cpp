#include "ComDOS.h"

#include <shellapi.h>

#include "../core/textutil.h"

TFindEntries::TFindEntries(const std::string& pattern) {
    handle_ = winui::unique_hfind(::FindFirstFileA(pattern.c_str(), &data_));
    // Read at once: nothing may set another error in between.
    if (!handle_) endError_ = ::GetLastError();
    valid_ = started_ = static_cast<bool>(handle_);
}

bool TFindEntries::Next() {
    if (!valid_) return false;
    // Wine fills no reparse tag for the entries it lists as reparse points: the
    // one before must not show through as theirs.
    data_.dwReserved0 = 0;
    if (!::FindNextFileA(handle_.get(), &data_)) {
        endError_ = ::GetLastError();
        valid_ = false;
    }
    return valid_;
}

void TFindEntries::Close() {
    handle_.reset();
    valid_ = false;
}

std::int64_t EntrySize(const WIN32_FIND_DATAA& entry) {
    const std::uint64_t size = (static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    return static_cast<std::int64_t>(size);
}

namespace {

template <typename Sum, typename AddEntry>
Sum SumEntries(const std::string& pattern, AddEntry add) {
    try {
        Sum sum = 0;
        for (TFindEntries found(pattern); found.Valid(); found.Next()) sum = add(sum, found.Current());
        return sum;
    } catch (...) {
        return -1;
    }
}

}  // namespace

std::int32_t GetFilesSize(const std::string& pattern) {
    return SumEntries<std::int32_t>(pattern, [](std::int32_t sum, const WIN32_FIND_DATAA& e) {
        // Unsigned arithmetic gives the 32-bit wrap without overflow.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) + e.nFileSizeLow);
    });
}

std::int64_t GetFilesSize64(const std::string& pattern) {
    return SumEntries<std::int64_t>(pattern,
                                    [](std::int64_t sum, const WIN32_FIND_DATAA& e) { return sum + EntrySize(e); });
}

bool FileExists(const std::string& name) {
    // A plain name is looked up directly: under Wine an enumeration costs four times as much,
    // and the job asks once for every entry it listed. A wildcard keeps its pattern meaning.
    if (name.find_first_of("*?") == std::string::npos) {
        const DWORD attributes = ::GetFileAttributesA(name.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    TFindEntries found(name);
    return found.Valid() && !(found.Current().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& name) {
    const DWORD attributes = ::GetFileAttributesA(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsLeadByte(unsigned char c) {
    return ::IsDBCSLeadByte(c) != FALSE;
}

std::string FullPathName(const std::string& path) {
    const DWORD size = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::string full(size, '\0');
    const DWORD n = ::GetFullPathNameA(path.c_str(), size, full.data(), nullptr);
    if (n == 0 || n >= size) return {};
    full.resize(n);
    return full;
}

std::int32_t WinDelTree(HWND owner, const std::string& pattern) {
    if (vorla::Trim(pattern).empty()) return 1;

    // The shell wants a list of names ended by two NULs.
    std::string source = pattern;
    source.push_back('\0');

    SHFILEOPSTRUCTA request{};
    request.hwnd = owner;
    request.wFunc = FO_DELETE;
    request.pFrom = source.c_str();
    request.pTo = nullptr;
    // No question, no progress and no error dialog: a scheduled run has
    // nobody to answer one, and on a hidden desktop it would wait for ever.
    // What the shell leaves, the caller deletes one by one and reports.
    request.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT | FOF_NOCONFIRMMKDIR;
    request.lpszProgressTitle = "Rimozione file in corso, attendere...";
    return ::SHFileOperationA(&request);
}
