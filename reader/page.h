#pragma once
// The reader's page: one HTML file that needs nothing else (no script, font
// or request), with an SVG chart of each log's total per run over time, its
// limit as a line, and a table of the runs below it.
#include <string>
#include <vector>

#include "report.h"

namespace reader {

std::string Page(const std::vector<RunView>& runs, const Summary& summary);

// Text made safe inside an element or a quoted attribute.
std::string HtmlEscape(const std::string& s);

}  // namespace reader
