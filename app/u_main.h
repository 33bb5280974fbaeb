#pragma once
// The main window: shows the watched directory and the size limit, carries the
// log agent and the start timer, and runs the cleanup job once.
#include <optional>
#include <string>
#include <vector>

#include "../agent/Agente.h"
#include "../core/exitcode.h"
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
    static std::optional<TJobInput> CommandLineJob();

    // The steps of the cleanup job, in their order.
    TJobInput ReadJobInput() const;
    vorla::ExitCode RunJob(const TJobInput& input) const;
    TListing ListAndLog(const std::string& dir) const;
    // Emptying a directory that was listed whole, then judging what stayed.
    void EmptyDirectory(const std::string& dir, const TListing& listing) const;
    void EmptyThroughTheShell(const std::string& dir, const TListing& listing) const;
    void DeleteSurvivors(const std::string& dir, const std::vector<std::string>& list) const;
    bool ListedEntriesLeft(const std::string& dir, const std::vector<std::string>& list) const;

    bool jobRunning_ = false;
};

extern TF_Main* F_Main;
