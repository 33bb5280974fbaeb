#include "core/installprops.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/redirect.h"

namespace vorla {
namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool HasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool SameName(std::string_view a, std::string_view b, SameNamePredicate sameName) {
    return sameName ? sameName(a, b) : Lower(a) == Lower(b);
}

// The names of a path ending with "\", its drive first.
std::vector<std::string_view> Names(std::string_view path) {
    std::vector<std::string_view> names;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t end = std::min(path.find('\\', at), path.size());
        names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

bool IsSame(std::string_view a, std::string_view b, SameNamePredicate sameName) {
    return IsSameOrInside(a, b, sameName) && IsSameOrInside(b, a, sameName);
}

// Why `path` is a folder of the system, or one that holds one, which the
// installer must neither give permissions to nor have vorla empty ("is a
// system folder (...)"); or empty. A folder inside Program Files, ProgramData
// or a profile is one of its own; inside the Windows folder nothing is.
std::string SystemFolderProblem(std::string_view path, const InstallSystem& s) {
    const SameNamePredicate same = s.sameName;
    const std::vector<SystemFolder> folders = SystemFolders(s);
    for (const SystemFolder& folder : folders) {
        const std::string_view f = folder.path;
        const bool inside = IsSameOrInside(path, f, same);
        const bool is = folder.rule == SystemFolder::Rule::Tree ? inside : inside && IsSame(path, f, same);
        if (is) return "is a system folder (" + folder.what + ")";
        // Every folder there is someone's profile, or may become one.
        if (folder.rule == SystemFolder::Rule::Profiles && inside && Names(path).size() == Names(f).size() + 1) {
            return "is a system folder (a user's profile)";
        }
    }
    for (const SystemFolder& folder : folders) {
        if (IsSameOrInside(folder.path, path, same)) return "holds a system folder (" + folder.path + ")";
    }
    return {};
}

// Whether Windows takes `name` for a device wherever it stands, with any
// extension and blanks before it ("nul.txt", "COM1 .a" are NUL and COM1).
bool IsDeviceName(std::string_view name) {
    std::string base = Lower(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
        if (base == device) return true;
    }
    // COM1 to COM9 and LPT1 to LPT9, also with a superscript 1, 2 or 3 (UTF-8).
    if (base.size() < 4 || (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0)) return false;
    const std::string_view digit = std::string_view(base).substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

// Why `path` (ending with "\") cannot be a folder of vorla's, or empty. Only a
// plain full path is taken: a drive, then names. A "." or ".." part, a doubled
// "\", a "/" or a name that Windows would shorten (a trailing dot or blank) can
// hide a drive's root ("C:\..\", "C:\ \"), which must never be emptied or
// have its permissions replaced.
std::string FolderProblem(std::string_view name, std::string_view path, std::string_view example) {
    const std::string given = std::string(name) + "=\"" + std::string(path) + "\"";
    if (HasControl(path)) return given + " holds a control character";
    if (path.size() < 3 || !IsAsciiLetter(path[0]) || path[1] != ':' || path[2] != '\\') {
        return given + " is not a full path such as " + std::string(example);
    }
    if (path.size() == 3) return given + " is the root of a drive; give a folder such as " + std::string(example);
    const std::string_view rest = path.substr(3);
    if (rest.find_first_of("\"*?<>|:/") != std::string_view::npos) {
        return given + " holds a character that a folder name cannot have (\" * ? < > | : /)";
    }
    // Task Scheduler expands %NAME% in the task's command, arguments and folder
    // each time it runs it: the path checked here would not be the one used.
    if (rest.find('%') != std::string_view::npos) {
        return given + " holds a %, which the task would read as the start of an environment variable";
    }
    std::size_t at = 0;
    while (at < rest.size()) {
        const std::size_t end = rest.find('\\', at);
        const std::string_view part = rest.substr(at, end - at);
        if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ') {
            return given +
                   " is not a plain path: it has an empty, \".\" or \"..\" part, or a name ending in a dot or blank";
        }
        if (IsDeviceName(part)) {
            return given +
                   " has a name that Windows keeps for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with "
                   "any extension)";
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return {};
}

// Text for the content of an XML element.
std::string XmlText(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// `xml` with every comment, CDATA section, processing instruction and
// declaration blanked out, its length kept, so that markup written inside one
// (a commented-out <UserId>, say) is never taken for an element; empty when
// one of them is not closed.
std::string Markup(std::string_view xml) {
    static constexpr std::pair<std::string_view, std::string_view> kSkipped[] = {
        {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
    std::string out(xml);
    for (std::size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at)) {
        bool skipped = false;
        for (const auto& [open, close] : kSkipped) {
            if (xml.substr(at, open.size()) != open) continue;
            const std::size_t end = xml.find(close, at + open.size());
            if (end == std::string_view::npos) return {};
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(at),
                      out.begin() + static_cast<std::ptrdiff_t>(end + close.size()), ' ');
            at = end + close.size();
            skipped = true;
            break;
        }
        if (!skipped) ++at;
    }
    return out;
}

// Where each element `tag` starts in `markup` (see Markup), written
// "<tag>", "<tag/>" or "<tag" with attributes.
std::vector<std::size_t> ElementStarts(std::string_view markup, std::string_view tag) {
    std::vector<std::size_t> starts;
    const std::string open = "<" + std::string(tag);
    for (std::size_t at = markup.find(open); at != std::string_view::npos; at = markup.find(open, at + 1)) {
        const std::size_t next = at + open.size();
        if (next < markup.size() && std::string_view(">/ \t\r\n").find(markup[next]) != std::string_view::npos) {
            starts.push_back(at);
        }
    }
    return starts;
}

// Replaces the content of the one element `tag` in `xml`, written
// <tag>...</tag>; false when there is not exactly one, outside comments.
bool ReplaceElement(std::string& xml, std::string_view tag, std::string_view text) {
    const std::string markup = Markup(xml);
    if (markup.empty()) return false;
    const std::vector<std::size_t> starts = ElementStarts(markup, tag);
    const std::string open = "<" + std::string(tag) + ">", close = "</" + std::string(tag) + ">";
    if (starts.size() != 1 || markup.compare(starts[0], open.size(), open) != 0) return false;
    const std::size_t from = starts[0] + open.size();
    const std::size_t to = markup.find(close, from);
    if (to == std::string::npos) return false;
    xml.replace(from, to - from, XmlText(text));
    return true;
}

}  // namespace

std::string WithTrailingBackslash(std::string path) {
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path;
}

bool IsSameOrInside(std::string_view a, std::string_view b, SameNamePredicate sameName) {
    const std::vector<std::string_view> inner = Names(a), outer = Names(b);
    if (outer.empty() || inner.size() < outer.size()) return false;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        if (!SameName(inner[i], outer[i], sameName)) return false;
    }
    return true;
}

std::vector<SystemFolder> SystemFolders(const InstallSystem& s) {
    using Rule = SystemFolder::Rule;
    std::vector<SystemFolder> all;
    const auto add = [&](const std::string& path, const char* what, Rule rule) {
        if (!path.empty()) all.push_back({path, what, rule});
    };
    add(s.windows, "the Windows folder or inside it", Rule::Tree);
    for (const std::string& folder : s.programs) add(folder, "Program Files", Rule::Same);
    for (const std::string& folder : s.data) add(folder, "ProgramData", Rule::Same);
    add(s.profiles, "the folder of the users' profiles", Rule::Profiles);
    for (const std::string& folder : s.profileRoots) add(folder, "a user's profile", Rule::Same);
    for (const SystemFolder& folder : s.more) {
        if (!folder.path.empty()) all.push_back(folder);
    }
    return all;
}

bool IsServiceSid(std::string_view account) {
    std::string name = Lower(account);
    if (!name.empty() && name[0] == '*') name.erase(0, 1);
    return name.rfind("s-1-5-80-", 0) == 0 || name.rfind("nt service\\", 0) == 0;
}

bool IsServiceAccount(std::string_view account) {
    std::string name = Lower(account);
    if (!name.empty() && name[0] == '*') name.erase(0, 1);
    if (name.rfind("s-1-5-", 0) == 0) {
        const std::string rid = name.substr(6);
        if (rid.empty() || rid.find_first_not_of("0123456789") != std::string::npos) return false;
        const std::size_t first = rid.find_first_not_of('0');
        const std::string value = first == std::string::npos ? "0" : rid.substr(first);
        return value == "18" || value == "19" || value == "20";
    }
    // "DOMAIN\name" and "name@domain" alike: no other account has these names.
    if (const std::size_t slash = name.rfind('\\'); slash != std::string::npos) name.erase(0, slash + 1);
    if (const std::size_t at = name.find('@'); at != std::string::npos) name.erase(at);
    for (const char* known : {"system", "localsystem", "local system", "localservice", "local service",
                              "networkservice", "network service"}) {
        if (name == known) return true;
    }
    return false;
}

bool IsWellKnownGroupSid(std::string_view sid) {
    std::string text = Lower(sid);
    if (!text.empty() && text[0] == '*') text.erase(0, 1);
    for (const char* group : {"s-1-1-0", "s-1-5-11", "s-1-5-4", "s-1-5-113", "s-1-5-114"}) {
        if (text == group) return true;
    }
    const std::string_view builtin = "s-1-5-32-";
    const std::string_view rid = std::string_view(text).substr(std::min(text.size(), builtin.size()));
    return text.rfind(builtin, 0) == 0 && !rid.empty() && rid.find_first_not_of("0123456789") == std::string::npos;
}

namespace {

// What follows the reason in a folder's refusal: why it matters.
std::string Consequence(std::string_view name) {
    return name == "INSTALLDIR" ? ": the installer would replace its permissions." : ": vorla would empty it.";
}

}  // namespace

std::string HoldsSystemFolderProblem(std::string_view name, std::string_view given, std::string_view folder) {
    return "vorla: " + std::string(name) + "=\"" + std::string(given) + "\" holds a system folder (" +
           std::string(folder) + ")" + Consequence(name);
}

std::string CheckInstallProperties(const InstallProperties& p, const InstallSystem& system) {
    const std::string prefix = "vorla: ";
    if (std::string why = FolderProblem("INSTALLDIR", p.installDir, "C:\\vorla\\"); !why.empty()) {
        return prefix + why + ".";
    }
    const std::string unspelled = "\" has a character that this system's code page cannot spell exactly: vorla ";
    if (system.inCodePage && !system.inCodePage(p.installDir)) {
        return prefix + "INSTALLDIR=\"" + p.installDir + unspelled + "could not keep its log there.";
    }
    if (std::string what = SystemFolderProblem(p.installDir, system); !what.empty()) {
        return prefix + "INSTALLDIR=\"" + p.installDir + "\" " + what + Consequence("INSTALLDIR");
    }
    const bool account = !p.taskAccount.empty(), dir = !p.watchDir.empty(), limit = !p.limitMb.empty();
    if (!account && !dir && !limit) return {};
    if (!account || !dir || !limit) {
        std::string missing;
        const std::pair<bool, const char*> parts[] = {{account, "TASKACCOUNT"}, {dir, "WATCHDIR"}, {limit, "LIMITMB"}};
        for (const auto& [given, name] : parts) {
            if (!given) missing += std::string(missing.empty() ? "" : " and ") + name;
        }
        return prefix + "the task needs TASKACCOUNT, WATCHDIR and LIMITMB together, or none of them; " + missing +
               (missing.find(" and ") == std::string::npos ? " is" : " are") + " missing.";
    }
    if (HasControl(p.taskAccount) || p.taskAccount.find_first_of("\"|:") != std::string::npos) {
        return prefix + "TASKACCOUNT=\"" + p.taskAccount +
               "\" is not an account name (it holds a control character, \", | or :).";
    }
    // Where the system drops such a blank, the account checked here would not be the task's.
    const std::string& who = p.taskAccount;
    if (who.front() == ' ' || who.back() == ' ' || who.find(" \\") != std::string::npos ||
        who.find("\\ ") != std::string::npos || who.find(" @") != std::string::npos ||
        who.find("@ ") != std::string::npos) {
        return prefix + "TASKACCOUNT=\"" + p.taskAccount +
               "\" is not an account name (a blank at its start or end, or beside \\ or @).";
    }
    // The name the system is asked is the name checked: one that the code page
    // cannot hold (a fullwidth "ＳＹＳＴＥＭ") could reach an ANSI tool as another.
    if (system.inCodePage && !system.inCodePage(p.taskAccount)) {
        return prefix + "TASKACCOUNT=\"" + p.taskAccount +
               "\" has a character that this system's code page cannot spell exactly: it could name another account.";
    }
    bool service = IsServiceAccount(p.taskAccount) || IsServiceAccount(system.taskAccountSid);
    const std::string_view bare = std::string_view(p.taskAccount).substr(p.taskAccount.rfind('\\') + 1);
    for (const std::string& name : system.serviceAccountNames) {
        service = service || (!name.empty() && (SameName(p.taskAccount, name, system.sameName) ||
                                                SameName(bare, name, system.sameName)));
    }
    if (service) {
        return prefix + "TASKACCOUNT=\"" + p.taskAccount +
               "\" is the system's own account or one of its service accounts (SYSTEM, LocalService, "
               "NetworkService): give the task an account of its own, such as vorla-task.";
    }
    if (IsServiceSid(p.taskAccount) || IsServiceSid(system.taskAccountSid)) {
        return prefix + "TASKACCOUNT=\"" + p.taskAccount +
               "\" is a service's own account (NT SERVICE\\..., S-1-5-80-...), such as TrustedInstaller: give the task "
               "an "
               "account of its own, such as vorla-task.";
    }
    // icacls gives the account Modify on vorla's folder: every member of a
    // group could then change the program the task runs for the others.
    if (system.taskAccountIsGroup || IsWellKnownGroupSid(p.taskAccount) || IsWellKnownGroupSid(system.taskAccountSid)) {
        return prefix + "TASKACCOUNT=\"" + p.taskAccount +
               "\" is a group: each of its members would get Modify on vorla's folder; give the task an account of "
               "its own, such as vorla-task.";
    }
    if (std::string why = FolderProblem("WATCHDIR", p.watchDir, "C:\\spool\\"); !why.empty()) {
        return prefix + why + ".";
    }
    if (system.inCodePage && !system.inCodePage(p.watchDir)) {
        return prefix + "WATCHDIR=\"" + p.watchDir + unspelled + "refuses it on every run.";
    }
    if (!system.windows.empty() && MovedByWow64Redirector(p.watchDir, system.windows)) {
        return prefix + "WATCHDIR=\"" + p.watchDir +
               "\" is in System32, which 64-bit Windows moves for a 32-bit program: vorla refuses it on every run.";
    }
    if (std::string what = SystemFolderProblem(p.watchDir, system); !what.empty()) {
        return prefix + "WATCHDIR=\"" + p.watchDir + "\" " + what + Consequence("WATCHDIR");
    }
    if (IsSameOrInside(p.installDir, p.watchDir, system.sameName)) {
        return prefix + "INSTALLDIR=\"" + p.installDir + "\" is inside WATCHDIR=\"" + p.watchDir +
               "\": vorla would delete itself and its log.";
    }
    if (IsSameOrInside(p.watchDir, p.installDir, system.sameName)) {
        return prefix + "WATCHDIR=\"" + p.watchDir + "\" is inside INSTALLDIR=\"" + p.installDir +
               "\": the installer would replace its permissions with those of vorla's folder.";
    }
    // Decimal digits only, within the 32 bits that vorla reads.
    const bool digits = std::all_of(p.limitMb.begin(), p.limitMb.end(), [](char c) { return c >= '0' && c <= '9'; });
    const std::size_t first = p.limitMb.find_first_not_of('0');
    const std::string_view significant =
        first == std::string::npos ? std::string_view("0") : std::string_view(p.limitMb).substr(first);
    if (!digits || significant.size() > 10 || (significant.size() == 10 && significant > "2147483647")) {
        return prefix + "LIMITMB=\"" + p.limitMb +
               "\" is not a whole number of megabytes from 0 to 2147483647 (decimal digits only).";
    }
    // The task runs as the SID resolved here, and only a user's: not a group,
    // a domain, a computer or a name the system does not know (checked last, as
    // only the system can tell).
    if (system.resolvesAccounts && system.taskAccountUse == 0) {
        return prefix + "TASKACCOUNT=\"" + p.taskAccount +
               "\" is no account that this system knows: give an account that exists, such as vorla-task.";
    }
    if (system.resolvesAccounts && system.taskAccountUse != 1) {
        return prefix + "TASKACCOUNT=\"" + p.taskAccount + "\" (" + system.taskAccountSid +
               ") is not a user's account: give the task an account of its own, such as vorla-task.";
    }
    return {};
}

std::string ExistingInstallDirProblem(std::string_view installDir, const ExistingFolder& folder,
                                      SameNamePredicate sameName) {
    const std::string given = "vorla: INSTALLDIR=\"" + std::string(installDir) + "\" ";
    const std::string own = ": the installer gives permissions only to a folder it makes or one that holds vorla.";
    if (folder.notPlain) return given + "is not a plain folder (a file, link, junction or mounted volume)" + own;
    bool vorla = false;
    for (const std::string& entry : folder.entries) {
        bool known = false;
        // The files package/vorla.wxs installs (LICENSE: as version 2.0.0 named it), and the log vorla
        // writes beside itself.
        for (const char* name : {"vorla.exe", "vorla-log.exe", "vorla-task.xml", "README.txt", "CHANGELOG.txt",
                                 "LICENSE.txt", "LICENSE", "vorla.LOG"}) {
            known = known || SameName(entry, name, sameName);
        }
        if (!known) return given + "already exists and holds \"" + entry + "\", which is not vorla's" + own;
        vorla = true;
    }
    if (!vorla) return given + "already exists and is empty" + own;
    if (!folder.links.empty()) {
        return given + "already exists and holds \"" + folder.links.front() +
               "\", a link or a file with another name elsewhere" + own;
    }
    if (!folder.ownedByAdministrators) {
        return given + "already exists and its owner is not Administrators or SYSTEM, as the installer leaves it" + own;
    }
    return {};
}

std::string FillTaskXml(std::string_view xml, const InstallProperties& p) {
    std::string out(xml);
    const std::string dir = WithTrailingBackslash(p.installDir);
    const std::string workingDir = dir.size() > 3 ? dir.substr(0, dir.size() - 1) : dir;
    // Quoted, so that blanks stay in the one argument; the task passes it as
    // written, and vorla keeps the "\" before the closing quote.
    const std::string arguments = "\"" + p.watchDir + "\" " + p.limitMb;
    const std::string description = "Empties " + p.watchDir + " when its content is over " + p.limitMb + " MB (vorla).";
    if (!ReplaceElement(out, "Command", dir + "vorla.exe") || !ReplaceElement(out, "Arguments", arguments) ||
        !ReplaceElement(out, "WorkingDirectory", workingDir) || !ReplaceElement(out, "Description", description)) {
        return {};
    }
    const std::string markup = Markup(out);
    if (markup.empty()) return {};
    if (!ElementStarts(markup, "UserId").empty()) {
        if (!ReplaceElement(out, "UserId", p.taskAccount)) return {};
        return out;
    }
    // No account in the definition: it goes first in the one principal, indented as the line after it.
    const std::vector<std::size_t> principals = ElementStarts(markup, "Principal");
    if (principals.size() != 1) return {};
    const std::size_t tagEnd = markup.find('>', principals[0]);
    if (tagEnd == std::string::npos || markup[tagEnd - 1] == '/') return {};
    const std::size_t lineEnd = out.find('\n', tagEnd);
    std::string indent = "\n";
    if (lineEnd != std::string::npos) {
        const std::size_t text = out.find_first_not_of(" \t", lineEnd + 1);
        if (text != std::string::npos) indent = out.substr(lineEnd, text - lineEnd);
        // The definition's own line ends: vorla-task.xml ships with CR LF.
        if (lineEnd > 0 && out[lineEnd - 1] == '\r') indent.insert(0, "\r");
    }
    out.insert(tagEnd + 1, indent + "<UserId>" + XmlText(p.taskAccount) + "</UserId>");
    return out;
}

}  // namespace vorla
