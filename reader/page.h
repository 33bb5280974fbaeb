#pragma once
// The reader's page: one HTML file that needs nothing else (no script, font
// or request): the status board, a chart per directory on its own scale, the
// runs per day, the failures by reason, and the runs, newest first, with a
// filter to the problems that works without scripts.
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "report.h"

namespace reader {

// What the page says of itself.
struct PageFacts {
    vorla::logreader::DateTime made;  // when it was made, local time
    vorla::logreader::DateTime now;   // the moment the board judged from
    int staleHours = 26;
    std::optional<vorla::logreader::DateTime> since;
    std::vector<std::string> files;
};

// Past this many runs, a directory's chart shows each day's range instead of every run.
inline constexpr std::size_t kRunsDrawnOneByOne = 300;
// The table holds every problem run and this many of the newest others.
inline constexpr std::size_t kTableOtherRuns = 1000;

std::string Page(const std::vector<RunView>& runs, const Summary& summary, const std::vector<BoardRow>& board,
                 const PageFacts& facts);

// Text made safe inside an element or a quoted attribute.
std::string HtmlEscape(const std::string& s);

}  // namespace reader
