// The release ZIP as a user unpacks it: exactly the files that belong in it,
// a README.txt that reads well in Notepad, and a program in it that Windows
// takes for what it is.
#include <gtest/gtest.h>

#include <windows.h>
#include <winver.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/runevent.h"
#include "harness.h"
#include "vorla_version.h"

namespace e2e {
namespace {

std::string PackageDir() {
    return EnvPath("VORLA_PACKAGE_DIR") + "\\";
}

std::string PackagedExe() {
    return PackageDir() + "vorla.exe";
}

TEST(Package, HoldsExactlyTheProgramItsDocumentsTheSchedulingExamplesAndTheFolderScript) {
    const std::string source = EnvPath("VORLA_SOURCE_DIR") + "\\";
    // Where each packaged file comes from.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"vorla.exe", EnvPath("VORLA_EXE")},
        {"vorla-log.exe", EnvPath("VORLA_LOG_EXE")},
        {"README.txt", EnvPath("VORLA_README_TXT")},        // made afresh from the README
        {"CHANGELOG.txt", EnvPath("VORLA_CHANGELOG_TXT")},  // made afresh from CHANGELOG.md
        {"LICENSE.txt", source + "LICENSE"},
        {"vorla-task.xml", source + "package\\vorla-task.xml"},
        {"schedule-example.cmd", source + "package\\schedule-example.cmd"},
        {"install-folder.cmd", source + "package\\install-folder.cmd"},
        {"docs\\vorla-96dpi.png", source + "docs\\vorla-96dpi.png"},
    };
    Tree expected = {{"docs\\", -1}};
    for (const auto& [packaged, origin] : files) expected[packaged] = FileSize(origin);
    EXPECT_EQ(ListTree(PackageDir()), expected);

    for (const auto& [packaged, origin] : files) {
        SCOPED_TRACE(packaged);
        EXPECT_GT(FileSize(origin), 0);
        if (!IsFile(PackageDir() + packaged)) continue;  // reported with the listing above
        EXPECT_TRUE(ReadBytes(PackageDir() + packaged) == ReadBytes(origin)) << "differs from " << origin;
    }
}

// README.txt as Notepad shows it: plain text with CR LF line ends, in ASCII
// (read alike in every code page), and the sections a Windows user needs.
TEST(PackageReadme, IsPlainAsciiTextWithCrLfAndTheSectionsOfTheWindowsUser) {
    const std::string text = ReadBytes(PackageDir() + "README.txt");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the last line has no line end";
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        ASSERT_TRUE(!line.empty() && line.back() == '\r') << "a line without CR before its LF, at byte " << end;
        lines.push_back(line.substr(0, line.size() - 1));
    }
    const std::regex bold(R"(\*\*[A-Za-z])");  // the log's banner of stars is not markup
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + line);
        EXPECT_EQ(line.find('\r'), std::string::npos) << "a lone CR";
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](unsigned char c) { return c >= 32 && c < 127; }))
            << "not printable ASCII";
        // What markdown would leave: headings, fences, code spans, bold, table rows.
        EXPECT_NE(line.rfind("#", 0), 0u);
        EXPECT_EQ(line.find("```"), std::string::npos);
        EXPECT_EQ(line.find('`'), std::string::npos);
        EXPECT_FALSE(std::regex_search(line, bold)) << "bold markup";
        EXPECT_NE(line.rfind("|", 0), 0u);
        EXPECT_EQ(line.find("](", 0), std::string::npos);
    }

    // Each heading underlined with "=" (a section) or "-" (one of its parts).
    const std::pair<const char*, char> headings[] = {
        {"Using it on Windows", '='},      {"Setting up vorla's folder", '-'}, {"Exit codes", '-'},
        {"What vorla guarantees", '-'},    {"Reading the log", '-'},           {"Cautions", '-'},
        {"Running it on a schedule", '='}, {"When a run fails", '-'},          {"Events in the Application log", '-'},
    };
    std::size_t last = 0;
    for (const auto& [title, rule] : headings) {
        SCOPED_TRACE(title);
        const auto found = std::find(lines.begin(), lines.end(), title);
        ASSERT_NE(found, lines.end()) << "no such heading";
        ASSERT_NE(found + 1, lines.end());
        EXPECT_EQ(found[1], std::string(std::strlen(title), rule));
        const std::size_t index = static_cast<std::size_t>(found - lines.begin());
        EXPECT_GT(index, last) << "out of order";
        last = index;
    }
    // What those sections must tell, in the README's own words.
    for (const char* phrase : {
             "Argument forms that work:",
             // Long commands continued with ^, so that no line is wrapped.
             "    icacls C:\\vorla /inheritance:r /grant:r \"*S-1-5-32-544:(OI)(CI)F\" ^",
             "      \"*S-1-5-18:(OI)(CI)F\" \"vorla-task:(OI)(CI)M\" \"*S-1-5-32-545:(OI)(CI)RX\"",
             "    schtasks /Create /TN vorla /XML vorla-task.xml /RU vorla-task /NP /F",
             // The event source, for the ZIP.
             "    reg add ^",
             "      HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\vorla ^",
             "      /v EventMessageFile /t REG_EXPAND_SZ /d C:\\vorla\\vorla.exe /f",
         }) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), phrase), lines.end()) << "no line " << phrase;
    }
    EXPECT_NE(text.find("install-folder.cmd C:\\vorla vorla-task"), std::string::npos);
    EXPECT_NE(text.find("dedicated standard account"), std::string::npos);
    // The parts the README keeps on pages of their own, taken in whole.
    EXPECT_NE(text.find("- It never widens the directory it was given:"), std::string::npos);
    EXPECT_NE(text.find("- Every log line is handed to the system as soon as it is written:"), std::string::npos);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    1|21.12.2026|23:39:34|Start Up AGENTE"), lines.end());
    EXPECT_NE(text.find("- Two empty lines, then Start Up AGENTE and Who: vorla: a run has started"), std::string::npos);
}

