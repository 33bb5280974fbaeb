#pragma once
// The main window: shows the watched directory and the size limit, carries the
// log agent and the start timer, and runs the cleanup job once.
#include <optional>
#include <string>
#include <vector>

#include "../agent/Agente.h"
#include "../core/exitcode.h"
#include "../core/runevent.h"
#include "../winui/forms.h"

class TF_Main : public winui::TForm {
public:
    TF_Main();

    winui::TLabel* Label1;
    winui::TEdit* e_path;
    winui::TEdit* e_size;
    winui::TLabel* Label2;
    winui::TTimer* Timer;
    TAgente* Agente;

    void DeleteFiles();
    void TimerTimer();
    void FormCreate();
    void FormClose(winui::TCloseAction& Action);

private:
    struct TJobInput;
    struct TListing;
    // How the job ended: the exit code, and the event the run ends with (none
    // for a directory left alone).
    struct TJobResult {
        vorla::ExitCode code = vorla::ExitCode::Done;
        std::optional<vorla::RunEvent> event;
    };
    static std::optional<TJobInput> CommandLineJob(std::string& refusal);

    // The steps of the cleanup job, in their order.
    TJobInput ReadJobInput() const;
    void LogChangedInput(const TJobInput& input) const;
    TJobResult RunJob(const TJobInput& input) const;
    TListing ListAndLog(const std::string& dir) const;
    // Emptying a directory that was listed whole, then judging what stayed.
    void EmptyDirectory(const std::string& dir, const TListing& listing) const;
    void EmptyThroughTheShell(const std::string& dir, const TListing& listing) const;
    void DeleteSurvivors(const std::string& dir, const std::vector<std::string>& list) const;
    std::optional<std::vector<std::string>> ListedEntriesLeft(const std::string& dir,
                                                              const std::vector<std::string>& list) const;
    static std::vector<std::string> Names(const std::string& dir, const TListing& listing);

    bool jobRunning_ = false;
    // The directory and the limit as the start-up lines logged them.
    std::string loggedDir_;
    std::string loggedLimit_;
};

extern TF_Main* F_Main;
