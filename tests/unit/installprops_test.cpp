// The installer's properties: what is refused before anything is installed,
// and the task definition filled from what is taken.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

#include "core/installprops.h"

namespace {

using vorla::CheckInstallProperties;
using vorla::FillTaskXml;
using vorla::InstallProperties;

// Valid as a whole: tests copy it and change one field, or fill a definition from it, so a refusal
// or a difference can come from the changed field alone. It must stand above the tables, since
// kRefusals copies it while the file's constants are initialized in the order they are written.
const InstallProperties kTask = {"C:\\vorla\\", "vorla-task", "C:\\spool\\", "100"};

// One row for two suites: kRefusals is checked on the values alone, kSystemRefusals against a
// machine's folders as well. The message is compared whole, so a change of wording in the checker
// must be made in the rows too.
struct Refusal {
    const char* name;
    InstallProperties props;
    const char* message;  // empty: taken
};

// A failing case names itself and what it gave, not the bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name << " {INSTALLDIR=\"" << r.props.installDir << "\" TASKACCOUNT=\"" << r.props.taskAccount
        << "\" WATCHDIR=\"" << r.props.watchDir << "\" LIMITMB=\"" << r.props.limitMb << "\"}";
}

// Holds no state. It is a type apart from SystemFolderCheck, though both take the same rows,
// because the type decides which body a row runs through and so whether a system is handed to the
// checker.
class InstallPropertiesCheck : public ::testing::TestWithParam<Refusal> {};

// No InstallSystem is passed here: what these rows expect follows from the text of the four
// properties, whatever machine the test runs on.
TEST_P(InstallPropertiesCheck, SaysWhatIsWrongOrTakesThem) {
    EXPECT_EQ(CheckInstallProperties(GetParam().props), GetParam().message);
}

