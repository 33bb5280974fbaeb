/*
 * Gives the log reader one set of functions on two kinds of system: the preprocessor picks either
 * the half built on the Windows wide-character API or the half built on iconv and the C library.
 * Log bytes pass through a Decoder and come out as UTF-8, which is the form in which names and
 * text travel. The Windows half turns names into UTF-16 just before a system call. ValidUtf8
 * serves both halves, as the way a Decoder handles input that is already UTF-8. PrepareStreams has
 * to run before Write for line ends to reach a file or pipe unchanged on Windows.
 */
#include "platform.h"

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <iconv.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace reader {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence at s[i], or 0 when none starts there.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    // Plain char may be signed, and a byte from 0x80 up would then compare as negative.
    const auto b = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned min = 0;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; the range
    // below stops at F4 because F5 would lie past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as none. This also keeps the reads below
    // inside `s`.
    if (i + n > s.size()) return 0;
    // Keeps the payload bits of the lead byte. For E2 82 AC, n is 3 and the mask 0x0F, so cp goes
    // 0x2, 0x82, 0x20AC.
    unsigned cp = c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // `min` refuses overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates have no place
    // in UTF-8 either.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

#ifdef _WIN32
// The first call measures, the second fills. Empty text returns early because the API treats a
// length of 0 as an error.
std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), s.data(), n, nullptr, nullptr);
    return s;
}
#endif

}  // namespace

// After a bad byte the scan moves on by one byte, so good text right behind it survives: 41 E2 82
// 42 becomes A, two U+FFFD and B.
std::string ValidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8Length(s, i);
        if (n == 0) {
            out.append(kReplacement);
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

#ifdef _WIN32

unsigned DefaultCodePage() {
    return ::GetACP();
}

// In text mode the C runtime puts a \r before each \n, and a CSV row ending in \r\n would go out
// with \r\r\n.
void PrepareStreams() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

// GetCPInfo fails for a code page that is not installed, which is how `usable_` learns of it.
Decoder::Decoder(unsigned codePage) : codePage_(codePage) {
    CPINFO info{};
    usable_ = codePage == CP_UTF8 || ::GetCPInfo(codePage, &info) != FALSE;
}

Decoder::~Decoder() = default;

// Goes by way of UTF-16, since Windows has no direct conversion between a code page and UTF-8.
std::string Decoder::ToUtf8(std::string_view bytes) const {
    if (codePage_ == CP_UTF8) return ValidUtf8(bytes);
    if (bytes.empty()) return {};
    const int n = ::MultiByteToWideChar(codePage_, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage_, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
    return Narrow(w);
}

// The parameters are ignored: main's narrow arguments have already lost the characters outside the
// ANSI code page. The array and its strings are one block, released by a single LocalFree.
std::vector<std::string> Arguments(int, char**) {
    int n = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(Narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

std::FILE* OpenRead(const std::string& name) {
    return ::_wfopen(Wide(name).c_str(), L"rb");
}

std::FILE* OpenWrite(const std::string& name) {
    return ::_wfopen(Wide(name).c_str(), L"wb");
}

// Both names must be on one volume, because the move is not allowed to fall back to copying.
bool PutInPlace(const std::string& from, const std::string& to) {
    // A collector reading the last file holds it open without sharing its deletion, which
    // refuses the replacement until it is done: a few seconds are waited out, never more.
    constexpr int kTries = 60;
    // 60 tries have 59 pauses between them, so the wait adds up to about 2.95 seconds.
    constexpr DWORD kPauseMs = 50;
    const std::wstring source = Wide(from), target = Wide(to);
    DWORD error = ERROR_SUCCESS;
    for (int i = 0; i < kTries; ++i) {
        if (i > 0) ::Sleep(kPauseMs);
        if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
        // A folder in the place never goes: no waiting for it.
        const DWORD attributes = ::GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) break;
    }
    // Callers read errno, which MoveFileExW does not set: a refusal that outlasted the tries
    // becomes EACCES, other errors EIO.
    errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES : EIO;
    return false;
}

void Remove(const std::string& name) {
    ::_wremove(Wide(name).c_str());
}

bool IsDevice(const std::string&) {
    // NUL and CON stand for themselves with any extension: a temporary file beside them is one.
    return false;
}

// Worked out from the name, so the file need not exist: "logs/../data/a.log" gives "data".
std::string FolderName(const std::string& file) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(Wide(file)), ec).lexically_normal();
    if (ec) return {};
    return Narrow(p.parent_path().filename().wstring());
}

void Write(std::FILE* stream, std::string_view utf8) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode succeeds for a console handle and fails for a file or pipe, which makes it
    // the test between the two.
    if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
        // A console shows the characters themselves, whatever its code page.
        std::fflush(stream);
        // WriteConsoleW goes around the stdio buffer, hence the flush first: earlier output would
        // otherwise appear after this text.
        const std::wstring w = Wide(utf8);
        DWORD written = 0;
        ::WriteConsoleW(handle, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
        return;
    }
    // A file or a pipe gets UTF-8, line ends as written (see PrepareStreams).
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
}

