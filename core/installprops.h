#pragma once
// The properties an administrator gives the installer, checked before anything
// is installed, and the task definition filled from them. UTF-8 throughout: the
// installer hands Unicode text, and the task definition is UTF-8.
#include <string>
#include <string_view>

namespace vorla {

struct InstallProperties {
    std::string installDir;   // INSTALLDIR, vorla's folder
    std::string taskAccount;  // TASKACCOUNT, the account the task runs as
    std::string watchDir;     // WATCHDIR, the directory the task keeps small
    std::string limitMb;      // LIMITMB, its limit in megabytes
};

// `path` with a "\" at its end, unless it is empty or has one already.
std::string WithTrailingBackslash(std::string path);

// Empty when the installer may go on with these properties; otherwise the one
// line that says what is wrong, for the installer's log. The folders are taken
// as given, each with its trailing "\" (see WithTrailingBackslash).
std::string CheckInstallProperties(const InstallProperties& p);

// The task definition `xml` (vorla-task.xml) run as the task's account, with
// vorla.exe of the install folder on the watched directory and limit. Markup in
// comments, CDATA sections and processing instructions is not an element. Empty
// when `xml` lacks one of the elements filled here, holds one twice, or leaves
// a comment or section open.
std::string FillTaskXml(std::string_view xml, const InstallProperties& p);

}  // namespace vorla