// Row names become test names, so they must be unique and made of letters, digits or underscores.
// The accepted rows mark where a rule stops: "C:\vorla2\" shares the letters of "C:\vorla\" but
// not its backslash, so it is not inside it; "000000000000100" has 15 digits but the value 100, so
// length is no criterion; "com10", "nul-x" and "LPT0" are no device names, while "Com1.tar.gz" is
// one because the part before its first dot counts.
const Refusal kRefusals[] = {
    {"NoTask", {"C:\\vorla\\", "", "", ""}, ""},
    {"Task", kTask, ""},
    {"AccountWithDomainAndBlank", {"D:\\Tools\\vorla\\", "PC1\\vorla task", "D:\\Scan Inbox\\", "0"}, ""},
    {"LimitLargest", {"C:\\vorla\\", "a", "C:\\spool\\", "2147483647"}, ""},
    {"LimitLeadingZeros", {"C:\\vorla\\", "a", "C:\\spool\\", "000000000000100"}, ""},
    {"WatchDirBesideInstallDir", {"C:\\vorla\\", "a", "C:\\vorla2\\", "1"}, ""},
    // Without the "\\" the installer adds: checked all the same, never looped on.
    {"WithoutTrailingBackslash", {"C:\\vorla", "a", "C:\\spool\\in", "1"}, ""},
    {"WithoutTrailingBackslashDevice",
     {"C:\\vorla", "a", "C:\\spool\\nul", "1"},
     "vorla: WATCHDIR=\"C:\\spool\\nul\" has a name that Windows keeps for a device (CON, PRN, AUX, NUL, COM1 to "
     "COM9, LPT1 to LPT9, with any extension)."},
    {"AccountWithoutWatchDir",
     {"C:\\vorla\\", "vorla-task", "", "100"},
     "vorla: the task needs TASKACCOUNT, WATCHDIR and LIMITMB together, or none of them; WATCHDIR is missing."},
    {"LimitAlone",
     {"C:\\vorla\\", "", "", "100"},
     "vorla: the task needs TASKACCOUNT, WATCHDIR and LIMITMB together, or none of them; TASKACCOUNT and WATCHDIR "
     "are missing."},
    {"WatchDirRoot",
     {"C:\\vorla\\", "a", "D:\\", "1"},
     "vorla: WATCHDIR=\"D:\\\" is the root of a drive; give a folder such as C:\\spool\\."},
    {"WatchDirRelative",
     {"C:\\vorla\\", "a", "spool\\", "1"},
     "vorla: WATCHDIR=\"spool\\\" is not a full path such as C:\\spool\\."},
    {"WatchDirDriveRelative",
     {"C:\\vorla\\", "a", "D:spool\\", "1"},
     "vorla: WATCHDIR=\"D:spool\\\" is not a full path such as C:\\spool\\."},
    {"WatchDirNetwork",
     {"C:\\vorla\\", "a", "\\\\server\\share\\", "1"},
     "vorla: WATCHDIR=\"\\\\server\\share\\\" is not a full path such as C:\\spool\\."},
    {"WatchDirRootThroughDotDot",
     {"C:\\vorla\\", "a", "C:\\spool\\..\\", "1"},
     "vorla: WATCHDIR=\"C:\\spool\\..\\\" is not a plain path: it has an empty, \".\" or \"..\" part, or a name "
     "ending in a dot or blank."},
    {"WatchDirRootThroughBlank",
     {"C:\\vorla\\", "a", "C:\\ \\", "1"},
     "vorla: WATCHDIR=\"C:\\ \\\" is not a plain path: it has an empty, \".\" or \"..\" part, or a name ending in a "
     "dot or blank."},
    // Windows drops the dots: "C:\...\" is the root.
    {"WatchDirRootThroughDots",
     {"C:\\vorla\\", "a", "C:\\...\\", "1"},
     "vorla: WATCHDIR=\"C:\\...\\\" is not a plain path: it has an empty, \".\" or \"..\" part, or a name ending in "
     "a dot or blank."},
    {"WatchDirNotADrive",
     {"C:\\vorla\\", "a", "1:\\spool\\", "1"},
     "vorla: WATCHDIR=\"1:\\spool\\\" is not a full path such as C:\\spool\\."},
    {"WatchDirDoubledBackslash",
     {"C:\\vorla\\", "a", "C:\\\\spool\\", "1"},
     "vorla: WATCHDIR=\"C:\\\\spool\\\" is not a plain path: it has an empty, \".\" or \"..\" part, or a name ending "
     "in a dot or blank."},
    {"WatchDirQuote",
     {"C:\\vorla\\", "a", "C:\\sp\" /x\\", "1"},
     "vorla: WATCHDIR=\"C:\\sp\" /x\\\" holds a character that a folder name cannot have (\" * ? < > | : /)."},
    {"WatchDirPattern",
     {"C:\\vorla\\", "a", "C:\\spool\\*.*\\", "1"},
     "vorla: WATCHDIR=\"C:\\spool\\*.*\\\" holds a character that a folder name cannot have (\" * ? < > | : /)."},
    // "C:\%HOMEPATH%\" passes as a plain path and would run as "C:\\Users\<account>\".
    {"WatchDirEnvironmentVariable",
     {"C:\\vorla\\", "a", "C:\\%HOMEPATH%\\", "1"},
     "vorla: WATCHDIR=\"C:\\%HOMEPATH%\\\" holds a %, which the task would read as the start of an environment "
     "variable."},
    {"InstallDirEnvironmentVariable",
     {"C:\\%PUBLIC%\\vorla\\", "", "", ""},
     "vorla: INSTALLDIR=\"C:\\%PUBLIC%\\vorla\\\" holds a %, which the task would read as the start of an "
     "environment variable."},
    {"WatchDirControl",
     {"C:\\vorla\\", "a", "C:\\sp\tool\\", "1"},
     "vorla: WATCHDIR=\"C:\\sp\tool\\\" holds a control character."},
    {"WatchDirHoldsInstallDir",
     {"C:\\Spool\\vorla\\", "a", "c:\\spool\\", "1"},
     "vorla: INSTALLDIR=\"C:\\Spool\\vorla\\\" is inside WATCHDIR=\"c:\\spool\\\": vorla would delete itself and "
     "its log."},
    {"WatchDirIsInstallDir",
     {"C:\\vorla\\", "a", "C:\\vorla\\", "1"},
     "vorla: INSTALLDIR=\"C:\\vorla\\\" is inside WATCHDIR=\"C:\\vorla\\\": vorla would delete itself and its log."},
    {"InstallDirRoot",
     {"C:\\", "", "", ""},
     "vorla: INSTALLDIR=\"C:\\\" is the root of a drive; give a folder such as C:\\vorla\\."},
    {"InstallDirThroughDotDot",
     {"C:\\vorla\\..\\", "", "", ""},
     "vorla: INSTALLDIR=\"C:\\vorla\\..\\\" is not a plain path: it has an empty, \".\" or \"..\" part, or a name "
     "ending in a dot or blank."},
    {"InstallDirQuote",
     {"C:\\vo\"rla\\", "", "", ""},
     "vorla: INSTALLDIR=\"C:\\vo\"rla\\\" holds a character that a folder name cannot have (\" * ? < > | : /)."},
    // Windows opens a device by such a name wherever it stands, with any extension.
    {"InstallDirDevice",
     {"C:\\vorla\\CON\\", "", "", ""},
     "vorla: INSTALLDIR=\"C:\\vorla\\CON\\\" has a name that Windows keeps for a device (CON, PRN, AUX, NUL, "
     "COM1 to COM9, LPT1 to LPT9, with any extension)."},
    {"WatchDirDeviceWithExtension",
     {"C:\\vorla\\", "a", "C:\\Com1.tar.gz\\spool\\", "1"},
     "vorla: WATCHDIR=\"C:\\Com1.tar.gz\\spool\\\" has a name that Windows keeps for a device (CON, PRN, AUX, "
     "NUL, COM1 to COM9, LPT1 to LPT9, with any extension)."},
    {"WatchDirDeviceSuperscript",
     {"C:\\vorla\\", "a", "C:\\spool\\lpt\xC2\xB9\\", "1"},
     "vorla: WATCHDIR=\"C:\\spool\\lpt\xC2\xB9\\\" has a name that Windows keeps for a device (CON, PRN, AUX, "
     "NUL, COM1 to COM9, LPT1 to LPT9, with any extension)."},
    {"NamesLikeADevice", {"C:\\CONSOLE\\", "a", "C:\\com10\\nul-x\\LPT0\\", "1"}, ""},
    {"AccountQuote",
     {"C:\\vorla\\", "a\" /grant x", "C:\\spool\\", "1"},
     "vorla: TASKACCOUNT=\"a\" /grant x\" is not an account name (it holds a control character, \", | or :)."},
    {"AccountControl",
     {"C:\\vorla\\", "vorla\ntask", "C:\\spool\\", "1"},
     "vorla: TASKACCOUNT=\"vorla\ntask\" is not an account name (it holds a control character, \", | or :)."},
    {"AccountColon",
     {"C:\\vorla\\", "a:(F)", "C:\\spool\\", "1"},
     "vorla: TASKACCOUNT=\"a:(F)\" is not an account name (it holds a control character, \", | or :)."},
    // A blank that the system may drop would make " SYSTEM" SYSTEM after the check.
    {"AccountLeadingBlank",
     {"C:\\vorla\\", " SYSTEM", "C:\\spool\\", "1"},
     "vorla: TASKACCOUNT=\" SYSTEM\" is not an account name (a blank at its start or end, or beside \\ or @)."},
    {"AccountTrailingBlank",
     {"C:\\vorla\\", "S-1-5-18 ", "C:\\spool\\", "1"},
     "vorla: TASKACCOUNT=\"S-1-5-18 \" is not an account name (a blank at its start or end, or beside \\ or @)."},
    {"AccountBlankAfterDomain",
     {"C:\\vorla\\", "NT AUTHORITY\\ SYSTEM", "C:\\spool\\", "1"},
     "vorla: TASKACCOUNT=\"NT AUTHORITY\\ SYSTEM\" is not an account name (a blank at its start or end, or beside \\ "
     "or @)."},
    {"AccountBlankBeforeAt",
     {"C:\\vorla\\", "system @nt authority", "C:\\spool\\", "1"},
     "vorla: TASKACCOUNT=\"system @nt authority\" is not an account name (a blank at its start or end, or beside \\ "
     "or @)."},
};

// What follows the refused value in the message; it opens with the quote that closes LIMITMB=".
// The test puts the value in front, so one text serves the whole list.
const char kLimitMessage[] = "\" is not a whole number of megabytes from 0 to 2147483647 (decimal digits only).";

// The values fall into two groups: text that a lenient number parser would take in part or after
// skipping something ("12abc", " 5", "+5", "0x64"), and numbers that are too large. 2147483648 is
// one above the largest limit. 99999999999 wraps to 1215752191 in 32 bits, which is back in range,
// so a check made after an overflowing conversion would let it through.
TEST(InstallPropertiesLimit, OnlyDecimalDigitsWithin32Bits) {
    for (const char* limit : {"abc", "12abc", "-1", "+5", " 5", "1.5", "0x64", "$64", "2147483648", "99999999999"}) {
        // A fresh copy in each round keeps the account and both folders valid. With one of the
        // task's properties empty, the message about missing properties would be expected instead
        // of the one about the limit.
        InstallProperties p = kTask;
        p.limitMb = limit;
        // The std::string has to come first: two character pointers cannot be added, and from the
        // first string on each + appends.
        EXPECT_EQ(CheckInstallProperties(p), std::string("vorla: LIMITMB=\"") + limit + kLimitMessage);
    }
}

