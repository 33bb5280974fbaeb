#include "systemtext.h"

#include <windows.h>

#include "../core/logtext.h"

namespace winui {

namespace {

char g_timeSeparator = 0;

}  // namespace

// ------------------------------------------------------------ code page text

std::optional<std::string> ExactAnsi(std::wstring_view text) {
    if (text.empty()) return std::string();
    const int length = static_cast<int>(text.size());
    // WC_NO_BEST_FIT_CHARS with its report of the default character catches
    // most losses. Some code pages (UTF-8, the ISO-2022 ones) refuse the flag
    // and the report; those are converted plainly. Either way the result must
    // read back to the very same Unicode text: that alone also catches a
    // double-byte code page's many-to-one mappings and, in UTF-8, a lone
    // surrogate, and it is what a file function will see.
    BOOL usedDefault = FALSE;
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    BOOL* reportDefault = &usedDefault;
    int size = ::WideCharToMultiByte(CP_ACP, flags, text.data(), length, nullptr, 0, nullptr, reportDefault);
    if (size <= 0) {
        flags = 0;
        reportDefault = nullptr;
        size = ::WideCharToMultiByte(CP_ACP, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    }
    if (size <= 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_ACP, flags, text.data(), length, bytes.data(), size, nullptr, reportDefault) != size ||
        usedDefault) {
        return std::nullopt;
    }
    const std::optional<std::wstring> back = WideFromAnsi(bytes);
    if (!back || *back != text) return std::nullopt;
    return bytes;
}

std::optional<std::wstring> WideFromAnsi(std::string_view text) {
    if (text.empty()) return std::wstring();
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), size) != size) {
        return std::nullopt;
    }
    return wide;
}

// ------------------------------------------------------------ regional settings

char TimeSeparator() {
    if (!g_timeSeparator) RefreshRegionalSettings();
    return g_timeSeparator;
}

void RefreshRegionalSettings() {
    char buf[8] = {};
    const int n = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, buf, sizeof buf);
    // n counts the terminating NUL; a failed read leaves the default.
    g_timeSeparator =
        vorla::ChooseTimeSeparator(n > 1 ? std::string_view(buf, static_cast<std::size_t>(n - 1)) : std::string_view());
}

}  // namespace winui
