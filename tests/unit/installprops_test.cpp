// The installer's properties: what is refused before anything is installed,
// and the task definition filled from what is taken.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/installprops.h"

namespace {

using vorla::CheckInstallProperties;
using vorla::FillTaskXml;
using vorla::InstallProperties;

const InstallProperties kTask = {"C:\\vorla\\", "vorla-task", "C:\\spool\\", "100"};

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

class InstallPropertiesCheck : public ::testing::TestWithParam<Refusal> {};

TEST_P(InstallPropertiesCheck, SaysWhatIsWrongOrTakesThem) {
    EXPECT_EQ(CheckInstallProperties(GetParam().props), GetParam().message);
}

const Refusal kRefusals[] = {
    {"NoTask", {"C:\\vorla\\", "", "", ""}, ""},
    {"Task", kTask, ""},
    {"AccountWithDomainAndBlank", {"D:\\Tools\\vorla\\", "PC1\\vorla task", "D:\\Scan Inbox\\", "0"}, ""},
    {"LimitLargest", {"C:\\vorla\\", "a", "C:\\spool\\", "2147483647"}, ""},
    {"LimitLeadingZeros", {"C:\\vorla\\", "a", "C:\\spool\\", "000000000000100"}, ""},
    {"WatchDirBesideInstallDir", {"C:\\vorla\\", "a", "C:\\vorla2\\", "1"}, ""},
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
    {"AccountQuote",
     {"C:\\vorla\\", "a\" /grant x", "C:\\spool\\", "1"},
     "vorla: TASKACCOUNT=\"a\" /grant x\" is not an account name (it holds a control character, \", | or :)."},
    {"AccountColon",
     {"C:\\vorla\\", "a:(F)", "C:\\spool\\", "1"},
     "vorla: TASKACCOUNT=\"a:(F)\" is not an account name (it holds a control character, \", | or :)."},
};

const char kLimitMessage[] = "\" is not a whole number of megabytes from 0 to 2147483647 (decimal digits only).";

TEST(InstallPropertiesLimit, OnlyDecimalDigitsWithin32Bits) {
    for (const char* limit : {"abc", "12abc", "-1", "+5", " 5", "1.5", "0x64", "$64", "2147483648", "99999999999"}) {
        InstallProperties p = kTask;
        p.limitMb = limit;
        EXPECT_EQ(CheckInstallProperties(p), std::string("vorla: LIMITMB=\"") + limit + kLimitMessage);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, InstallPropertiesCheck, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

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

TEST(TaskXml, ReplacesAnAccountThatIsThere) {
    std::string xml = kTemplate;
    xml.replace(xml.find("<LogonType>"), 0, "<UserId>someone</UserId>");
    const std::string filled = FillTaskXml(xml, kTask);
    EXPECT_NE(filled.find("<UserId>vorla-task</UserId><LogonType>"), std::string::npos) << filled;
    EXPECT_EQ(filled.find("someone"), std::string::npos);
}

TEST(TaskXml, RefusesADefinitionWithoutOrWithTwiceAnElementItFills) {
    const std::string xml = kTemplate;
    for (const char* tag : {"<Command>", "<Arguments>", "<WorkingDirectory>", "<Description>", "<Principal "}) {
        SCOPED_TRACE(tag);
        std::string without = xml;
        without.replace(without.find(tag), 1, "<x");
        EXPECT_EQ(FillTaskXml(without, kTask), "");
        const std::size_t at = xml.find(tag);
        const std::string twice = xml.substr(0, at) + tag + "x</" + std::string(tag + 1) + xml.substr(at);
        EXPECT_EQ(FillTaskXml(twice, kTask), "");
    }
}

// What a definition may hold that is not an element: a filled element inside a
// comment, CDATA or processing instruction is neither filled nor counted, and
// the real one is.
TEST(TaskXml, TakesNoMarkupInCommentsForAnElement) {
    const std::string xml = kTemplate;
    const std::string decoys[] = {
        "<!-- <UserId>S-1-5-18</UserId> <Command>C:\\evil.exe</Command> -->",
        "<![CDATA[<UserId>S-1-5-18</UserId><Command>C:\\evil.exe</Command>]]>",
        "<?note <UserId>S-1-5-18</UserId> <Command>C:\\evil.exe</Command>?>",
    };
    for (const std::string& decoy : decoys) {
        SCOPED_TRACE(decoy);
        std::string with = xml;
        with.insert(with.find("  <Actions"), decoy + "\n");
        const std::string filled = FillTaskXml(with, kTask);
        ASSERT_NE(filled, "");
        EXPECT_NE(filled.find(decoy), std::string::npos) << "the decoy was changed";
        EXPECT_NE(filled.find("<UserId>vorla-task</UserId>\n      <LogonType>"), std::string::npos) << filled;
        EXPECT_NE(filled.find("<Command>C:\\vorla\\vorla.exe</Command>\n"), std::string::npos) << filled;
    }
}

// A definition that would run something else than what is filled: refused.
TEST(TaskXml, RefusesADefinitionThatHidesAnotherValue) {
    const std::string xml = kTemplate;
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
    for (const auto& [what, by] : edits) {
        SCOPED_TRACE(by);
        std::string edited = xml;
        edited.replace(edited.find(what), std::string_view(what).size(), by);
        EXPECT_EQ(FillTaskXml(edited, kTask), "");
    }
}

}  // namespace