// CHANGELOG.txt as Notepad shows it: CHANGELOG.md's text, in ASCII, with CR LF
// line ends, and its newest entry is the version this package is.
TEST(PackageChangelog, IsTheChangelogWithCrLfAndBeginsWithThisVersion) {
    const std::string text = ReadBytes(PackageDir() + "CHANGELOG.txt");
    ASSERT_FALSE(text.empty());
    std::string expected = ReadBytes(EnvPath("VORLA_SOURCE_DIR") + "\\CHANGELOG.md");
    ASSERT_FALSE(expected.empty());
    std::string withCrLf;
    for (const char c : expected) {
        if (c == '\r') continue;
        if (c == '\n') withCrLf += '\r';
        withCrLf += c;
    }
    EXPECT_TRUE(text == withCrLf) << "CHANGELOG.txt is not CHANGELOG.md with CR LF line ends";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        ASSERT_TRUE(c == '\r' || c == '\n' || (c >= ' ' && c < 0x7f)) << "byte " << int(c) << " at " << i;
        if (c == '\n') ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a line without CR before its LF, at byte " << i;
    }
    const std::size_t first = text.find("\r\n## ");
    ASSERT_NE(first, std::string::npos) << "no version entry";
    EXPECT_EQ(text.substr(first + 5, text.find_first_of(" \r", first + 5) - first - 5), VORLA_VERSION_TEXT)
        << "the newest entry is not the version being packaged";
}

// A reader looks in the ZIP for every file README.txt names; only the log,
// which vorla makes, the ZIP itself, and desktop.ini, Windows' own file of a
// folder's settings (such a folder is not handed to the shell), are not there.
TEST(PackageReadme, NamesNoFileThatTheZipLacks) {
    const std::string text = ReadBytes(PackageDir() + "README.txt");
    const std::regex fileName(
        R"([A-Za-z0-9_.:\\/-]*[A-Za-z0-9_-]\.(exe|cmd|bat|ps1|xml|txt|md|png|ico|dll|sh|zip|json|ini|log)\b)",
        std::regex::icase);
    std::vector<std::string> named;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), fileName); it != std::sregex_iterator(); ++it) {
        named.push_back(it->str());
    }
    EXPECT_FALSE(named.empty());
    std::set<std::string> zipped;  // the packaged files' names without their folders, in lower case
    const auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    for (const auto& [path, size] : ListTree(PackageDir())) {
        if (size >= 0) zipped.insert(lower(path.substr(path.find_last_of('\\') + 1)));
    }
    for (const std::string& name : named) {
        SCOPED_TRACE(name);
        if (lower(name) == "vorla.log" || lower(name) == "vorla-" VORLA_VERSION_TEXT "-win32.zip" ||
            lower(name) == "desktop.ini")
            continue;
        const bool absolute = name.size() > 1 && name[1] == ':';
        if (absolute || name.find_first_of("\\/") == std::string::npos) {
            // C:\vorla\vorla.exe is where the reader puts vorla.exe
            EXPECT_EQ(zipped.count(lower(name.substr(name.find_last_of("\\/") + 1))), 1u) << "not in the ZIP";
        } else {
            std::string inZip = name;
            std::replace(inZip.begin(), inZip.end(), '/', '\\');
            EXPECT_TRUE(IsFile(PackageDir() + inZip)) << "not in the ZIP";
        }
    }
}

