#pragma once
// The properties an administrator gives the installer, checked before anything
// is installed, and the task definition filled from them. UTF-8 throughout: the
// installer hands Unicode text, and the task definition is UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace vorla {

struct InstallProperties {
    std::string installDir;   // INSTALLDIR, vorla's folder
    std::string taskAccount;  // TASKACCOUNT, the account the task runs as
    std::string watchDir;     // WATCHDIR, the directory the task keeps small
    std::string limitMb;      // LIMITMB, its limit in megabytes
};

// Whether two names (of folders, accounts) are the same to Windows. Null: the
// same bytes, ASCII letters without regard to case.
using SameNamePredicate = bool (*)(std::string_view, std::string_view);

// One more folder of the system's, or another spelling of one (the same
// folder reached through a substituted or mapped drive), full and long with
// its trailing "\".
struct SystemFolder {
    enum class Rule {
        Same,      // it alone; a folder inside it is one of its own
        Tree,      // it and everything below it
        Profiles,  // it, and every folder directly in it, which is a profile
    };
    std::string path;
    std::string what;  // for the refusal: "Common Files", "a user's AppData"
    Rule rule = Rule::Same;
};

// What the installer finds on the machine it runs on, each folder full and
// long with its trailing "\", as the properties are when they are checked.
// Empty parts are not known, and nothing is refused for them.
struct InstallSystem {
    std::string windows;                    // the Windows folder: it and everything below it
    std::string profiles;                   // where the users' profiles are: it and every folder directly in it
    std::vector<std::string> programs;      // both Program Files
    std::vector<std::string> data;          // ProgramData
    std::vector<std::string> profileRoots;  // each profile's own folder, wherever it is
    // The names of SYSTEM, LocalService and NetworkService in this system's
    // language, bare and with their domain ("NT AUTHORITY\SYSTEM" on an English one).
    std::vector<std::string> serviceAccountNames;
    // The SID that TASKACCOUNT names on this system ("S-1-5-18"), or empty.
    std::string taskAccountSid;
    SameNamePredicate sameName = nullptr;
    // Whether text has an exact spelling in the system's code page, the only
    // names vorla works with. Null: every text has.
    bool (*inCodePage)(std::string_view) = nullptr;
    // Whether TASKACCOUNT names a group on this system (a local or a domain's
    // group, Everyone), not an account.
    bool taskAccountIsGroup = false;
    // Folders of the system beyond those above (Common Files, each profile's
    // AppData), and every other spelling of them all.
    std::vector<SystemFolder> more = {};
    // Whether the installer resolved TASKACCOUNT (taskAccountSid, taskAccountUse):
    // then a name it could not resolve, or one that is no user, is refused.
    bool resolvesAccounts = false;
    // What the system says the SID is (its SID_NAME_USE): 1 a user, 0 not resolved.
    int taskAccountUse = 0;
};

// Every folder of `system` with the rule it falls under: the Windows folder,
// Program Files, ProgramData, the profiles' folder and each profile, then `more`.
std::vector<SystemFolder> SystemFolders(const InstallSystem& system);

// `path` with a "\" at its end, unless it is empty or has one already.
std::string WithTrailingBackslash(std::string path);

// True when `a` is `b` or a folder inside it; both full paths ending with "\",
// compared name by name with `sameName`.
bool IsSameOrInside(std::string_view a, std::string_view b, SameNamePredicate sameName = nullptr);

// True when `account` is SYSTEM, LocalService or NetworkService in any
// spelling vorla can tell without the system: the name alone or after a
// domain ("NT AUTHORITY\", ".\"), any case, or the SID ("S-1-5-18",
// "*S-1-5-19").
bool IsServiceAccount(std::string_view account);

// True when `account` is a service's own account: a name in the domain
// "NT SERVICE" ("NT SERVICE\TrustedInstaller") or a service SID ("S-1-5-80-...").
bool IsServiceSid(std::string_view account);

// True when `sid` ("S-1-5-32-545", also "*S-1-5-32-545") is one of the
// groups every system has: Everyone, Authenticated Users, Interactive, the
// local accounts (S-1-5-113, S-1-5-114), and the local ones (BUILTIN\Users,
// BUILTIN\Administrators, ...).
bool IsWellKnownGroupSid(std::string_view sid);

// Empty when the installer may go on with these properties; otherwise the one
// line that says what is wrong, for the installer's log. The folders are taken
// as given, each with its trailing "\" (see WithTrailingBackslash); `system`
// adds the refusals that need the machine's own folders and names.
std::string CheckInstallProperties(const InstallProperties& p, const InstallSystem& system = {});

// The line that refuses `given`, INSTALLDIR or WATCHDIR as `name` says, for
// holding the system folder `folder`: what CheckInstallProperties says when it
// sees that itself, for what only the system can see (Wine's Unix paths).
std::string HoldsSystemFolderProblem(std::string_view name, std::string_view given, std::string_view folder);

// INSTALLDIR as the installer finds it when it is there already.
struct ExistingFolder {
    bool notPlain = false;  // a file, or a reparse point: a junction, link or mounted volume
    // Its owner is Administrators or SYSTEM, as the installer sets it, or the
    // account installing now (an administrator; under Wine, every file's owner).
    bool ownedByAdministrators = false;
    std::vector<std::string> entries;  // the names of what it holds, a folder's with a "\" at its end
    // The files among them that are a link, or one name of a file that has
    // others (a hard link): what the folder's permissions would also reach.
    std::vector<std::string> links = {};
};

// Empty when the existing INSTALLDIR `folder` already holds vorla, so that the
// installer may take it (a repair, an upgrade, an install after an uninstall
// that left the log); otherwise the line that says why it is refused. It holds
// vorla when it is a plain folder; it has at least one of vorla's files
// and nothing else (no folder, no link); and its owner is Administrators or SYSTEM,
// which nobody less can make it: anyone may write vorla's names into a folder
// of their own, and the task's account may delete the installed folder and
// make another, or a junction, in its place.
std::string ExistingInstallDirProblem(std::string_view installDir, const ExistingFolder& folder,
                                      SameNamePredicate sameName = nullptr);

// The task definition `xml` (vorla-task.xml) run as the task's account, with
// vorla.exe of the install folder on the watched directory and limit. Markup in
// comments, CDATA sections and processing instructions is not an element. Empty
// when `xml` lacks one of the elements filled here, holds one twice, or leaves
// a comment or section open.
std::string FillTaskXml(std::string_view xml, const InstallProperties& p);

}  // namespace vorla