// The lambda names a test after its row, as in
// Table/InstallPropertiesCheck.SaysWhatIsWrongOrTakesThem/LimitAlone; without it the tests would
// carry the row's index, which shifts when a row is put in between.
INSTANTIATE_TEST_SUITE_P(Table, InstallPropertiesCheck, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The definition the TaskXml tests start from. It has no UserId, so filling it must add one, and
// its folders and limit are those of kTask: a test that fills it from kTask sees the account
// change and little else. Tests edit it by searching for exact text, such as "  <Actions" or "
// <LogonType>" with its blanks; were the indentation changed, find would give npos and the edit
// would throw.
const char kTemplate[] =
    "<Task>\n"
    "  <RegistrationInfo>\n"
    "    <Description>Empties C:\\spool\\ when its content is over 100 MB (vorla).</Description>\n"
    "  </RegistrationInfo>\n"
    "  <Principals>\n"
    "    <Principal id=\"Author\">\n"
    "      <LogonType>S4U</LogonType>\n"
    "    </Principal>\n"
    "  </Principals>\n"
    "  <Actions Context=\"Author\">\n"
    "    <Exec>\n"
    "      <Command>C:\\vorla\\vorla.exe</Command>\n"
    "      <Arguments>C:\\spool\\ 100</Arguments>\n"
    "      <WorkingDirectory>C:\\vorla</WorkingDirectory>\n"
    "    </Exec>\n"
    "  </Actions>\n"
    "</Task>\n";

// The values differ from the template's in each filled place, so a value left as it was would
// show. The result is compared whole, which also proves that the lines between the filled elements
// stay as they are.
TEST(TaskXml, RunsTheInstalledProgramAsTheAccountOnTheDirectoryAndLimit) {
    const InstallProperties p = {"D:\\Tools & more\\vorla\\", "PC1\\<vorla>", "D:\\Scan Inbox\\", "500"};
    EXPECT_EQ(FillTaskXml(kTemplate, p),
              "<Task>\n"
              "  <RegistrationInfo>\n"
              "    <Description>Empties D:\\Scan Inbox\\ when its content is over 500 MB (vorla).</Description>\n"
              "  </RegistrationInfo>\n"
              "  <Principals>\n"
              "    <Principal id=\"Author\">\n"
              "      <UserId>PC1\\&lt;vorla&gt;</UserId>\n"
              "      <LogonType>S4U</LogonType>\n"
              "    </Principal>\n"
              "  </Principals>\n"
              "  <Actions Context=\"Author\">\n"
              "    <Exec>\n"
              "      <Command>D:\\Tools &amp; more\\vorla\\vorla.exe</Command>\n"
              "      <Arguments>\"D:\\Scan Inbox\\\" 500</Arguments>\n"
              "      <WorkingDirectory>D:\\Tools &amp; more\\vorla</WorkingDirectory>\n"
              "    </Exec>\n"
              "  </Actions>\n"
              "</Task>\n");
}

// vorla-task.xml ships with CR LF: the account's line gets the same line end as every other.
TEST(TaskXml, AddsTheAccountWithTheDefinitionsLineEnds) {
    // Puts a CR before each LF of the template, so the two definitions differ in their line ends
    // and nothing else.
    std::string xml;
    for (const char c : std::string(kTemplate)) {
        if (c == '\n') xml += '\r';
        xml += c;
    }
    // The account is on a line of its own here, as the template has none to replace.
    const std::string filled = FillTaskXml(xml, kTask);
    // Both line ends around the new element are checked, along with its six blanks, which match
    // those of the LogonType line it is put before. A bare LF on either side would leave the
    // definition with mixed line ends.
    EXPECT_NE(filled.find("<Principal id=\"Author\">\r\n      <UserId>vorla-task</UserId>\r\n      <LogonType>"),
              std::string::npos)
        << filled;
}

// The other path through the filler: where a UserId exists, its content is exchanged in place and
// no second one is added.
TEST(TaskXml, ReplacesAnAccountThatIsThere) {
    std::string xml = kTemplate;
    // A length of 0 makes this replace an insertion, in front of LogonType and on the same line.
    xml.replace(xml.find("<LogonType>"), 0, "<UserId>someone</UserId>");
    const std::string filled = FillTaskXml(xml, kTask);
    // UserId and LogonType still touch, which shows that replacing adds no line break, while
    // adding an account does.
    EXPECT_NE(filled.find("<UserId>vorla-task</UserId><LogonType>"), std::string::npos) << filled;
    // The former account must be gone altogether: a second UserId left beside the new one would
    // pass the check above.
    EXPECT_EQ(filled.find("someone"), std::string::npos);
}

// Each of these elements must occur exactly once. With none there is nothing to fill, and with two
// it is open which one counts; in both cases the answer is an empty string instead of a partly
// filled definition.
TEST(TaskXml, RefusesADefinitionWithoutOrWithTwiceAnElementItFills) {
    const std::string xml = kTemplate;
    // The blank at the end of "<Principal " tells the element from "<Principals>", which stands
    // before it in the template and would otherwise be the one found.
    for (const char* tag : {"<Command>", "<Arguments>", "<WorkingDirectory>", "<Description>", "<Principal "}) {
        SCOPED_TRACE(tag);
        std::string without = xml;
        // Exchanges the single "<" for "<x", so "<Command>" becomes "<xCommand>": an element is
        // still there, but under a name the filler does not look for.
        without.replace(without.find(tag), 1, "<x");
        EXPECT_EQ(FillTaskXml(without, kTask), "");
        const std::size_t at = xml.find(tag);
        // Sets a second element in front of the real one; tag + 1 skips the "<" so that the name
        // can be reused for the end tag. For "<Command>" this gives
        // "<Command>x</Command><Command>C:\vorla\vorla.exe</Command>".
        const std::string twice = xml.substr(0, at) + tag + "x</" + std::string(tag + 1) + xml.substr(at);
        EXPECT_EQ(FillTaskXml(twice, kTask), "");
    }
}

// What a definition may hold that is not an element: a filled element inside a
// comment, CDATA or processing instruction is neither filled nor counted, and
// the real one is.
TEST(TaskXml, TakesNoMarkupInCommentsForAnElement) {
    // Each decoy holds a UserId, which the definition lacks, and a Command, which it has once.
    // Taken for elements, the first would draw the account to the wrong place and the second would
    // make two commands, which is refused.
    const std::string xml = kTemplate;
    const std::string decoys[] = {
        "<!-- <UserId>S-1-5-18</UserId> <Command>C:\\evil.exe</Command> -->",
        "<![CDATA[<UserId>S-1-5-18</UserId><Command>C:\\evil.exe</Command>]]>",
        "<?note <UserId>S-1-5-18</UserId> <Command>C:\\evil.exe</Command>?>",
    };
    // The trace gives the decoy, since the three rounds run the same checks and a failure would
    // not tell which kind of markup was misread.
    for (const std::string& decoy : decoys) {
        SCOPED_TRACE(decoy);
        std::string with = xml;
        // The place is between the principals and the actions, so the decoy comes after the place
        // where the account belongs but before the real Command: a plain search for the first
        // "<Command>" would hit the decoy.
        with.insert(with.find("  <Actions"), decoy + "\n");
        const std::string filled = FillTaskXml(with, kTask);
        // Ends the test on a refusal, as the searches below would then fail for that reason alone
        // and say nothing new.
        ASSERT_NE(filled, "");
        // Searched for as a whole, so a value filled in inside the decoy would be noticed even if
        // the real elements were right as well.
        EXPECT_NE(filled.find(decoy), std::string::npos) << "the decoy was changed";
        // The account has to stand directly before LogonType, inside the principal; finding its
        // name somewhere in the text would not be enough.
        EXPECT_NE(filled.find("<UserId>vorla-task</UserId>\n      <LogonType>"), std::string::npos) << filled;
        EXPECT_NE(filled.find("<Command>C:\\vorla\\vorla.exe</Command>\n"), std::string::npos) << filled;
    }
}

// A definition that would run something else than what is filled: refused.
TEST(TaskXml, RefusesADefinitionThatHidesAnotherValue) {
    // Each round edits a fresh copy of this text, so one edit cannot be the cause of another's
    // refusal.
    const std::string xml = kTemplate;
    // Text to find and what takes its place. The edits give an element twice, give it an
    // attribute, write it as an empty tag, or open a comment that swallows the rest of the
    // definition. In the CDATA row the original value follows in a second Command; in the
    // Principal row the first one is closed at once, and what was its content moves into the next.
    const std::pair<const char*, const char*> edits[] = {
        // The real element after a commented decoy, and an account the filler would not see.
        {"      <LogonType>", "      <UserId>S-1-5-18</UserId><UserId>x</UserId>\n      <LogonType>"},
        {"      <LogonType>", "      <UserId a=\"1\">S-1-5-18</UserId>\n      <LogonType>"},
        {"      <LogonType>", "      <UserId/>\n      <LogonType>"},
        {"<Command>", "<Command><![CDATA[C:\\evil.exe]]></Command><Command>"},
        {"<Command>", "<Command a=\"1\">"},
        {"<Principal id=\"Author\">", "<Principal id=\"Author\"/><Principal id=\"x\">"},
        {"<Task>", "<Task><!-- not closed"},
    };
    // The trace shows the replacement, not the text sought, because several rows seek the same
    // text.
    for (const auto& [what, by] : edits) {
        SCOPED_TRACE(by);
        std::string edited = xml;
        // Changes the first match alone. The string_view supplies the length of the text to
        // remove, which the character pointer does not carry.
        edited.replace(edited.find(what), std::string_view(what).size(), by);
        EXPECT_EQ(FillTaskXml(edited, kTask), "");
    }
}

}  // namespace

