#include "Agente.h"

#include <algorithm>
#include <utility>

#include "../core/exitcode.h"
#include "../core/textutil.h"
#include "../fileutil/ComDOS.h"
#include "EventLog.h"

bool LogStarted = false;

namespace {

// scripts/run.sh's LOG_RENEWED_PAST is this size: it begins a log past it so that vorla makes it anew.
constexpr std::int64_t kMaxLogSize = 5000000;

bool SystemClock(vorla::LocalTime& t) {
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    t = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    return true;
}

[[noreturn]] void Fail(const char* what) {
    throw ELogFileError(what, ::GetLastError());
}

// The program file's folder, ending with its separator; empty when the code
// page cannot spell its name exactly. A "\" that is the second byte of a
// double-byte character is no separator.
std::string ProgramFolder() {
    return vorla::ExtractFilePath(winui::Application.ExeName(), IsLeadByte);
}

}  // namespace

// ------------------------------------------------------------------ TLogFile

// A backup agent or a virus scanner that has the log open lets it go within
// moments; a second running copy of the program holds it for its whole run
// and still ends this one at the failure.
void TLogFile::Open(const std::string& name, DWORD access, DWORD disposition) {
    used_ = 0;
    const ULONGLONG deadline = ::GetTickCount64() + kBusyRetryMs;
    for (;;) {
        const HANDLE opened =
            ::CreateFileA(name.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = ::GetLastError();
        handle_ = winui::unique_hfile(opened);
        if (handle_) return;
        const bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        if (!busy || ::GetTickCount64() >= deadline) throw ELogFileError("cannot open the log file", error);
        ::Sleep(kBusyRetryPauseMs);
    }
}

void TLogFile::Rewrite(const std::string& name) {
    // Not CREATE_ALWAYS: with FILE_ATTRIBUTE_NORMAL, Windows refuses it with
    // ERROR_ACCESS_DENIED for an existing hidden or system file, and such a
    // log, once past its size, would stop every later run at the failure box.
    // Opening it as it is and cutting it to empty works for any file we may write.
    Open(name, GENERIC_WRITE, OPEN_ALWAYS);
    if (!::SetEndOfFile(handle_.get())) Fail("cannot truncate the log file");
}

void TLogFile::Append(const std::string& name) {
    Open(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(handle_.get(), zero, nullptr, FILE_END)) Fail("cannot seek the log file");
}

void TLogFile::WriteLine(std::string_view text) {
    if (!handle_) Fail("the log file is not open");
    const std::size_t length = text.size() + 2;
    if (used_ + length > kBufferSize) Flush();
    if (length > kBufferSize) {
        std::string line;
        line.reserve(length);
        line.append(text).append("\r\n");
        WriteOut(line.data(), line.size());
        return;
    }
    std::copy_n(text.data(), text.size(), buffer_ + used_);
    used_ += text.size();
    buffer_[used_++] = '\r';
    buffer_[used_++] = '\n';
    if (used_ == kBufferSize) Flush();
}

void TLogFile::Flush() {
    if (!handle_) Fail("the log file is not open");
    const std::size_t size = std::exchange(used_, 0);
    WriteOut(buffer_, size);
}

// `data` holds whole lines only. When the system takes less than all of it
// (a full disk, a file-size limit), the file is cut back to where the first of
// them began, so the log keeps whole lines; then the failure is reported.
void TLogFile::WriteOut(const char* data, std::size_t size) {
    if (size == 0) return;
    LARGE_INTEGER start{};
    const LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(handle_.get(), zero, &start, FILE_CURRENT)) Fail("cannot seek the log file");
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 0x40000000));
        const BOOL ok = ::WriteFile(handle_.get(), data, chunk, &written, nullptr);
        if (!ok || written != chunk) {
            // A short write sets no error of its own.
            const DWORD error = ok ? static_cast<DWORD>(ERROR_DISK_FULL) : ::GetLastError();
            // Best effort: when even this fails, the last line may stay cut.
            if (::SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN)) ::SetEndOfFile(handle_.get());
            throw ELogFileError("cannot write the log file", error);
        }
        data += written;
        size -= written;
    }
}

void TLogFile::Close() {
    if (!handle_) Fail("the log file is not open");
    try {
        Flush();
    } catch (...) {
        handle_.reset();
        throw;
    }
    if (!handle_.reset()) Fail("cannot close the log file");
}

// ------------------------------------------------------------------- TAgente

std::function<bool(vorla::LocalTime&)> TAgente::Clock = SystemClock;
std::function<void(const std::string&)> TAgente::Fatal = [](const std::string& text) {
    // A run that cannot keep its log did no job: the scheduler must see a failure.
    // The log's handle, when it is open, goes with the process.
    winui::Application.HaltWithMessage(text, static_cast<UINT>(vorla::ExitCode::Failed));
};