// README.txt is read on Windows: it speaks of Windows alone (Wine, Linux and
// its launcher have their own page, which the ZIP does not carry), and every
// part of it that it points to ("see ...") is a heading in it, or a paragraph
// that opens with those words.
TEST(PackageReadme, SpeaksOfWindowsOnlyAndPointsOnlyToItsOwnParts) {
    const std::string text = ReadBytes(PackageDir() + "README.txt");
    ASSERT_FALSE(text.empty());
    const std::regex other(R"(\b(wine|linux|launcher|chattr|debian|run\.sh|bwrap|systemd|cron)\b)", std::regex::icase);
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        lines.push_back(text.substr(at, end - at));
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch found;
        EXPECT_FALSE(std::regex_search(lines[i], found, other))
            << "line " << i + 1 << " speaks of " << found.str() << ": " << lines[i];
    }

    // The pointers, with the text's line breaks read as blanks.
    const std::string flat = std::regex_replace(text, std::regex(R"(\s+)"), " ");
    const std::regex pointer(R"~((?:see|as in) "([^"]+)"|"([^"]+)" (?:below|above))~");
    std::size_t pointers = 0;
    for (auto it = std::sregex_iterator(flat.begin(), flat.end(), pointer); it != std::sregex_iterator(); ++it) {
        const std::string part = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
        SCOPED_TRACE(it->str());
        ++pointers;
        const bool heading = std::find(lines.begin(), lines.end(), part) != lines.end();
        const bool paragraph = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(part + ":", 0) == 0;
        });
        EXPECT_TRUE(heading || paragraph) << "points to a part README.txt does not hold";
    }
    EXPECT_GT(pointers, 0u);
}

// The README's table of events, the one administrators filter on, is the
// program's: each id with its level and the number of its insertion strings,
// in the program's order.
TEST(PackageReadme, EventTableIsTheProgramsEvents) {
    const std::string readme = ReadBytes(EnvPath("VORLA_SOURCE_DIR") + "\\README.md");
    const std::string header = "| Event id | Level | Meaning | Insertion strings |";
    const std::size_t at = readme.find(header);
    ASSERT_NE(at, std::string::npos) << "no table headed " << header;
    const std::regex row(R"(^\| (\d+) \| (\w+) \| [^|]+ \| ([^|]*) \|\r?$)");
    const std::regex insert(R"(%(\d))");
    std::vector<std::string> rows;
    std::size_t line = readme.find('\n', readme.find('\n', at) + 1) + 1;  // past the header and the rule
    for (std::size_t end; line < readme.size() && readme[line] == '|'; line = end + 1) {
        end = readme.find('\n', line);
        if (end == std::string::npos) end = readme.size();
        rows.push_back(readme.substr(line, end - line));
    }
    ASSERT_EQ(rows.size(), vorla::kEvents.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]);
        std::smatch cells;
        ASSERT_TRUE(std::regex_match(rows[i], cells, row));
        const vorla::EventInfo& info = vorla::kEvents[i];
        EXPECT_EQ(std::stoul(cells[1].str()), vorla::ShownId(info.messageId));
        EXPECT_EQ(cells[2].str(), info.level == vorla::EventLevel::Information ? "Information"
                                  : info.level == vorla::EventLevel::Warning   ? "Warning"
                                                                               : "Error");
        const std::string strings = cells[3].str();
        std::size_t count = 0;
        for (auto it = std::sregex_iterator(strings.begin(), strings.end(), insert); it != std::sregex_iterator();
             ++it) {
            EXPECT_EQ(it->str(1), std::to_string(++count)) << "the strings in their order";
        }
        EXPECT_EQ(count, info.strings);
    }
}