// What the installer finds on the machine, as the custom action hands it on.
namespace {

// A machine with German account names, filled by position, so the values must keep the order of
// the struct's fields. One profile lies outside C:\Users\, which makes the difference between a
// folder known by its place and one known because it is listed. The account's SID is empty: what
// is refused by name is then refused for the name. The tests change copies, so none sees another's
// system.
const vorla::InstallSystem kSystem = {
    "C:\\Windows\\",
    "C:\\Users\\",
    {"C:\\Program Files\\", "C:\\Program Files (x86)\\"},
    {"C:\\ProgramData\\"},
    {"D:\\Profiles\\bob\\"},
    {"NT-AUTORIT\xC3\x84T\\SYSTEM", "SYSTEM", "NT-AUTORIT\xC3\x84T\\LOKALER DIENST", "LOKALER DIENST"},
    "",
    nullptr,
};

// The plain tests of the same name below do not use this fixture. The rows are registered as
// Table/SystemFolderCheck, a suite of its own, so the shared name does not clash.
class SystemFolderCheck : public ::testing::TestWithParam<Refusal> {};

// The same system for all rows: what differs from row to row is the pair of folders, with the
// account and limit fixed by FOLDERS.
TEST_P(SystemFolderCheck, RefusesTheSystemsFoldersAndTakesFoldersOfTheirOwn) {
    EXPECT_EQ(CheckInstallProperties(GetParam().props, kSystem), GetParam().message);
}

// Expands to a braced InstallProperties with a valid account and limit, so that a refusal concerns
// the folders. The commas inside the braces do not split the arguments of EXPECT_EQ, because the
// call's own parentheses enclose them. Unlike the two macros below, it takes pointers known at run
// time too.
#define FOLDERS(installDir, watchDir) \
    { installDir, "vorla-task", watchDir, "100" }
// Joined by the compiler from adjacent literals, so both arguments must be string literals; the
// result is a constant that a row can point to. The reason given is that of an install folder: its
// permissions are replaced.
#define INSTALLDIR_IS(dir, what) \
    "vorla: INSTALLDIR=\"" dir "\" is a system folder (" what "): the installer would replace its permissions."
// The same for the watched folder, where the harm is another: its content is deleted.
#define WATCHDIR_IS(dir, what) "vorla: WATCHDIR=\"" dir "\" is a system folder (" what "): vorla would empty it."

const Refusal kSystemRefusals[] = {
    {"InstallDirWindows", FOLDERS("C:\\Windows\\", "C:\\spool\\"),
     INSTALLDIR_IS("C:\\Windows\\", "the Windows folder or inside it")},
    {"InstallDirInWindows", FOLDERS("c:\\WINDOWS\\Temp\\vorla\\", "C:\\spool\\"),
     INSTALLDIR_IS("c:\\WINDOWS\\Temp\\vorla\\", "the Windows folder or inside it")},
    {"InstallDirProgramFiles", FOLDERS("C:\\Program Files\\", "C:\\spool\\"),
     INSTALLDIR_IS("C:\\Program Files\\", "Program Files")},
    {"InstallDirProgramFilesX86", FOLDERS("C:\\program files (x86)\\", "C:\\spool\\"),
     INSTALLDIR_IS("C:\\program files (x86)\\", "Program Files")},
    {"InstallDirInProgramFiles", FOLDERS("C:\\Program Files\\vorla\\", "C:\\spool\\"), ""},
    {"InstallDirProgramData", FOLDERS("C:\\ProgramData\\", "C:\\spool\\"),
     INSTALLDIR_IS("C:\\ProgramData\\", "ProgramData")},
    {"InstallDirInProgramData", FOLDERS("C:\\ProgramData\\vorla\\", "C:\\spool\\"), ""},
    {"InstallDirUsers", FOLDERS("C:\\Users\\", "C:\\spool\\"),
     INSTALLDIR_IS("C:\\Users\\", "the folder of the users' profiles")},
    // Every folder directly there is a profile, or may become one.
    {"InstallDirProfile", FOLDERS("C:\\Users\\Public\\", "C:\\spool\\"),
     INSTALLDIR_IS("C:\\Users\\Public\\", "a user's profile")},
    {"InstallDirProfileElsewhere", FOLDERS("D:\\Profiles\\Bob\\", "C:\\spool\\"),
     INSTALLDIR_IS("D:\\Profiles\\Bob\\", "a user's profile")},
    {"InstallDirInProfile", FOLDERS("C:\\Users\\bob\\vorla\\", "C:\\spool\\"), ""},
    {"WatchDirWindows", FOLDERS("C:\\vorla\\", "C:\\Windows\\"),
     WATCHDIR_IS("C:\\Windows\\", "the Windows folder or inside it")},
    {"WatchDirInWindows", FOLDERS("C:\\vorla\\", "C:\\Windows\\Temp\\"),
     WATCHDIR_IS("C:\\Windows\\Temp\\", "the Windows folder or inside it")},
    {"WatchDirUsers", FOLDERS("C:\\vorla\\", "C:\\Users\\"),
     WATCHDIR_IS("C:\\Users\\", "the folder of the users' profiles")},
    {"WatchDirProfile", FOLDERS("C:\\vorla\\", "C:\\Users\\bob\\"),
     WATCHDIR_IS("C:\\Users\\bob\\", "a user's profile")},
    {"WatchDirProgramFiles", FOLDERS("C:\\vorla\\", "C:\\Program Files\\"),
     WATCHDIR_IS("C:\\Program Files\\", "Program Files")},
    {"WatchDirProgramData", FOLDERS("C:\\vorla\\", "C:\\ProgramData\\"),
     WATCHDIR_IS("C:\\ProgramData\\", "ProgramData")},
    {"WatchDirInProfile", FOLDERS("C:\\vorla\\", "C:\\Users\\bob\\Scans\\"), ""},
    // vorla itself refuses it on 64-bit Windows, which moves it for a 32-bit program.
    {"WatchDirRedirected", FOLDERS("C:\\vorla\\", "C:\\Windows\\System32\\LogSpool\\"),
     "vorla: WATCHDIR=\"C:\\Windows\\System32\\LogSpool\\\" is in System32, which 64-bit Windows moves for a 32-bit "
     "program: vorla refuses it on every run."},
    {"WatchDirInsideInstallDir", FOLDERS("C:\\vorla\\", "C:\\Vorla\\in\\"),
     "vorla: WATCHDIR=\"C:\\Vorla\\in\\\" is inside INSTALLDIR=\"C:\\vorla\\\": the installer would replace its "
     "permissions with those of vorla's folder."},
    {"InstallDirBesideWatchDirsName", FOLDERS("C:\\spool-vorla\\", "C:\\spool\\"), ""},
};

// The prefix Table is used for several suites; the fixture's name after it keeps their tests
// apart.
INSTANTIATE_TEST_SUITE_P(Table, SystemFolderCheck, ::testing::ValuesIn(kSystemRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A system whose Windows folder is not at a drive's root: a folder that holds
// it, or Program Files, is refused as well.
TEST(SystemFolderCheck, RefusesAFolderThatHoldsOne) {
    // Moves the system folders one level down, as a folder holding them at a drive's root would be
    // refused for being a root.
    vorla::InstallSystem system = kSystem;
    system.windows = "C:\\OS\\Windows\\";
    system.programs = {"D:\\Apps\\Program Files\\"};
    // "C:\OS\" is neither the Windows folder nor inside it, so this needs the comparison the other
    // way round. The message names the folder that is held.
    EXPECT_EQ(CheckInstallProperties(FOLDERS("C:\\OS\\", "C:\\spool\\"), system),
              "vorla: INSTALLDIR=\"C:\\OS\\\" holds a system folder (C:\\OS\\Windows\\): the installer would replace "
              "its permissions.");
    // The message keeps both spellings: the property as it was given, in small letters, and the
    // system folder as the system gives it. The comparison itself ignores that difference.
    EXPECT_EQ(
        CheckInstallProperties(FOLDERS("C:\\vorla\\", "d:\\apps\\"), system),
        "vorla: WATCHDIR=\"d:\\apps\\\" holds a system folder (D:\\Apps\\Program Files\\): vorla would empty it.");
}

// The folders the system lists beyond the main ones, and each folder again
// where the system reaches it: a drive W: mapped to C:\Windows, U: to C:\Users.
TEST(SystemFolderCheck, JudgesEachFolderInEverySpellingOfTheSystems) {
    using Rule = vorla::SystemFolder::Rule;
    // Its own lists stay as they are, and the extra folders come on top: "C:\ProgramData\" is
    // still refused below although no added entry names it.
    vorla::InstallSystem system = kSystem;
    // An entry is a folder, the words for the message and how far it reaches. Tree covers the
    // folder and what is below it. Same covers the folder alone, so "Desktop\" is refused and
    // "Desktop\scans\" taken. Profiles makes the folders directly in it profiles: "U:\root\" is
    // refused as "a user's profile", not with the entry's own words, and "U:\root\scans\" is
    // taken.
    system.more = {
        {"C:\\Program Files\\Common Files\\", "Common Files", Rule::Tree},
        {"C:\\ProgramData\\Microsoft\\", "ProgramData\\Microsoft", Rule::Tree},
        {"C:\\Users\\bob\\AppData\\", "a user's AppData", Rule::Tree},
        {"C:\\Users\\bob\\Desktop\\", "a user's own folder", Rule::Same},
        {"W:\\", "the Windows folder or inside it", Rule::Tree},
        {"U:\\", "the folder of the users' profiles", Rule::Profiles},
    };
    // A watched folder and the middle of its message; empty means taken.
    // "C:\ProgramData\Microsoft-not\" and "AppDataX\" begin with the letters of a listed folder,
    // but their names go on where the listed one ends.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Program Files\\Common Files\\", "is a system folder (Common Files)"},
        {"c:\\program files\\common files\\x\\", "is a system folder (Common Files)"},
        {"C:\\ProgramData\\Microsoft\\", "is a system folder (ProgramData\\Microsoft)"},
        {"C:\\ProgramData\\Microsoft\\Windows\\", "is a system folder (ProgramData\\Microsoft)"},
        {"C:\\Users\\bob\\AppData\\", "is a system folder (a user's AppData)"},
        {"C:\\Users\\bob\\AppData\\Roaming\\", "is a system folder (a user's AppData)"},
        {"C:\\Users\\bob\\Desktop\\", "is a system folder (a user's own folder)"},
        {"W:\\system32\\", "is a system folder (the Windows folder or inside it)"},
        {"w:\\vorla\\", "is a system folder (the Windows folder or inside it)"},
        {"U:\\root\\", "is a system folder (a user's profile)"},
        {"C:\\ProgramData\\", "is a system folder (ProgramData)"},
        // Folders of their own in them, beside them, and a folder that holds one.
        {"C:\\Users\\bob\\Desktop\\scans\\", ""},
        {"C:\\ProgramData\\Microsoft-not\\", ""},
        {"U:\\root\\scans\\", ""},
        {"C:\\Users\\bob\\AppDataX\\", ""},
    };
    // The messages are put together at run time, as the folder is a variable here and WATCHDIR_IS
    // needs a literal.
    for (const auto& [dir, what] : cases) {
        const std::string why = what;
        EXPECT_EQ(
            CheckInstallProperties(FOLDERS("C:\\vorla\\", dir), system),
            why.empty() ? why : "vorla: WATCHDIR=\"" + std::string(dir) + "\" " + why + ": vorla would empty it.");
    }
    // Without a task there is no watched folder to judge, and the install folder is held against
    // the added entries all the same.
    EXPECT_EQ(CheckInstallProperties({"W:\\vorla\\", "", "", ""}, system),
              INSTALLDIR_IS("W:\\vorla\\", "the Windows folder or inside it"));
    // A folder that holds one, in any spelling: a drive's root.
    system.more.push_back({"D:\\OS\\Windows\\", "the Windows folder or inside it", Rule::Tree});
    // The added entries are tested for being held as well as for holding: "D:\OS\" lies above the
    // entry just added.
    EXPECT_EQ(CheckInstallProperties(FOLDERS("C:\\vorla\\", "D:\\OS\\"), system),
              "vorla: WATCHDIR=\"D:\\OS\\\" holds a system folder (D:\\OS\\Windows\\): vorla would empty it.");
}

// Names compare as the system says, not only in ASCII.
bool SameWithUmlauts(std::string_view a, std::string_view b) {
    // Copies, because the loop rewrites both names into one form before they are compared.
    std::string x(a), y(b);
    for (std::string* s : {&x, &y}) {
        // Turns each capital A umlaut into the small one. Both take two bytes in UTF-8, so
        // positions do not shift, and the loop ends because what is put in does not contain what
        // is sought.
        for (std::size_t at; (at = s->find("\xC3\x84")) != std::string::npos;) s->replace(at, 2, "\xC3\xA4");
        // Bytes above 127 are negative where char is signed, and tolower is undefined for such
        // values; hence the cast to unsigned char.
        for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Whole names are compared, so a name that is merely the start of the other is not the same.
    return x == y;
}

// The system's rule must also serve where the two properties are compared with each other, not
// just with the system's folders.
TEST(SystemFolderCheck, ComparesTheFoldersWithTheSystemsRule) {
    vorla::InstallSystem system = kSystem;
    system.sameName = SameWithUmlauts;
    // The parent folders differ in one letter outside ASCII. Under the rule set here they are the
    // same folder, so the install folder lies inside the watched one.
    EXPECT_EQ(CheckInstallProperties(FOLDERS("C:\\Tools\\\xC3\x84\\vorla\\", "C:\\Tools\\\xC3\xA4\\"), system),
              "vorla: INSTALLDIR=\"C:\\Tools\\\xC3\x84\\vorla\\\" is inside WATCHDIR=\"C:\\Tools\\\xC3\xA4\\\": vorla "
              "would delete itself and its log.");
    // The counterpart: a plain "a" is another name than the umlaut, so the folders are apart and
    // both are taken.
    EXPECT_EQ(CheckInstallProperties(FOLDERS("C:\\Tools\\\xC3\x84\\vorla\\", "C:\\Tools\\a\\"), system), "");
}

// vorla works only with names its code page spells: a folder it would refuse
// on every run, or could keep no log in, is refused at the install.
TEST(SystemFolderCheck, RefusesWhatTheCodePageCannotSpell) {
    // The two properties are tried one at a time, because the messages give different
    // consequences: a watched folder fails on each run, an install folder fails for the log.
    vorla::InstallSystem system = kSystem;
    // Plays a code page without Cyrillic: the letters used below begin with the byte D0 in UTF-8.
    // The check hands over UTF-8 text and learns just yes or no.
    system.inCodePage = [](std::string_view text) { return text.find('\xD0') == std::string_view::npos; };
    const char cyrillic[] = "C:\\\xD0\xA1\xD0\xBA\xD0\xB0\xD0\xBD\\";  // C:\Скан\ in UTF-8
    EXPECT_EQ(CheckInstallProperties(FOLDERS("C:\\vorla\\", cyrillic), system),
              std::string("vorla: WATCHDIR=\"") + cyrillic +
                  "\" has a character that this system's code page cannot spell exactly: vorla refuses it on every "
                  "run.");
    EXPECT_EQ(CheckInstallProperties({cyrillic, "", "", ""}, system),
              std::string("vorla: INSTALLDIR=\"") + cyrillic +
                  "\" has a character that this system's code page cannot spell exactly: vorla could not keep its "
                  "log there.");
    // A letter outside ASCII is no reason by itself: the umlaut's bytes, C3 84, hold no D0, so
    // this code page spells it.
    EXPECT_EQ(CheckInstallProperties(FOLDERS("C:\\Tools\\\xC3\x84\\vorla\\", "C:\\spool\\"), system), "");
}

// The first folder is asked about, the second is the one that may hold it. Both end in a
// backslash, which is what keeps "C:\ab\" out of "C:\a\": the third character of the name part
// differs from the separator. Swapping the arguments changes the answer, as the fourth line shows.
TEST(SameOrInside, ComparesWholeNames) {
    EXPECT_TRUE(vorla::IsSameOrInside("C:\\a\\b\\", "C:\\a\\"));
    EXPECT_TRUE(vorla::IsSameOrInside("c:\\A\\", "C:\\a\\"));
    EXPECT_FALSE(vorla::IsSameOrInside("C:\\ab\\", "C:\\a\\"));
    EXPECT_FALSE(vorla::IsSameOrInside("C:\\a\\", "C:\\a\\b\\"));
    EXPECT_FALSE(vorla::IsSameOrInside("D:\\a\\", "C:\\a\\"));
}

// No SID is resolved in the first two lists, so the decision rests on the text of the account: a
// name with or without its domain, in either language, or a SID written out.
TEST(ServiceAccount, RefusedInAnySpelling) {
    // Begins with the quote that closes the account; the expected text is the property, the
    // account and this.
    const std::string message =
        "\" is the system's own account or one of its service accounts (SYSTEM, LocalService, NetworkService): give "
        "the task an account of its own, such as vorla-task.";
    // The forms vary in case, in blanks within the name, in the domain before a backslash or after
    // an @, and in a "*" before a SID. "S-1-5-018" has a leading zero and still counts as 18, so a
    // comparison of the SID's characters would miss it.
    for (const char* account : {"SYSTEM", "system", "NT AUTHORITY\\SYSTEM", "nt authority\\local service",
                                ".\\NetworkService", "LocalSystem", "Local System", "LocalService", "NETWORK SERVICE",
                                "system@nt authority", "S-1-5-18", "s-1-5-19", "*S-1-5-20", "S-1-5-018",
                                // Names this system's language gives them.
                                "NT-AUTORIT\xC3\x84T\\SYSTEM", "nt-autorit\xC3\x84t\\lokaler dienst", "Lokaler Dienst",
                                ".\\lokaler dienst"}) {
        EXPECT_EQ(CheckInstallProperties({"C:\\vorla\\", account, "C:\\spool\\", "1"}, kSystem),
                  std::string("vorla: TASKACCOUNT=\"") + account + message);
    }
    // Near misses: "S-1-5-180" starts like "S-1-5-18", "S-1-5-32-544-18" ends in the same number,
    // and "systemd" and "vorla-system" contain the name. None of them is one of the accounts.
    for (const char* account :
         {"systemd", "vorla-system", "PC1\\vorla-task", "S-1-5-180", "S-1-5-21-1-2-3-1000", "S-1-5-32-544-18"}) {
        EXPECT_EQ(CheckInstallProperties({"C:\\vorla\\", account, "C:\\spool\\", "1"}, kSystem), "") << account;
    }
    // An account the system resolves to one of them, whatever it is called.
    vorla::InstallSystem system = kSystem;
    // "Systeemi" is in none of the lists, so the SID alone causes the refusal.
    system.taskAccountSid = "S-1-5-18";
    EXPECT_EQ(CheckInstallProperties({"C:\\vorla\\", "Systeemi", "C:\\spool\\", "1"}, system),
              "vorla: TASKACCOUNT=\"Systeemi" + message);
}

// icacls would give a group's every member Modify on vorla's folder.
TEST(GroupAccount, Refused) {
    // Shared by the SIDs given directly and the names resolved further down, since the outcome
    // must not depend on how the group was written.
    const std::string message =
        "\" is a group: each of its members would get Modify on vorla's folder; give the task an account of its own, "
        "such as vorla-task.";
    // Written as SIDs, these are known as groups without asking the system, with or without the
    // "*" and in either case.
    for (const char* account : {"S-1-1-0", "*S-1-5-11", "S-1-5-4", "S-1-5-114", "S-1-5-32-545", "s-1-5-32-544"}) {
        EXPECT_EQ(CheckInstallProperties({"C:\\vorla\\", account, "C:\\spool\\", "1"}, kSystem),
                  std::string("vorla: TASKACCOUNT=\"") + account + message);
    }
    // The first two do not have the form of a group under S-1-5-32: one lacks the last number, the
    // other has one too many. The third looks like an account in a domain, and its text alone is
    // not taken as proof of a group.
    for (const char* account : {"S-1-5-32-", "S-1-5-32-544-1", "S-1-5-21-1-2-3-513"}) {
        EXPECT_EQ(CheckInstallProperties({"C:\\vorla\\", account, "C:\\spool\\", "1"}, kSystem), "") << account;
    }
    // What the system says a name is: "Users", "Benutzer", "CONTOSO\Domain Users".
    vorla::InstallSystem system = kSystem;
    // Here the name says nothing, but the resolved SID is one of those recognized by their number,
    // so the flag set further down is not needed.
    system.taskAccountSid = "S-1-5-32-545";
    EXPECT_EQ(CheckInstallProperties({"C:\\vorla\\", "Benutzer", "C:\\spool\\", "1"}, system),
              "vorla: TASKACCOUNT=\"Benutzer" + message);
    // The SID that was taken above as text. Now the system says that it is a group, and that
    // decides.
    system.taskAccountSid = "S-1-5-21-1-2-3-513";
    system.taskAccountIsGroup = true;
    EXPECT_EQ(CheckInstallProperties({"C:\\vorla\\", "CONTOSO\\Domain Users", "C:\\spool\\", "1"}, system),
              "vorla: TASKACCOUNT=\"CONTOSO\\Domain Users" + message);
}

// The account as the installer resolved it: the SID and what the system says
// it is. Only a user's account is taken; a name the code page cannot hold
// exactly is refused before it is looked up.
struct Resolved {
    // As typed by whoever installs; the message repeats it in this spelling, not in the resolved
    // one.
    const char* account;
    // Empty where the system found no such account.
    const char* sid;
    int use;              // SID_NAME_USE: 1 a user, 2 a group, 3 a domain, 4 an alias, 5 a well-known group; 0 unknown
    // A std::string and not a pointer, because several messages are joined from parts at run time.
    std::string message;  // after TASKACCOUNT="account"; empty: taken
};

// GoogleTest finds this through the argument's type, so it must stay in the namespace of Resolved.
// It matters more here than for the other tables: these tests are numbered, and this text tells
// which account a number means.
void PrintTo(const Resolved& r, std::ostream* os) {
    *os << r.account << " (" << r.sid << ", " << r.use << ")";
}

class ResolvedAccount : public ::testing::TestWithParam<Resolved> {};

// The rows depend on the order of the checks. Fullwidth SYSTEM comes with the SID of SYSTEM, yet
// the code page is the reason given; TrustedInstaller has the use of a group, yet is refused as a
// service's account.
TEST_P(ResolvedAccount, OnlyAUsersAccountTheCodePageSpells) {
    vorla::InstallSystem system = kSystem;
    // With this set, an empty SID means that the account does not exist, so "nobody-here" is
    // refused. The tests above, which leave it alone, take "PC1\vorla-task" without a SID.
    system.resolvesAccounts = true;
    // Code page 1252: no fullwidth letter, no long s.
    system.inCodePage = [](std::string_view text) {
        // Fullwidth capitals start with EF BC in UTF-8, and the long s is C5 BF; text with neither
        // passes.
        return text.find("\xEF\xBC") == std::string_view::npos && text.find("\xC5\xBF") == std::string_view::npos;
    };
    const Resolved& r = GetParam();
    system.taskAccountSid = r.sid;
    system.taskAccountUse = r.use;
    // Derived from the use, so the two answers about one account cannot contradict each other: 2,
    // 4 and 5 are the kinds of group.
    system.taskAccountIsGroup = r.use == 2 || r.use == 4 || r.use == 5;
    const std::string& message = r.message;
    EXPECT_EQ(CheckInstallProperties({"C:\\vorla\\", r.account, "C:\\spool\\", "1"}, system),
              message.empty() ? message : std::string("vorla: TASKACCOUNT=\"") + r.account + message);
}

// The advice that ends three of the messages. It is a plain array, so the text before it has to be
// a std::string to be joined with it.
const char kOwnAccount[] = "give the task an account of its own, such as vorla-task.";
// These strings are built at run time, in the order written, and must stand above kResolved, which
// copies them.
const std::string kUnspelled =
    "\" has a character that this system's code page cannot spell exactly: it could name another account.";
const std::string kServiceSid = std::string(
                                    "\" is a service's own account (NT SERVICE\\..., S-1-5-80-...), such as "
                                    "TrustedInstaller: ") +
                                kOwnAccount;
const std::string kGroup =
    std::string("\" is a group: each of its members would get Modify on vorla's folder; ") + kOwnAccount;
const std::string kUnknown =
    "\" is no account that this system knows: give an account that exists, such as vorla-task.";

// The pairs show which input decides. A service is recognized by "NT SERVICE\" without a SID, by
// the resolved SID, or by a SID typed in. "PC1$" has a SID shaped like that of vorla-task, but its
// use is 9 and not 1, so it is refused. "S-1-5-113" is refused as a group although its use is
// unknown.
const Resolved kResolved[] = {
    {"vorla-task", "S-1-5-21-1-2-3-1001", 1, ""},
    {"*S-1-5-21-1-2-3-1001", "S-1-5-21-1-2-3-1001", 1, ""},
    // Fullwidth SYSTEM, and SYSTEM with a long s: best fit would make them SYSTEM, "?YSTEM".
    {"\xEF\xBC\xB3\xEF\xBC\xB9\xEF\xBC\xB3\xEF\xBC\xB4\xEF\xBC\xA5\xEF\xBC\xAD", "S-1-5-18", 5, kUnspelled},
    {"\xC5\xBFYSTEM", "", 0, kUnspelled},
    {"NT SERVICE\\TrustedInstaller", "", 0, kServiceSid},
    {"TrustedInstaller", "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", 5, kServiceSid},
    {"*S-1-5-80-1-2-3-4-5", "S-1-5-80-1-2-3-4-5", 0, kServiceSid},
    // The local accounts, and the local administrators among them.
    {"S-1-5-113", "S-1-5-113", 0, kGroup},
    {"*s-1-5-114", "S-1-5-114", 5, kGroup},
    {"NT AUTHORITY\\Local account", "S-1-5-113", 5, kGroup},
    {"NT AUTHORITY\\", "", 0, kUnknown},
    {"nobody-here", "", 0, kUnknown},
    {"NT AUTHORITY", "S-1-5", 3, std::string("\" (S-1-5) is not a user's account: ") + kOwnAccount},
    {"PC1$", "S-1-5-21-1-2-3-1002", 9, std::string("\" (S-1-5-21-1-2-3-1002) is not a user's account: ") + kOwnAccount},
};

// No names are given, because the accounts hold characters such as "\" and "*" that a test name
// cannot have; GoogleTest counts the rows instead.
INSTANTIATE_TEST_SUITE_P(Table, ResolvedAccount, ::testing::ValuesIn(kResolved));

// What was found at the install folder before anything is written there, and what is to be said
// about it.
struct Existing {
    const char* name;
    // By position in the rows below: whether it is something other than a plain folder, whether
    // its owner is as the installer leaves it, the names in it, and those names that are links or
    // have another name elsewhere. The last list may be left out and is then empty.
    vorla::ExistingFolder folder;
    // Just the middle of the message; the test adds the folder before it and the closing reason
    // after it.
    const char* why;  // empty: taken
};

class ExistingInstallDir : public ::testing::TestWithParam<Existing> {};

// The folder's state is handed in as data, so no such folder has to exist on the machine that runs
// the test.
TEST_P(ExistingInstallDir, TakenOnlyWhenItHoldsVorla) {
    const std::string why = GetParam().why;
    EXPECT_EQ(vorla::ExistingInstallDirProblem("C:\\vorla\\", GetParam().folder),
              why.empty() ? why
                          : "vorla: INSTALLDIR=\"C:\\vorla\\\" " + why +
                                ": the installer gives permissions only to a folder it makes or one that holds vorla.");
}

// One reason is enough to refuse: the link and the folder with another owner hold vorla's files
// and are refused all the same. A single log is enough to be taken, but an empty folder shows no
// sign of vorla. A subfolder is listed with a backslash at its end, so "vorla.LOG\" does not pass
// for the log file. Names match without regard to case, as "VORLA.EXE" shows.
const Existing kExisting[] = {
    {"Installed",
     {false,
      true,
      {"CHANGELOG.txt", "LICENSE", "README.txt", "vorla-log.exe", "vorla-task.xml", "vorla.exe", "vorla.LOG"}},
     ""},
    {"LeftByAnUninstall", {false, true, {"vorla.LOG"}}, ""},
    {"OtherCase", {false, true, {"VORLA.EXE", "vorla.log"}}, ""},
    {"ForeignFile",
     {false, true, {"vorla.exe", "notes.txt"}},
     "already exists and holds \"notes.txt\", which is not vorla's"},
    {"Subfolder",
     {false, true, {"vorla.exe", "vorla.LOG\\"}},
     "already exists and holds \"vorla.LOG\\\", which is not vorla's"},
    {"Empty", {false, true, {}}, "already exists and is empty"},
    {"Link", {true, true, {"vorla.exe"}}, "is not a plain folder (a file, link, junction or mounted volume)"},
    // The task's account may replace a file there: the folder's permissions,
    // passed on to what it holds, would reach what the link leads to.
    {"LinkedFile",
     {false, true, {"vorla.exe", "vorla.LOG"}, {"vorla.LOG"}},
     "already exists and holds \"vorla.LOG\", a link or a file with another name elsewhere"},
    {"SomeoneElses",
     {false, false, {"vorla.exe", "vorla.LOG"}},
     "already exists and its owner is not Administrators or SYSTEM, as the installer leaves it"},
};

// As in the other named tables, a row's name has to be unique and fit for a test name.
INSTANTIATE_TEST_SUITE_P(Table, ExistingInstallDir, ::testing::ValuesIn(kExisting),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