#else

unsigned DefaultCodePage() {
    return 1252;
}

// POSIX streams make no difference between text and binary.
void PrepareStreams() {}

Decoder::Decoder(unsigned codePage) : codePage_(codePage) {
    if (codePage == 65001) {
        usable_ = true;
        return;
    }
    const std::string name = "CP" + std::to_string(codePage);
    const iconv_t cd = ::iconv_open("UTF-8", name.c_str());
    // iconv_open reports failure as -1, not null. `handle_` stays null, so the destructor has
    // nothing to close.
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    handle_ = cd;
    usable_ = true;
}

Decoder::~Decoder() {
    if (handle_ != nullptr) ::iconv_close(static_cast<iconv_t>(handle_));
}

// Const, yet it changes the conversion state behind `handle_`: two threads must not share one
// Decoder at the same time.
std::string Decoder::ToUtf8(std::string_view bytes) const {
    if (codePage_ == 65001 || handle_ == nullptr) return ValidUtf8(bytes);
    // The handle serves one text after another, so any shift state left by the last one is cleared
    // first.
    const auto cd = static_cast<iconv_t>(handle_);
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(bytes.size() * 2);
    // iconv's signature wants a non-const pointer, but it does not write to the input.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buf[256];
    while (inLeft > 0) {
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        const std::size_t r = ::iconv(cd, &in, &inLeft, &o, &oLeft);
        // Appended before the result is looked at: even a failing call has converted what came
        // before the bad byte.
        out.append(buf, static_cast<std::size_t>(o - buf));
        if (r == static_cast<std::size_t>(-1)) {
            // The buffer is full, not the input bad. `in` and `inLeft` have already moved, so the
            // next round carries on from there.
            if (errno == E2BIG) continue;
            // A byte the code page has no character for, or a lead byte without its trail.
            out.append(kReplacement);
            // Stepping over one byte keeps the loop moving. Where 0x81 has no character, 61 81 62
            // becomes a, U+FFFD, b.
            ++in;
            --inLeft;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::FILE* OpenRead(const std::string& name) {
    return std::fopen(name.c_str(), "rb");
}

std::FILE* OpenWrite(const std::string& name) {
    return std::fopen(name.c_str(), "wb");
}

// rename replaces an existing file in one step, provided both names are on the same file system.
bool PutInPlace(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void Remove(const std::string& name) {
    std::remove(name.c_str());
}

// stat follows symbolic links, so a link to a device counts as one; a name that is not there gives
// false.
bool IsDevice(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

std::string FolderName(const std::string& file) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(file, ec).lexically_normal();
    if (ec) return {};
    return p.parent_path().filename().string();
}

void Write(std::FILE* stream, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
}

#endif

}  // namespace reader