std::function<void(const vorla::RunEvent&)> TAgente::Report = ReportToEventLog;

TAgente::TAgente(winui::TComponent* owner) : TComponent(owner) {}

TAgente::~TAgente() = default;

std::optional<vorla::LocalTime> TAgente::ReadClock() {
    vorla::LocalTime t;
    if (!Clock || !Clock(t)) return std::nullopt;
    return t;
}

std::string TAgente::DateText(const std::optional<vorla::LocalTime>& now) {
    return now ? vorla::FormatDate(*now) : std::string(vorla::kNoDate);
}

std::string TAgente::TimeText(const std::optional<vorla::LocalTime>& now) {
    return now ? vorla::FormatTime(*now, winui::TimeSeparator()) : std::string(vorla::kNoTime);
}

// Date and time from one reading: read apart, a stamp taken as midnight
// passes would carry the old day's date with the new day's "00:00:00".
std::string TAgente::Stamp() const {
    const std::optional<vorla::LocalTime> now = ReadClock();
    return vorla::StampText(VersionOfApplication, DateText(now), TimeText(now));
}

bool TAgente::Writing() const {
    return !LogFileName_.empty() && ActiveLog && LogStarted;
}

void TAgente::StartUp() {
    if (Path_Agente.empty()) Path_Agente = ProgramFolder();
    if (FileName.empty()) FileName = Name;
    LogFileName_ = Path_Agente + FileName + ".LOG";
    if (!ActiveLog) return;

    MessageCount_ = 0;
    WarningCount_ = 0;
    try {
        // No folder known to be the program's own: a log anywhere else would be another's.
        if (Path_Agente.empty()) throw std::runtime_error("no folder for the log");
        // Measured in 64 bits: a log of 2 GiB or more must be recreated, not grow forever.
        if (GetFilesSize64(LogFileName_) > kMaxLogSize || !FileExists(LogFileName_)) CreateLogFile();
        LogFile.Append(LogFileName_);
        for (const std::string& line : vorla::StartUpLines(Stamp(), ApplicationName)) Emit(line);
        LogStarted = true;
        LogFile.Flush();
    } catch (const std::exception&) {
        FailWith(vorla::kStartUpFailed);
    }
}

void TAgente::CreateLogFile() {
    try {
        LogFile.Rewrite(LogFileName_);
        try {
            const std::optional<vorla::LocalTime> now = ReadClock();
            for (const std::string& line : vorla::BannerLines(DateText(now), TimeText(now))) Emit(line);
        } catch (...) {
            LogFile.Close();
            throw;
        }
        LogFile.Close();
    } catch (const std::exception&) {
        FailWith(vorla::kCreateFailed);
    }
}

void TAgente::WriteMessage(const std::string& text) {
    if (!Writing() || text.empty()) return;
    try {
        ++MessageCount_;
        Emit(Stamp() + text);
        // Handed to the OS at once: a process that is killed loses no line.
        LogFile.Flush();
    } catch (const std::exception&) {
        FailWith(vorla::kWriteFailed);
    }
}

void TAgente::ShutDown() {
    if (Writing()) {
        try {
            Emit(Stamp() + vorla::MessagesLine(MessageCount_));
            Emit(Stamp() + vorla::WarningsLine(WarningCount_));
            Emit(Stamp() + vorla::ShutDownLine(ApplicationName));
            LogFile.Close();
            ActiveLog = false;
            LogStarted = false;
            LogFileName_.clear();
        } catch (const std::exception&) {
            FailWith(vorla::kShutDownFailed);
            return;
        }
    }
    // Last: a block that cannot be written makes the run a failed one.
    if (Outcome_) ReportEvent(*std::exchange(Outcome_, std::nullopt));
}

void TAgente::SetOutcome(vorla::RunEvent event) {
    Outcome_ = std::move(event);
}

void TAgente::ReportEvent(const vorla::RunEvent& event) {
    try {
        if (Report) Report(event);
    } catch (...) {
        // The event is a copy of what the run did, never a part of it.
    }
}

// The event goes first: the box may wait for a long time, or for ever, on a
// desktop nobody watches, and the process ends behind it.
void TAgente::FailWith(std::string_view boxText) {
    Outcome_.reset();
    ReportEvent(vorla::LogFailedEvent(LogFileName_, boxText, winui::OnVisibleStation()));
    Fatal(std::string(boxText));
}

// Every line of the log, the banner's included, leaves the agent here: another
// place for the lines is one change. When a line reaches the system is the
// callers' matter, who flush or close the file.
void TAgente::Emit(std::string_view line) {
    LogFile.WriteLine(line);
}
