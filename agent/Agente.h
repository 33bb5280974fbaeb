#pragma once
// The log agent: keeps one plain-text log file for its owner, stamps every
// record line with version, date and time, and treats its own failures as fatal.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "../core/logtext.h"
#include "../core/runevent.h"
#include "../winui/forms.h"

// A failed file operation of the log.
class ELogFileError : public std::runtime_error {
public:
    ELogFileError(const char* what, DWORD error) : std::runtime_error(what), Error(error) {}
    DWORD Error;
};

// A text file with a small write buffer, opened so that others may read it
// but not write it while it is open. A line always reaches the system in one
// piece, so a process that is killed never leaves half a line behind, and a
// write that fails or falls short is cut back to where its first line began.
// Every operation reports failure by throwing.
class TLogFile {
public:
    static constexpr std::size_t kBufferSize = 128;
    // How long opening a file that another program has open is tried again,
    // and the pause between two tries.
    static constexpr DWORD kBusyRetryMs = 1000;
    static constexpr DWORD kBusyRetryPauseMs = 50;

    TLogFile() = default;
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    // Creates the file, or truncates it to empty (also a hidden or system one).
    // Both open a file that another program holds once it lets go, within
    // about a second.
    void Rewrite(const std::string& name);
    // Opens an existing file for reading and writing, positioned at its end.
    void Append(const std::string& name);
    void WriteLine(std::string_view text);
    // Hands everything written so far to the operating system.
    void Flush();
    // Writes what is still buffered and closes; the handle is released even when that fails.
    void Close();

private:
    void WriteOut(const char* data, std::size_t size);
    void Open(const std::string& name, DWORD access, DWORD disposition);

    winui::unique_hfile handle_;
    char buffer_[kBufferSize] = {};
    std::size_t used_ = 0;
};

class TAgente : public winui::TComponent {
public:
    explicit TAgente(winui::TComponent* owner);
    ~TAgente() override;

    // Properties, set by the owner before StartUp. The log's folder, ending
    // with its separator: the program's own folder when none is named.
    std::string Path_Agente;
    std::string ApplicationName;
    std::string FileName;
    bool ActiveLog = false;
    std::string VersionOfApplication;

    void StartUp();
    void WriteMessage(const std::string& text);
    void ShutDown();

    // The event the run ends with, reported once the shut-down block is
    // written; a run that deleted nothing and failed in nothing sets none. A
    // log that fails instead reports its own failure: one event per run.
    void SetOutcome(vorla::RunEvent event);
    // Reports an event at once, for a run that ends without a shut-down block.
    // Every event of the program leaves through here, to Report; whatever
    // reporting throws is ignored, and nothing of the run changes with it.
    static void ReportEvent(const vorla::RunEvent& event);

    // One reading of the local clock, or none when it cannot be read. Every
    // stamp and the banner format their date and time from one reading.
    static std::optional<vorla::LocalTime> ReadClock();
    static std::string DateText(const std::optional<vorla::LocalTime>& now);
    static std::string TimeText(const std::optional<vorla::LocalTime>& now);

    const std::string& LogFileName() const { return LogFileName_; }
    std::int32_t MessageCount() const { return MessageCount_; }
    std::int32_t WarningCount() const { return WarningCount_; }

    // Where the local time comes from; false means the clock could not be read.
    // Tests fix it to get known stamps.
    static std::function<bool(vorla::LocalTime&)> Clock;
    // Shows a failure to the user and ends the process; it does not return.
    // Tests replace it to see the failure's text.
    static std::function<void(const std::string& text)> Fatal;
    // Where the run's event goes: the Windows Event Log. Tests replace it to see the events.
    static std::function<void(const vorla::RunEvent& event)> Report;

private:
    void CreateLogFile();
    void Emit(std::string_view line);
    // Reports the log's failure, then shows it and ends the process.
    void FailWith(std::string_view boxText);
    std::string Stamp() const;
    bool Writing() const;

    std::string LogFileName_;
    std::int32_t MessageCount_ = 0;
    std::int32_t WarningCount_ = 0;
    TLogFile LogFile;
    std::optional<vorla::RunEvent> Outcome_;
};

// Shared by every agent: true between a successful StartUp and the next ShutDown.
extern bool LogStarted;