// The packaged program's headers, read from the file as the loader reads them.
class PackagedImage : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = ReadBytes(PackagedExe());
        ASSERT_GE(image_.size(), sizeof(IMAGE_DOS_HEADER));
        IMAGE_DOS_HEADER dos;
        std::memcpy(&dos, image_.data(), sizeof dos);
        ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
        const std::size_t at = static_cast<std::size_t>(dos.e_lfanew);
        ASSERT_LE(at + sizeof(IMAGE_NT_HEADERS32), image_.size());
        std::memcpy(&nt_, image_.data() + at, sizeof nt_);
        const std::size_t table =
            at + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt_.FileHeader.SizeOfOptionalHeader;
        ASSERT_LE(table + nt_.FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER), image_.size());
        sections_.resize(nt_.FileHeader.NumberOfSections);
        std::memcpy(sections_.data(), image_.data() + table, sections_.size() * sizeof(IMAGE_SECTION_HEADER));
    }

    // Where the loader's address `rva` is in the file; npos when no section holds it.
    std::size_t FileOffset(DWORD rva) const {
        for (const IMAGE_SECTION_HEADER& s : sections_) {
            const DWORD size = std::max<DWORD>(s.Misc.VirtualSize, s.SizeOfRawData);
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < size) {
                return rva - s.VirtualAddress + s.PointerToRawData;
            }
        }
        return std::string::npos;
    }

    // The names of the DLLs in the import directory, as written there.
    std::vector<std::string> ImportedDlls() const {
        std::vector<std::string> names;
        const IMAGE_DATA_DIRECTORY& dir = nt_.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        std::size_t at = FileOffset(dir.VirtualAddress);
        for (; at != std::string::npos && at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= image_.size();
             at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            IMAGE_IMPORT_DESCRIPTOR entry;
            std::memcpy(&entry, image_.data() + at, sizeof entry);
            if (entry.Name == 0) break;
            const std::size_t name = FileOffset(entry.Name);
            if (name == std::string::npos || name >= image_.size()) {
                ADD_FAILURE() << "an import names its DLL outside the file";
                break;
            }
            names.emplace_back(image_.c_str() + name);
        }
        return names;
    }

    std::string image_;
    IMAGE_NT_HEADERS32 nt_{};
    std::vector<IMAGE_SECTION_HEADER> sections_;
};

TEST_F(PackagedImage, ProgramIsA32BitX86WindowsGuiExecutable) {
    EXPECT_EQ(nt_.Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
    EXPECT_EQ(nt_.FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_TRUE(nt_.FileHeader.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE);
    EXPECT_FALSE(nt_.FileHeader.Characteristics & IMAGE_FILE_DLL);
    EXPECT_EQ(nt_.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC) << "not PE32";
    EXPECT_EQ(nt_.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// Every DLL loaded at start comes from the system; no runtime DLL of a
// compiler, nothing that could be put beside the program in its place. They
// are loaded before the program can narrow the search, so each is a known DLL
// of Windows (7 and later), which Windows takes from System32 whatever the
// program's folder holds: advapi32.dll, for the Event Log, too.
TEST_F(PackagedImage, ImportsOnlyDllsOfTheSystemAndDelaysNone) {
    const std::vector<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll",
                                             "shell32.dll",  "msvcrt.dll", "advapi32.dll"};
    const std::vector<std::string> imported = ImportedDlls();
    EXPECT_FALSE(imported.empty());
    for (std::string name : imported) {
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_NE(std::find(system.begin(), system.end(), name), system.end()) << "imports " << name;
    }
    EXPECT_EQ(nt_.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size, 0u);
}

// Windows may load the program at any address and runs no data: both need the
// program's consent in its header. No section may be written and run.
TEST_F(PackagedImage, AllowsAddressRandomisationAndDataExecutionPreventionWithNoWritableCode) {
    const WORD flags = nt_.OptionalHeader.DllCharacteristics;
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) << "DYNAMIC_BASE not set";
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT) << "NX_COMPAT not set";
    EXPECT_FALSE(nt_.FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED) << "a moved image needs its relocations";
    ASSERT_FALSE(sections_.empty());
    for (const IMAGE_SECTION_HEADER& s : sections_) {
        const std::string name(reinterpret_cast<const char*>(s.Name),
                               strnlen(reinterpret_cast<const char*>(s.Name), 8));
        EXPECT_FALSE((s.Characteristics & IMAGE_SCN_MEM_WRITE) && (s.Characteristics & IMAGE_SCN_MEM_EXECUTE))
            << "section " << name << " is writable and executable";
    }
}

// The icon directory as it is stored in a program's resources.
#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

class PackagedModule : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExA(PackagedExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr) << "cannot load " << PackagedExe() << " (error " << GetLastError() << ")";
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }

    // The resource's bytes; empty when there is none.
    std::string Resource(LPCSTR type, WORD id) const {
        HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(id), type);
        if (!found) return {};
        HGLOBAL loaded = LoadResource(module_, found);
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        if (!bytes) return {};
        return std::string(static_cast<const char*>(bytes), SizeofResource(module_, found));
    }

    HMODULE module_ = nullptr;
};

