// The redirector of a 32-bit program on 64-bit Windows: which paths it moves.
// Pure code: built both for Windows (run under Wine) and natively with
// sanitizers, so nothing here may touch the platform.
#include <gtest/gtest.h>

#include <string>

#include "core/redirect.h"
#include "coretext.h"

namespace {

using coretext::ShiftJisLead;

TEST(CoreWow64Redirector, System32AndBelowAreMovedExceptTheSubfoldersLeftInPlace) {
    struct Case {
        std::string path;
        bool moved;
    };
    const Case cases[] = {
        {"C:\\Windows\\System32\\", true},
        {"C:\\Windows\\System32", true},
        {"C:\\Windows\\System32\\vtest\\", true},
        {"C:\\Windows\\System32\\vtest\\deeper\\", true},
        // Case and either slash, as Windows takes them.
        {"c:\\WINDOWS\\system32\\vtest\\", true},
        {"C:/Windows/System32/vtest/", true},
        {"C:\\Windows/system32\\vtest/", true},
        {"C:\\Windows\\\\System32\\\\vtest\\", true},
        // "." and ".." as Windows resolves them before the redirector looks.
        {"C:\\Windows\\Temp\\..\\System32\\vtest\\", true},
        {"C:\\Windows\\.\\System32\\.\\vtest\\", true},
        {"C:\\..\\..\\Windows\\System32\\vtest\\", true},
        {"C:\\Windows\\System32\\..\\Temp\\", false},
        {"C:\\Windows\\System32\\vtest\\..\\..\\", false},
        {"C:\\Windows\\System32\\spool\\..\\vtest\\", true},
        // Trailing dots and blanks of a name go.
        {"C:\\Windows\\System32.\\vtest\\", true},
        {"C:\\Windows \\System32 .\\vtest\\", true},
        // Left in place by Windows and Wine alike, with all below them.
        {"C:\\Windows\\System32\\catroot\\", false},
        {"C:\\Windows\\System32\\CatRoot2\\x\\", false},
        {"C:\\Windows\\System32\\drivers\\etc\\", false},
        {"C:\\Windows\\System32\\LogFiles\\x\\y\\", false},
        {"C:\\Windows\\System32\\spool\\", false},
        {"C:\\Windows\\System32\\spool\\PRINTERS\\", false},
        // Only those names themselves; DriverStore is moved by Wine.
        {"C:\\Windows\\System32\\drivers\\", true},
        {"C:\\Windows\\System32\\drivers\\etcetera\\", true},
        {"C:\\Windows\\System32\\spooler\\", true},
        {"C:\\Windows\\System32\\catroot3\\", true},
        {"C:\\Windows\\System32\\DriverStore\\", true},
        {"C:\\Windows\\System32\\etc\\", true},
        // The other folder Windows moves.
        {"C:\\Windows\\lastgood\\System32\\x\\", true},
        {"C:\\Windows\\lastgood\\", false},
        // Sysnative is the way to the real System32; SysWOW64 is where the others go.
        {"C:\\Windows\\Sysnative\\vtest\\", false},
        {"C:\\Windows\\SysWOW64\\vtest\\", false},
        // Look-alikes elsewhere.
        {"C:\\Windows\\", false},
        {"C:\\Windows\\Temp\\System32\\", false},
        {"C:\\System32\\", false},
        {"C:\\Windows2\\System32\\", false},
        {"C:\\Window\\System32\\", false},
        {"D:\\Windows\\System32\\", false},
        {"C:\\Windows\\System320\\", false},
        {"C:\\spool\\", false},
        // Device paths: "\\.\" is normalised, "\\?\" taken as written (so ".." is a name there).
        {"\\\\.\\C:\\Windows\\System32\\vtest\\", true},
        {"\\\\?\\C:\\Windows\\System32\\vtest\\", true},
        {"\\\\?\\c:\\windows\\system32\\", true},
        {"\\??\\C:\\Windows\\System32\\vtest\\", true},
        {"\\\\?\\C:\\Windows\\System32\\x\\..\\..\\Temp\\", true},
        {"\\\\?\\C:\\Windows\\System32\\spool\\", false},
        {"\\\\?\\C:\\Windows\\Temp\\", false},
        // "\\.\" is normalised as a plain path is: ".." goes up and a trailing dot goes, so these lie
        // in System32; taken as written they would name Temp\..\System32 and "System32.".
        {"\\\\.\\C:\\Windows\\Temp\\..\\System32\\test\\", true},
        {"\\\\.\\C:\\Windows\\System32.\\test\\", true},
        // Other names after normalising, whatever they look like.
        {"\\\\.\\C:\\Windows\\Temp\\..\\System32test\\", false},
        {"\\\\.\\C:\\Windows\\System32.test\\", false},
        // One "\" at the start is no device path but a path rooted without a drive: not placed.
        {"\\.\\C:\\Windows\\System32.test\\", true},
        // A network path reaches another machine, never this one's redirector.
        {"\\\\server\\C$\\Windows\\System32\\", false},
        {"//server/share/Windows/System32/", false},
        {"\\\\?\\UNC\\server\\C$\\Windows\\System32\\", false},
        // Not full: where it leads depends on a current directory, so it counts as moved.
        {"C:System32\\vtest\\", true},
        {"C:", true},
        {"\\Windows\\System32\\", true},
        {"vtest\\", true},
        {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(vorla::MovedByWow64Redirector(c.path, "C:\\Windows"), c.moved);
    }
}

TEST(CoreWow64Redirector, WindowsFolderAsTheSystemGivesIt) {
    // Any drive, depth, case or trailing separator; a folder that is no full path places nothing.
    EXPECT_TRUE(vorla::MovedByWow64Redirector("D:\\OS\\Win\\system32\\x\\", "d:\\os\\win\\"));
    EXPECT_FALSE(vorla::MovedByWow64Redirector("C:\\Windows\\System32\\x\\", "D:\\OS\\Win"));
    EXPECT_FALSE(vorla::MovedByWow64Redirector("D:\\OS\\System32\\x\\", "D:\\OS\\Win"));
    EXPECT_TRUE(vorla::MovedByWow64Redirector("C:\\spool\\", ""));
    EXPECT_TRUE(vorla::MovedByWow64Redirector("C:\\spool\\", "Windows"));
}

TEST(CoreWow64Redirector, TrailByteIsNoSeparator) {
    // "\x95\x5C" is one character of a double-byte code page: "System32" inside
    // the name "\x95\System32" is no folder of its own.
    const std::string inName = "C:\\Windows\\\x95\\System32\\";
    EXPECT_FALSE(vorla::MovedByWow64Redirector(inName, "C:\\Windows", ShiftJisLead));
    EXPECT_TRUE(vorla::MovedByWow64Redirector(inName, "C:\\Windows\\\x95", nullptr));
    EXPECT_TRUE(vorla::MovedByWow64Redirector("C:\\Windows\\System32\\\x95\\\\", "C:\\Windows", ShiftJisLead));
}

}  // namespace
