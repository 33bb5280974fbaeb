/*
 * Ties a handle's lifetime to a C++ object: UniqueHandle holds the value, while a traits struct
 * supplies its type, the value meaning "none" and the call that closes it. Destruction and move
 * assignment both go through reset(), which closes only a value that differs from invalid().
 */
#pragma once
// One owner per Win32 handle: move-only wrappers, so no handle is closed twice.
#include <windows.h>

#include <utility>

namespace winui {

template <typename Traits>
class UniqueHandle {
public:
    using handle_type = typename Traits::type;

    UniqueHandle() = default;
    // Takes ownership, so the caller must not close h as well.
    explicit UniqueHandle(handle_type h) : h_(h) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, Traits::invalid())) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        // Without this test a self-move would close the handle and leave the object empty.
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, Traits::invalid());
        }
        return *this;
    }

    handle_type get() const { return h_; }
    explicit operator bool() const { return h_ != Traits::invalid(); }

    // Closes the handle; false when the system reports a failure.
    bool reset() {
        bool ok = true;
        if (h_ != Traits::invalid()) ok = Traits::close(h_);
        // Cleared even when the close failed, so a second reset() makes no system call and returns
        // true.
        h_ = Traits::invalid();
        return ok;
    }

private:
    handle_type h_ = Traits::invalid();
};

// CreateFile reports failure as INVALID_HANDLE_VALUE, not null; a null put in here would count as
// open.
struct FileTraits {
    using type = HANDLE;
    static type invalid() { return INVALID_HANDLE_VALUE; }
    static bool close(type h) { return ::CloseHandle(h) != FALSE; }
};

// Kept apart from FileTraits because a search handle must go to FindClose, not CloseHandle.
struct FindTraits {
    using type = HANDLE;
    static type invalid() { return INVALID_HANDLE_VALUE; }
    static bool close(type h) { return ::FindClose(h) != FALSE; }
};

struct FontTraits {
    using type = HFONT;
    static type invalid() { return nullptr; }
    static bool close(type h) { return ::DeleteObject(h) != FALSE; }
};

// Processes, threads and the other kernel objects that are null when absent.
struct KernelTraits {
    using type = HANDLE;
    static type invalid() { return nullptr; }
    static bool close(type h) { return ::CloseHandle(h) != FALSE; }
};

struct WindowStationTraits {
    using type = HWINSTA;
    static type invalid() { return nullptr; }
    static bool close(type h) { return ::CloseWindowStation(h) != FALSE; }
};

struct DesktopTraits {
    using type = HDESK;
    static type invalid() { return nullptr; }
    // Fails while a thread of the process still uses the desktop.
    static bool close(type h) { return ::CloseDesktop(h) != FALSE; }
};

using unique_hfile = UniqueHandle<FileTraits>;
using unique_hfind = UniqueHandle<FindTraits>;
using unique_hfont = UniqueHandle<FontTraits>;
using unique_handle = UniqueHandle<KernelTraits>;
using unique_hwinsta = UniqueHandle<WindowStationTraits>;
using unique_hdesk = UniqueHandle<DesktopTraits>;

}  // namespace winui
