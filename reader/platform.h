#pragma once
// What differs between Linux and Windows for the log reader: the code page's
// bytes turned into UTF-8, the program's arguments, files opened by name, and
// text written to a console or a file.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace reader {

// The code page vorla wrote with when none is given: on Windows the system's
// ANSI code page (this machine's vorla writes in it); elsewhere 1252, the one
// Wine gives vorla in the C.UTF-8 locale that scripts/run.sh pins.
unsigned DefaultCodePage();

// Turns code-page bytes into UTF-8; a byte the code page has no character for
// becomes U+FFFD.
class Decoder {
public:
    explicit Decoder(unsigned codePage);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    // False when this system cannot convert from the code page.
    bool Usable() const { return usable_; }
    std::string ToUtf8(std::string_view bytes) const;

private:
    unsigned codePage_;
    bool usable_ = false;
    void* handle_ = nullptr;
};

// The arguments as UTF-8 (on Windows from the Unicode command line).
std::vector<std::string> Arguments(int argc, char** argv);

// Opens a file named in UTF-8 for reading bytes; null and errno on failure.
std::FILE* OpenRead(const std::string& name);
std::FILE* OpenWrite(const std::string& name);

// Puts `from` in the place of `to`, replacing it in one step: a reader of
// `to` sees the old file or the new one, never a part. False and errno on failure.
bool PutInPlace(const std::string& from, const std::string& to);
// Whether the name is there as something else than a file or a folder: a device
// (/dev/null), a pipe, a socket, which is written into and never replaced.
bool IsDevice(const std::string& name);
// Deletes the file named (UTF-8, as OpenWrite takes it).
void Remove(const std::string& name);

// The name of the folder that holds the file named (UTF-8), relative names
// taken from the current directory; "" when there is none (a root).
std::string FolderName(const std::string& file);

// Output goes out byte for byte: no line end is rewritten.
void PrepareStreams();

// Writes UTF-8 text: to a Windows console as its characters, elsewhere as bytes.
void Write(std::FILE* stream, std::string_view utf8);

// Replaces what is not UTF-8 in `s` with U+FFFD.
std::string ValidUtf8(std::string_view s);

}  // namespace reader