TEST_F(PackagedModule, MainIconHas32And16PixelImagesIn16Colours) {
    const std::string group = Resource(RT_GROUP_ICON, 1);
    ASSERT_GE(group.size(), sizeof(GroupIconHeader)) << "no icon resource 1";
    GroupIconHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.type, 1) << "not an icon";
    ASSERT_GE(group.size(), sizeof header + header.count * sizeof(GroupIconEntry));

    std::vector<int> sizes;
    for (WORD i = 0; i < header.count; ++i) {
        GroupIconEntry entry;
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        SCOPED_TRACE("image " + std::to_string(entry.width) + "x" + std::to_string(entry.height));
        EXPECT_EQ(entry.width, entry.height);
        EXPECT_EQ(entry.colours, 16);
        EXPECT_FALSE(Resource(RT_ICON, entry.id).empty()) << "the image itself is missing";
        sizes.push_back(entry.width);
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 32}));
}

TEST_F(PackagedModule, VersionResourceNamesTheProductAndItsVersion) {
    // The version this build was made with, from its one place in CMakeLists.txt.
    constexpr unsigned kNumbers[] = {VORLA_VERSION_NUMBERS};
    static_assert(std::size(kNumbers) == 4);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(PackagedExe().c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(PackagedExe().c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, kNumbers[0] << 16 | kNumbers[1]);
    EXPECT_EQ(fixed->dwFileVersionLS, kNumbers[2] << 16 | kNumbers[3]);
    EXPECT_EQ(fixed->dwProductVersionMS, kNumbers[0] << 16 | kNumbers[1]);
    EXPECT_EQ(fixed->dwProductVersionLS, kNumbers[2] << 16 | kNumbers[3]);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // The strings are found through the language and code page the resource declares.
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    ASSERT_GE(length, sizeof *translation);
    char block[64];
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage);

    const std::pair<const char*, const char*> strings[] = {
        {"ProductName", "vorla"},
        {"ProductVersion", VORLA_VERSION_TEXT},
        {"FileVersion", VORLA_VERSION_TEXT},
        {"OriginalFilename", "vorla.exe"},
    };
    for (const auto& [name, value] : strings) {
        SCOPED_TRACE(name);
        char* text = nullptr;
        ASSERT_TRUE(
            VerQueryValueA(info.data(), (std::string(block) + name).c_str(), reinterpret_cast<void**>(&text), &length));
        EXPECT_STREQ(text, value);
    }

    // The manifest names the same four numbers.
    const std::string manifest = Resource(RT_MANIFEST, 1);
    char identity[80];
    std::snprintf(identity, sizeof identity, "name=\"vorla\" version=\"%u.%u.%u.%u\"", kNumbers[0], kNumbers[1],
                  kNumbers[2], kNumbers[3]);
    EXPECT_NE(manifest.find(identity), std::string::npos) << "the manifest does not name " << identity;
}

