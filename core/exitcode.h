#pragma once
// How a run ends, as a scheduler sees it: the process's exit code. Every exit
// of the program takes its code from here.
namespace vorla {

enum class ExitCode : unsigned {
    // A normal run: within the limit, or everything listed was deleted, or the
    // window was closed before the job started.
    Done = 0,
    // Nothing was done, or the run failed: an argument or box refused, a
    // directory that could not be listed, no window, a log that cannot be kept.
    Failed = 1,
    // Over the limit, but an entry that the job listed is still there.
    EntriesRemain = 2,
};

}  // namespace vorla