// Each event's sentence, as Event Viewer makes it: the message of the event's
// id in the program's message table, the insertion strings in place. Every id
// the program reports has one, and its severity is the event's type.
TEST_F(PackagedModule, MessageTableGivesEveryEventItsSentenceWithTheStringsInPlace) {
    struct Case {
        vorla::EventKind kind;
        std::vector<std::string> strings;
        const char* sentence;
    };
    const Case cases[] = {
        {vorla::EventKind::Emptied,
         {"C:\\spool\\", "2100000", "1"},
         "vorla emptied C:\\spool\\: its top-level entries held 2100000 bytes, over the limit of 1 MB (of "
         "1,000,000 bytes). Everything it listed is gone; exit code 0."},
        {vorla::EventKind::EntriesStayed,
         {"C:\\spool\\", "2", "\"held.pdf\", \"old\""},
         "vorla emptied C:\\spool\\ only in part: 2 of the entries it listed are still there (\"held.pdf\", "
         "\"old\"); exit code 2. Its log vorla.LOG names each file it could not delete. The next run tries again."},
        {vorla::EventKind::LogFailed,
         {"C:\\vorla\\vorla.LOG", "could not be written", "AGENTE: impossibile aggiornare il file di log !"},
         "vorla's run failed, exit code 1: its log C:\\vorla\\vorla.LOG could not be written. It shows the box "
         "\"AGENTE: impossibile aggiornare il file di log !\" and ends once the box is dismissed; nothing more is "
         "done."},
        {vorla::EventKind::LogFailedUnseen,
         {"C:\\vorla\\vorla.LOG", "could not be created", "AGENTE: impossibile creare file di log !"},
         "vorla's run failed, exit code 1: its log C:\\vorla\\vorla.LOG could not be created. Nobody could see a "
         "box on the run's window station (as for a task run whether the user is logged on or not), so it ended "
         "at once, without the box \"AGENTE: impossibile creare file di log !\"; nothing more was done."},
        {vorla::EventKind::Unlisted,
         {"C:\\spool\\"},
         "vorla could not list C:\\spool\\ (it is missing, its path is too long for vorla, or vorla may not read "
         "it): nothing was measured or deleted; exit code 1."},
        {vorla::EventKind::Refused,
         {"the directory argument \"C:\\spool\" names no directory that can be watched"},
         "vorla did nothing, exit code 1: the directory argument \"C:\\spool\" names no directory that can be "
         "watched. Nothing was listed or deleted."},
        {vorla::EventKind::LimitNotANumber,
         {"C:\\spool\\", "100MB"},
         "vorla listed C:\\spool\\ but deleted nothing, exit code 1: the limit \"100MB\" is not a whole number of "
         "megabytes."},
        {vorla::EventKind::NoWindow,
         {},
         "vorla ended before its job, exit code 1: it could not make its window or its start timer (no desktop to "
         "show it on, or the system refused the timer). Nothing was listed or deleted."},
        {vorla::EventKind::JobFailed, {"bad allocation"}, "vorla's job stopped, exit code 1: bad allocation."},
    };
    ASSERT_EQ(std::size(cases), vorla::kEvents.size()) << "an event without its sentence here";
    for (const vorla::EventInfo& info : vorla::kEvents) {
        SCOPED_TRACE(vorla::ShownId(info.messageId));
        const auto c =
            std::find_if(std::begin(cases), std::end(cases), [&](const Case& x) { return x.kind == info.kind; });
        ASSERT_NE(c, std::end(cases));
        ASSERT_EQ(c->strings.size(), info.strings);
        const unsigned severity = info.messageId >> 30;
        EXPECT_EQ(severity, info.level == vorla::EventLevel::Information ? 1u
                            : info.level == vorla::EventLevel::Warning   ? 2u
                                                                         : 3u);
        std::vector<DWORD_PTR> arguments;
        for (const std::string& s : c->strings) arguments.push_back(reinterpret_cast<DWORD_PTR>(s.c_str()));
        // One more, that no message may take: a "%N" past the event's strings would show it.
        const std::string unused = "<unused>";
        arguments.push_back(reinterpret_cast<DWORD_PTR>(unused.c_str()));
        char* text = nullptr;
        const DWORD length =
            FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           module_, info.messageId, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<LPSTR>(&text), 0, reinterpret_cast<va_list*>(arguments.data()));
        ASSERT_NE(length, 0u) << "no message " << std::hex << info.messageId << " (error " << GetLastError() << ")";
        std::string sentence(text, length);
        LocalFree(text);
        while (!sentence.empty() && (sentence.back() == '\n' || sentence.back() == '\r')) sentence.pop_back();
        EXPECT_EQ(sentence, c->sentence);
    }
}

TEST_F(PackagedModule, ManifestDeclaresTheProgramDpiAware) {
    const std::string manifest = Resource(RT_MANIFEST, 1);
    ASSERT_FALSE(manifest.empty()) << "no manifest resource 1";
    EXPECT_NE(manifest.find("<dpiAware"), std::string::npos);
    EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
}

}  // namespace
}  // namespace e2e
