/*
 * Builds the whole HTML page as one string, with its styles and SVG charts inside it and no
 * script. Page first groups the runs by log and directory and finds the time range that the charts
 * share, then appends the sections in the order they are read: facts and summary, the board, a
 * chart for each board row, runs per day, failures by reason, and the table of runs. The runs
 * vector is never reordered: the sections work with indexes into it, and index plus one is the
 * run's number in charts and table alike. Text from logs and the command line passes through
 * HtmlEscape on its way into the page.
 */
#include "page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <array>
#include <map>
#include <utility>

#include "core/limit.h"

namespace reader {

using vorla::logreader::Outcome;
using vorla::logreader::SecondsOf;

namespace {

// A panel's areas inside the SVG's own units: the plot, the time labels, and
// the strip of problem marks below it, one lane per row of marks.
constexpr double kWidth = 960;
// SVG counts y downwards, so kTop is where the largest value lies and kBottom is zero.
constexpr double kLeft = 80, kRight = 940, kTop = 10, kBottom = 170;
// The time labels stand at 186, between the plot's lower edge at 170 and the strip. The first lane
// runs from 200 to 216, with its marks centred on 208.
constexpr double kStripTop = 200, kLane = 16;
// A mark's width and the least room between two in a lane: none covers another.
constexpr double kMark = 10, kMarkGap = 2;
// Past this many times the largest total, a limit is said above the scale instead of flattening the totals.
constexpr double kLimitHeadroom = 4;

// Coordinates are written with one decimal, a tenth of an SVG unit, which keeps a chart of many
// points short.
std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The scale's labels: tenths of a megabyte where the whole chart is a few megabytes.
std::string MegabyteLabel(double bytes, double yMax) {
    char buf[32];
    // The form is chosen by the top of the scale and not by the value itself, so all labels of one
    // chart look alike. On a small scale, whole megabytes would give neighbouring grid lines the
    // same label.
    if (yMax >= 10e6) return WithThousands(std::llround(bytes / vorla::kBytesPerMegabyte)) + " MB";
    std::snprintf(buf, sizeof buf, "%.1f MB", bytes / vorla::kBytesPerMegabyte);
    return buf;
}

// "yyyy-mm-dd hh:mm", with the seconds where the chart spans less than an hour.
std::string DateLabel(std::int64_t seconds, bool withSeconds) {
    // Back from SecondsOf's count to a civil date.
    const std::int64_t days = seconds / 86400;
    // Days are counted from 1 March of year 0, and an era is the 400 years, or 146097 days, after
    // which the calendar repeats. Day 719468, which is 1970-01-01, gives era 4 and day 135080
    // within it. The shift for negative days makes the division round down instead of towards
    // zero.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // The year within the era, once the leap days are taken out: 135080 - 92 + 3 - 0 = 134991, and
    // divided by 365 that is 369. With era 4 the year is 1969, counted from March. The last term
    // matters only on the era's final day, which would otherwise fall into a year 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March, so the leap day comes last and any five months from there
    // take 153 days. For day 306 of the year this gives month 10 and, below, day 306 - 306 + 1 =
    // 1, which is 1 January.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, so the civil year is
    // one more: 1969 becomes 1970 in the example.
    y += m <= 2;
    const std::int64_t s = seconds % 86400;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60));
    std::string label = buf;
    if (withSeconds) {
        std::snprintf(buf, sizeof buf, ":%02lld", static_cast<long long>(s % 60));
        label += buf;
    }
    return label;
}

// The two outcomes that go into the table of failures by reason.
bool IsFailure(Outcome o) {
    return o == Outcome::Failed || o == Outcome::EndedOutside;
}

// The outcomes that are never cut from the table of runs and that stay when only the problems are
// shown. NotStarted is not among them, though it gets a grey mark in the charts.
bool IsProblem(Outcome o) {
    return IsFailure(o) || o == Outcome::EntriesStayed;
}

// A problem's mark in the strip: a white square under it, so that what is
// drawn there is always this mark, and a shape for each outcome.
std::string Marker(Outcome o) {
    // The shapes are drawn around 0,0, and the caller moves them into place with a translate. The
    // square is as wide as kMark, the width the lanes are reckoned with, so the two have to change
    // together.
    const std::string ground = "<rect x=\"-5\" y=\"-5\" width=\"10\" height=\"10\" fill=\"#fff\"/>";
    switch (o) {
    case Outcome::EntriesStayed:
        return ground + "<path d=\"M0 -5L5 0L0 5L-5 0Z\" fill=\"#e69500\" stroke=\"#7a4f00\"/>";
    case Outcome::Failed:
        return ground + "<path d=\"M-4 -4L4 4M-4 4L4 -4\" stroke=\"#d00\" stroke-width=\"2.5\"/>";
    case Outcome::EndedOutside:
        return ground + "<path d=\"M0 -5L5 4.5H-5Z\" fill=\"#8b0000\"/>";
    case Outcome::NotStarted:
        return ground + "<rect x=\"-3\" y=\"-3\" width=\"6\" height=\"6\" fill=\"#888\"/>";
    default:
        return ground;
    }
}

std::string When(const std::optional<vorla::logreader::DateTime>& t) {
    return t ? vorla::logreader::IsoText(*t) : std::string("cannot tell");
}

// The date part of the ISO text. Because it runs from year to day, the maps keyed by it are in
// order of time without a comparison of their own.
std::string Day(const vorla::logreader::DateTime& t) {
    return vorla::logreader::IsoText(t).substr(0, 10);
}

// Up to a round step above `top`: 1, 2 or 5 times a power of ten, five steps or so.
void Scale(double top, double& step, int& steps) {
    // For a top of 105,000,000, a fifth is 21,000,000 and the power of ten below it is 10,000,000.
    // That would take more than six steps, so the loop goes on to 20,000,000, where 5.25 is few
    // enough; rounded up, six steps reach 120,000,000. The top must be above zero, as the
    // logarithm has no finite value there. The result is three to six steps.
    step = std::pow(10.0, std::floor(std::log10(top / 5)));
    for (double f : {2.0, 5.0, 10.0}) {
        if (top / step <= 6) break;
        step = std::pow(10.0, std::floor(std::log10(top / 5))) * f;
    }
    steps = static_cast<int>(std::ceil(top / step));
}

}  // namespace

// Both kinds of quotes are replaced as well, so the result fits in an attribute as well as in
// text. The input is gone through once, so the ampersands put in here are not escaped again, and
// the bytes of UTF-8 characters pass unchanged.
std::string HtmlEscape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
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
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The board must be made from the same runs, since its rows pick the charts and their file and
// directory look up the runs. Each row must have its last run set, because it is read without a
// test.
std::string Page(const std::vector<RunView>& runs, const Summary& summary, const std::vector<BoardRow>& board,
                 const PageFacts& facts) {
    using vorla::logreader::IsoText;
    // Time across, shared by every panel, so that their runs line up.
    std::int64_t tMin = 0, tMax = 0;
    bool anyTime = false;
    // Holds indexes into runs under the same file and directory that a board row carries. A run
    // without a directory is filed under the empty string, and the charts look it up the same way.
    std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> byDirectory;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RunView& v = runs[i];
        byDirectory[{v.file, v.directory.value_or("")}].push_back(i);
        if (!v.run.start) continue;
        const std::int64_t t = SecondsOf(*v.run.start);
        // The first dated run sets both ends; comparing it with the starting zero would stretch
        // the range back to the beginning of the count.
        tMin = anyTime ? std::min(tMin, t) : t;
        tMax = anyTime ? std::max(tMax, t) : t;
        anyTime = true;
    }
    // Kept before the margin is added, because the heading names the real first and last start and
    // not the edges of the charts.
    const std::int64_t firstStart = tMin, lastStart = tMax;
    // A margin either side, so that no mark sits on the frame; at least half a minute.
    const std::int64_t margin = std::max<std::int64_t>((tMax - tMin) / 20, 30);
    tMin -= margin;
    tMax += margin;
    // Maps tMin to 80 and tMax to 940. The margin keeps the two apart, so there is no division by
    // zero: with a single run the range is 60 seconds and the run sits in the middle, at 510.
    const auto x = [&](std::int64_t t) {
        return kLeft + (kRight - kLeft) * static_cast<double>(t - tMin) / static_cast<double>(tMax - tMin);
    };
    std::string h;
    h.reserve(1 << 20);
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>vorla runs</title>\n";
    // The row colours hang on the class that each row gets from StateName on the board and from
    // OutcomeName in the table of runs, so a name changed there has to be changed here too. The
    // board and the runs have rules of their own by id.
    h += "<style>\n"
         "body{font:14px/1.4 sans-serif;margin:1.5em;color:#222}\n"
         "h1{font-size:1.4em;margin:0 0 .3em}h2{font-size:1.15em;margin:1.4em 0 .4em}"
         "h3{font-size:1em;margin:1em 0 .2em;font-weight:normal}\n"
         "ul.summary{margin:.2em 0 1em;padding-left:1.2em}\n"
         "svg{background:#fafafa;border:1px solid #ccc;max-width:100%;height:auto;display:block}\n"
         "svg text{font:11px sans-serif;fill:#444}\n"
         ".grid{stroke:#e3e3e3}.axis{stroke:#888}\n"
         ".limit{fill:none;stroke:#c00;stroke-width:1.5;stroke-dasharray:6 4}\n"
         ".totals{fill:none;stroke:#1f6fb4;stroke-width:1.2;opacity:.6}\n"
         ".point{fill:#fff;stroke:#1f6fb4;stroke-width:1.5}.point.emptied{fill:#1f6fb4}\n"
         ".day line{stroke:#1f6fb4}.day circle{fill:#1f6fb4}\n"
         ".legend{list-style:none;padding:0;margin:.4em 0}.legend li{display:inline-block;margin-right:1.5em}\n"
         "table{border-collapse:collapse;font-size:13px}\n"
         "th,td{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}\n"
         "td.n{text-align:right;font-variant-numeric:tabular-nums}\n"
         "td.t{white-space:nowrap}td.d{word-break:break-all;max-width:28em}\n"
         "tr.failed td,tr.ended_from_outside td{background:#fde8e8}\n"
         "tr.entries_stayed td,tr.stale td{background:#fff3d6}\n"
         "#runs tr.emptied td{background:#e8f3fd}\n"
         "#problems-only:checked~table tbody tr:not(.problem){display:none}\n"
         "#board{font-size:12px}#board td:first-child{font-weight:bold}#board td.d{min-width:11em}"
         "#board td.why{min-width:14em}\n"
         "</style>\n</head>\n<body>\n";
    h += "<h1>vorla: what it did</h1>\n<p id=\"facts\">";
    if (anyTime) {
        h += "Runs from <time id=\"first-run\">" + DateLabel(firstStart, true) + "</time> to <time id=\"last-run\">" + DateLabel(lastStart, true) + "</time>";
    } else {
        h += "No run with a date";
    }
    if (facts.since) h += " (only runs since " + IsoText(*facts.since) + ")";
    h += ". Made <time id=\"made\">" + IsoText(facts.made) + "</time> (local time) from " +
         std::to_string(facts.files.size()) + (facts.files.size() == 1 ? " log: " : " logs: ");
    for (std::size_t i = 0; i < facts.files.size(); ++i) {
        h += (i ? ", " : "") + std::string("<span class=\"file\">") + HtmlEscape(facts.files[i]) + "</span>";
    }
    h += ".</p>\n<ul class=\"summary\">\n";
    {
        const std::string text = summary.Text();
        std::size_t b = 0;
        // One list item for each line of the summary. The text may end with a line break or
        // without: a closing one leaves b at the end and adds no empty item.
        while (b < text.size()) {
            std::size_t e = text.find('\n', b);
            if (e == std::string::npos) e = text.size();
            h += "<li>" + HtmlEscape(text.substr(b, e - b)) + "</li>\n";
            b = e + 1;
        }
    }
    h += "</ul>\n";

    // The board.
    h += "<h2>Status of each log and directory</h2>\n<p>Problems first: the last run failed, ended from outside or "
         "left entries; then no run in the " +
         std::to_string(facts.staleHours) + (facts.staleHours == 1 ? " hour" : " hours") + " before " + IsoText(facts.now) +
         "; then the rest.</p>\n<table id=\"board\" data-now=\"" + IsoText(facts.now) + "\" data-stale-hours=\"" +
         std::to_string(facts.staleHours) +
         "\">\n<thead><tr><th>state</th><th>machine</th><th>directory</th><th>limit</th><th>last run</th>"
         "<th>its outcome</th><th>last emptied</th><th>last failure</th><th>runs</th><th>failures</th>"
         "<th>no run in " +
         std::to_string(facts.staleHours) + " h</th><th>log</th></tr></thead>\n<tbody>\n";
    for (const BoardRow& r : board) {
        const RunView& last = *r.last;
        std::string outcome(OutcomeWords(last.run.outcome));
        if (const std::string boxes = BoxesChanged(last); !boxes.empty()) outcome += " (" + boxes + ")";
        // The data attributes carry the plain values and the cells the words for people: a row
        // without a directory has an empty data-directory but shows "(no directory)". The column
        // for no recent run is filled from r.stale and not from the state, so a row that is listed
        // for a failure can say that as well.
        h += "<tr class=\"" + std::string(StateName(r.state)) + "\" data-file=\"" + HtmlEscape(r.file) +
             "\" data-directory=\"" + HtmlEscape(r.directory.value_or("")) + "\"><td>" +
             std::string(StateWords(r.state)) + "</td><td>" + HtmlEscape(r.machine) + "</td><td class=\"d\">" +
             HtmlEscape(r.directory.value_or("(no directory)")) + "</td><td>" + HtmlEscape(LimitWords(&last)) +
             "</td><td class=\"t\">" + When(last.run.start) + "</td><td>" + HtmlEscape(outcome) +
             "</td><td class=\"t\">" + (r.lastEmptied ? IsoText(*r.lastEmptied) : std::string("never")) +
             "</td><td class=\"why\">" + (r.lastFailure ? When(r.lastFailure->run.start) + ": " + HtmlEscape(OutcomeText(*r.lastFailure))
                            : std::string("none")) +
             "</td><td class=\"n\">" + WithThousands(static_cast<std::int64_t>(r.runs)) + "</td><td class=\"n\">" +
             WithThousands(static_cast<std::int64_t>(r.failures)) + "</td><td>" + (r.stale ? "yes" : "") +
             "</td><td>" + HtmlEscape(r.file) + "</td></tr>\n";
    }
    h += "</tbody>\n</table>\n";

    // A panel per directory, in the board's order.
    h += "<h2>A chart for each directory</h2>\n<p>Each directory on its own scale: its totals per run and its limit "
         "as a dashed line (none where the limit is not a number; a limit far above the totals is said at the top "
         "instead, so that the totals do not lie on the zero line). Past " +
         std::to_string(kRunsDrawnOneByOne) +
         " runs, a bar for each day from its lowest to its highest total, with a dot on a day that emptied. Below "
         "each chart, a mark for every problem, at its time, none covering another.</p>\n";
    h += "<ul class=\"legend\"><li>&#9675; under the limit</li><li>&#9679; emptied</li>"
         "<li style=\"color:#e69500\">&#9670; entries stayed</li><li style=\"color:#d00\">&#10005; failed</li>"
         "<li style=\"color:#8b0000\">&#9650; ended from outside</li><li style=\"color:#888\">&#9632; not "
         "started</li><li style=\"color:#c00\">- - the limit</li></ul>\n";
    // Counted over all charts and told once below them. A run without a date has no place on the
    // time axis.
    std::size_t undated = 0;
    for (const BoardRow& row : board) {
        const std::vector<std::size_t>& all = byDirectory[{row.file, row.directory.value_or("")}];
        std::vector<std::size_t> order;
        for (std::size_t i : all) {
            if (runs[i].run.start) {
                order.push_back(i);
            } else {
                ++undated;
            }
        }
        // The lanes, the limit line and the line of totals below all go through the runs from left
        // to right and rely on this order. Logs need not be in order of time; runs that start in
        // the same second stay as they were read.
        std::stable_sort(order.begin(), order.end(), [&runs](std::size_t a, std::size_t b) {
            return SecondsOf(*runs[a].run.start) < SecondsOf(*runs[b].run.start);
        });
        // The -1 stands for no limit that is a number, which must differ from 0, since a limit of
        // 0 is one.
        double maxTotal = 0, maxLimit = -1;
        for (std::size_t i : order) {
            const auto& r = runs[i].run;
            if (r.total) maxTotal = std::max(maxTotal, static_cast<double>(*r.total));
            if (r.limit) maxLimit = std::max(maxLimit, std::max(0.0, static_cast<double>(*r.limit)) * vorla::kBytesPerMegabyte);
        }
        double top = maxTotal;
        // With totals up to 50 MB, a limit of 100 MB is within four times that and the scale grows
        // to hold it; a limit of 500 MB is left out and noted above the chart. Where all totals
        // are zero, the limit alone sets the scale.
        if (maxLimit >= 0 && (maxTotal == 0 || maxLimit <= kLimitHeadroom * maxTotal)) top = std::max(top, maxLimit);
        // With neither a total nor a limit above zero there is nothing to scale by. Any positive
        // top will do, since Scale cannot work from zero and y divides by yMax.
        if (top <= 0) top = 1e6;
        double step = 0;
        int steps = 0;
        // The extra twentieth keeps the highest point off the upper edge when the largest total is
        // itself a round number.
        Scale(top * 1.05, step, steps);
        const double yMax = step * steps;
        // Zero lies at 170 and yMax at 10; a negative value is drawn on the zero line.
        const auto y = [&](double bytes) { return kBottom - (kBottom - kTop) * std::max(0.0, bytes) / yMax; };
        const bool byDay = order.size() > kRunsDrawnOneByOne;

        // The problems' lanes.
        std::vector<double> laneEnd;
        // The marks are built before the svg element is opened, because the number of lanes they
        // need decides its height. They are added at its end.
        std::string marks;
        for (std::size_t i : order) {
            const auto& r = runs[i].run;
            if (!IsProblem(r.outcome) && r.outcome != Outcome::NotStarted) continue;
            const double xx = x(SecondsOf(*r.start));
            std::size_t lane = 0;
            while (lane < laneEnd.size() && laneEnd[lane] + kMark + kMarkGap > xx) ++lane;
            // The runs come in order of time, so only the last mark of each lane has to be
            // compared. Marks at 100, 105 and 112 show how: 105 is less than 12 from 100 and opens
            // a second lane, while 112 is exactly 12 away and goes back to the first. The 0 pushed
            // here is overwritten on the next line.
            if (lane == laneEnd.size()) laneEnd.push_back(0);
            laneEnd[lane] = xx;
            const std::string outcome(vorla::logreader::OutcomeName(r.outcome));
            marks += "<g class=\"mark " + outcome + "\" data-run=\"" + std::to_string(i + 1) + "\" transform=\"translate(" +
                     Num(xx) + " " + Num(kStripTop + kLane * static_cast<double>(lane) + kLane / 2) + ")\"><title>" +
                     HtmlEscape(TextLine(runs[i])) + "</title>" + Marker(r.outcome) + "</g>\n";
        }
        // Room for one lane is kept even without marks, since the strip's label stands there: 200
        // + 16 + 6 = 222.
        const double height = kStripTop + kLane * static_cast<double>(std::max<std::size_t>(1, laneEnd.size())) + 6;

        h += "<h3>" + HtmlEscape(row.machine) + " &middot; " + HtmlEscape(row.directory.value_or("(no directory)")) +
             " &middot; limit " + HtmlEscape(LimitWords(&*row.last)) + "</h3>\n";
        // The data attributes give the plot's corners and the ranges of bytes and time, enough to
        // turn a position in the chart back into a total and a moment.
        h += "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) + "\" height=\"" +
             Num(height) + "\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(height) + "\" data-file=\"" +
             HtmlEscape(row.file) + "\" data-directory=\"" + HtmlEscape(row.directory.value_or("")) +
             "\" data-mode=\"" + (byDay ? "days" : "runs") + "\" data-y-max=\"" + Num(yMax) + "\" data-t-min=\"" +
             std::to_string(tMin) + "\" data-t-max=\"" + std::to_string(tMax) + "\" data-plot=\"" + Num(kLeft) + " " +
             Num(kTop) + " " + Num(kRight) + " " + Num(kBottom) + "\" role=\"img\" aria-label=\"" +
             HtmlEscape("Totals of " + row.directory.value_or("(no directory)") + " per run over time") + "\">\n";
        // Runs up to and including steps, so that both the zero line and the top of the scale get
        // a line and a label.
        for (int i = 0; i <= steps; ++i) {
            const double yy = y(step * i);
            h += "<line class=\"grid\" x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kRight) + "\" y1=\"" + Num(yy) +
                 "\" y2=\"" + Num(yy) + "\"/><text x=\"" + Num(kLeft - 6) + "\" y=\"" + Num(yy + 4) +
                 "\" text-anchor=\"end\">" + MegabyteLabel(step * i, yMax) + "</text>\n";
        }
        for (int i = 0; i <= 4; ++i) {
            const std::int64_t t = tMin + (tMax - tMin) * i / 4;
            // The outer labels are anchored inwards, so that their text does not reach past the
            // ends of the plot.
            const char* anchor = i == 0 ? "start" : i == 4 ? "end" : "middle";
            // Seconds are added when the range, margins included, is under an hour; five labels so
            // close together could otherwise show the same minute.
            h += "<text x=\"" + Num(x(t)) + "\" y=\"" + Num(kBottom + 16) + "\" text-anchor=\"" + anchor + "\">" +
                 HtmlEscape(DateLabel(t, tMax - tMin < 3600)) + "</text>\n";
        }
        h += "<line class=\"axis\" x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kLeft) + "\" y1=\"" + Num(kTop) +
             "\" y2=\"" + Num(kBottom) + "\"/><line class=\"axis\" x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kRight) +
             "\" y1=\"" + Num(kBottom) + "\" y2=\"" + Num(kBottom) + "\"/>\n<text x=\"" + Num(kLeft - 6) + "\" y=\"" +
             Num(kStripTop + kLane / 2 + 4) + "\" text-anchor=\"end\">problems</text>\n";

        // The limit, a step at each change; none where a run's limit is no number.
        std::string limit;
        bool above = false;
        std::optional<double> current;  // the height drawn, while a step is open
        for (std::size_t k = 0; k < order.size(); ++k) {
            const auto& r = runs[order[k]].run;
            const double xx = x(SecondsOf(*r.start));
            // Stays empty both for a limit that is no number and for one above the scale. Either
            // way the line breaks off at this run; only the second case sets the note at the top.
            std::optional<double> want;
            if (r.limit) {
                const double bytes = std::max(0.0, static_cast<double>(*r.limit)) * vorla::kBytesPerMegabyte;
                if (bytes <= yMax) {
                    want = y(bytes);
                } else {
                    above = true;
                }
            }
            // An unchanged height adds nothing to the path, so a thousand runs under one limit
            // make a single line. Two empty values are equal as well, so a gap simply goes on.
            if (want == current) continue;
            // A change closes the open piece at this run's time, then starts a new one there at
            // the new height. The M lifts the pen, so no upright stroke joins the two.
            if (current) limit += "H" + Num(xx);
            if (want) limit += "M" + Num(xx) + " " + Num(*want);
            current = want;
        }
        // The limit of the last run is taken to hold on, so its line is drawn to the right edge.
        if (current) limit += "H" + Num(kRight);
        if (!limit.empty()) h += "<path class=\"limit\" d=\"" + limit + "\"/>\n";
        if (above) {
            h += "<text class=\"limit-above\" x=\"" + Num(kRight) + "\" y=\"" + Num(kTop + 10) +
                 "\" text-anchor=\"end\" fill=\"#c00\">limit " + HtmlEscape(LimitWords(&*row.last)) +
                 ": above this scale &#8593;</text>\n";
        }

        if (!byDay) {
            std::string totals;
            std::string points;
            for (std::size_t i : order) {
                const auto& r = runs[i].run;
                // A run without a total gets no point, and the line joins its neighbours straight
                // across it. If it was a problem, its mark in the strip still shows it.
                if (!r.total) continue;
                const double xx = x(SecondsOf(*r.start));
                const double yy = y(static_cast<double>(*r.total));
                totals += Num(xx) + "," + Num(yy) + " ";
                points += "<circle class=\"point " + std::string(vorla::logreader::OutcomeName(r.outcome)) +
                          "\" data-run=\"" + std::to_string(i + 1) + "\" data-total=\"" + std::to_string(*r.total) +
                          "\" cx=\"" + Num(xx) + "\" cy=\"" + Num(yy) + "\" r=\"3.5\"><title>" +
                          HtmlEscape(TextLine(runs[i])) + "</title></circle>\n";
            }
            // The line goes in before the points, so that the circles lie on top of it and can be
            // hovered for their titles.
            if (!totals.empty()) h += "<polyline class=\"totals\" points=\"" + totals + "\"/>\n";
            h += points;
        } else {
            // What one bar stands for. The low and high values mean something only while any is
            // true, which tells a day whose runs have no total from a day with totals of zero. The
            // counts are indexed by the outcome's number.
            struct DayRange {
                std::int64_t noon = 0;
                double low = 0, high = 0;
                bool any = false;
                std::uint64_t runs = 0, byOutcome[6] = {};
            };
            std::map<std::string, DayRange> days;
            for (std::size_t i : order) {
                const auto& r = runs[i].run;
                DayRange& d = days[Day(*r.start)];
                // The whole-number division cuts the time back to midnight, and 43200 seconds more
                // make it noon, so the bar stands in the middle of its day.
                d.noon = SecondsOf(*r.start) / 86400 * 86400 + 43200;
                ++d.runs;
                ++d.byOutcome[static_cast<int>(r.outcome)];
                if (r.total) {
                    const double t = static_cast<double>(*r.total);
                    d.low = d.any ? std::min(d.low, t) : t;
                    d.high = d.any ? std::max(d.high, t) : t;
                    d.any = true;
                }
            }
            // Six tenths of a day's share of the plot, within limits. A range of 86 days gives
            // each day 10 units and a bar 6 wide; at 430 days a day has 2 units, and 1.2 is raised
            // to 1.5 so that the bar can still be seen.
            const double dayWidth = std::clamp((kRight - kLeft) * 86400.0 / static_cast<double>(tMax - tMin) * 0.6, 1.5, 8.0);
            for (const auto& [day, d] : days) {
                // Noon may lie outside the time range, as when the last day's runs were all soon
                // after midnight, so the bar is held inside the plot.
                const double xx = std::clamp(x(d.noon), kLeft, kRight);
                std::string title = day + ": " + WithThousands(static_cast<std::int64_t>(d.runs)) + " runs";
                for (int o = 0; o < 6; ++o) {
                    if (d.byOutcome[o] > 0) {
                        title += ", " + WithThousands(static_cast<std::int64_t>(d.byOutcome[o])) + " " +
                                 std::string(OutcomeWords(static_cast<Outcome>(o)));
                    }
                }
                if (d.any) title += "; totals " + MegabyteLabel(d.low, yMax) + " to " + MegabyteLabel(d.high, yMax);
                h += "<g class=\"day\" data-day=\"" + day + "\"><title>" + HtmlEscape(title) + "</title>";
                if (d.any) {
                    // A day of one total still shows: a bar as tall as it is wide.
                    const double y1 = y(d.low) + dayWidth / 2, y2 = y(d.high) - dayWidth / 2;
                    // Both ends were moved out by half the width: a single total at height 100
                    // with a width of 6 runs from 97 to 103. The lower end is held at the zero
                    // line, so that a low total does not reach into the time labels.
                    h += "<line x1=\"" + Num(xx) + "\" x2=\"" + Num(xx) + "\" y1=\"" + Num(std::min(kBottom, y1)) +
                         "\" y2=\"" + Num(y2) + "\" stroke-width=\"" + Num(dayWidth) + "\"/>";
                    // The dot says that some run of the day emptied the directory. It sits at the
                    // day's highest total, which need not be that run's own.
                    if (d.byOutcome[static_cast<int>(Outcome::Emptied)] > 0) {
                        h += "<circle cx=\"" + Num(xx) + "\" cy=\"" + Num(y(d.high)) + "\" r=\"" +
                             Num(std::max(2.5, dayWidth * 0.6)) + "\"/>";
                    }
                }
                h += "</g>\n";
            }
        }
        // Placed last, so that the marks are drawn over the rest of the chart.
        h += marks + "</svg>\n";
    }
    if (undated > 0) {
        h += "<p>" + std::to_string(undated) + " run(s) without a date are in the table only.</p>\n";
    }

    // Runs per day, newest first.
    std::map<std::string, std::array<std::uint64_t, 6>> perDay;
    struct ReasonCount {
        std::uint64_t count = 0;
        std::optional<vorla::logreader::DateTime> first, last;
    };
    // Keyed by outcome and reason together, so the same words under two outcomes make two rows.
    std::map<std::pair<int, std::string>, ReasonCount> reasons;
    for (const RunView& v : runs) {
        // A day seen for the first time starts with all its counts at zero, as the map
        // value-initialises a new entry.
        if (v.run.start) ++perDay[Day(*v.run.start)][static_cast<int>(v.run.outcome)];
        if (!IsFailure(v.run.outcome)) continue;
        ReasonCount& c = reasons[{static_cast<int>(v.run.outcome), v.reason}];
        ++c.count;
        // A failure without a date is counted but moves neither end. If none of a reason's runs
        // has a date, both cells read "cannot tell".
        if (v.run.start) {
            const std::int64_t t = SecondsOf(*v.run.start);
            if (!c.first || t < SecondsOf(*c.first)) c.first = v.run.start;
            if (!c.last || t > SecondsOf(*c.last)) c.last = v.run.start;
        }
    }
    // The order of the columns, which need not be the order of the enumerators. Each outcome must
    // be listed, because the total in front of the columns adds up all six counts.
    static const Outcome kColumns[] = {Outcome::UnderLimit, Outcome::Emptied,    Outcome::EntriesStayed,
                                       Outcome::Failed,     Outcome::NotStarted, Outcome::EndedOutside};
    h += "<h2>Runs per day</h2>\n<table id=\"days\">\n<thead><tr><th>day</th><th>runs</th>";
    for (Outcome o : kColumns) h += "<th>" + std::string(OutcomeWords(o)) + "</th>";
    h += "</tr></thead>\n<tbody>\n";
    // The keys sort from the oldest day on, so going backwards gives the newest first.
    for (auto it = perDay.rbegin(); it != perDay.rend(); ++it) {
        std::uint64_t n = 0;
        for (std::uint64_t c : it->second) n += c;
        h += "<tr><td class=\"t\">" + it->first + "</td><td class=\"n\">" + WithThousands(static_cast<std::int64_t>(n)) +
             "</td>";
        for (Outcome o : kColumns) {
            const std::uint64_t c = it->second[static_cast<int>(o)];
            h += "<td class=\"n\">" + (c ? WithThousands(static_cast<std::int64_t>(c)) : std::string()) + "</td>";
        }
        h += "</tr>\n";
    }
    h += "</tbody>\n</table>\n";

    // A map cannot be put in order of its values, so the entries are copied out. The stable sort
    // leaves reasons of equal count in the map's order, by outcome and then by text.
    std::vector<std::pair<std::pair<int, std::string>, ReasonCount>> byCount(reasons.begin(), reasons.end());
    std::stable_sort(byCount.begin(), byCount.end(),
                     [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
    h += "<h2>Failures by reason</h2>\n";
    if (byCount.empty()) {
        h += "<p>No run failed or ended from outside.</p>\n";
    } else {
        h += "<table id=\"reasons\">\n<thead><tr><th>outcome</th><th>reason</th><th>runs</th><th>first</th>"
             "<th>last</th></tr></thead>\n<tbody>\n";
        for (const auto& [key, c] : byCount) {
            h += "<tr><td>" + std::string(OutcomeWords(static_cast<Outcome>(key.first))) + "</td><td>" +
                 HtmlEscape(key.second) + "</td><td class=\"n\">" + WithThousands(static_cast<std::int64_t>(c.count)) +
                 "</td><td class=\"t\">" + When(c.first) + "</td><td class=\"t\">" + When(c.last) + "</td></tr>\n";
        }
        h += "</tbody>\n</table>\n";
    }

    // The runs, newest first: every problem, and the newest of the rest.
    std::vector<std::size_t> newest(runs.size());
    // Starts from the reverse of the order in which the runs were read. The stable sort keeps that
    // for equal starts, so of two runs in the same second the one read later comes first.
    for (std::size_t i = 0; i < runs.size(); ++i) newest[i] = runs.size() - 1 - i;
    std::stable_sort(newest.begin(), newest.end(), [&runs](std::size_t a, std::size_t b) {
        const auto& sa = runs[a].run.start;
        const auto& sb = runs[b].run.start;
        // Dated runs come before undated ones, and two undated ones count as equal. Both tests are
        // needed for a consistent ordering, which the sort depends on.
        if (!sa || !sb) return sa.has_value() && !sb.has_value();
        return SecondsOf(*sa) > SecondsOf(*sb);
    });
    std::vector<std::size_t> shown;
    std::size_t others = 0, left = 0;
    for (std::size_t i : newest) {
        // The count goes up only when the run is no problem, because the right side is not reached
        // otherwise. Problems therefore never use up the places kept for other runs, and none of
        // them is cut.
        if (IsProblem(runs[i].run.outcome) || others++ < kTableOtherRuns) {
            shown.push_back(i);
        } else {
            ++left;
        }
    }
    // The checkbox filters through the style sheet alone: its rule reaches tables that follow the
    // box under the same parent, so the box must stay in front of the table and outside any
    // wrapper.
    h += "<h2>The runs, newest first</h2>\n<input type=\"checkbox\" id=\"problems-only\"><label for=\"problems-only\"> "
         "only the problems (failed, ended from outside, entries stayed)</label>\n";
    if (left > 0) {
        h += "<p id=\"left-out\">Every problem is here, and the newest " + WithThousands(kTableOtherRuns) +
             " of the other runs; the " + WithThousands(static_cast<std::int64_t>(left)) +
             " older ones are in the output of --csv and --json.</p>\n";
    }
    h += "<table id=\"runs\">\n<thead><tr><th>#</th><th>log</th><th>line</th><th>start</th><th>directory</th>"
         "<th>total bytes</th><th>MB</th><th>limit MB</th><th>outcome</th><th>seconds</th></tr></thead>\n<tbody>\n";
    for (std::size_t i : shown) {
        const RunView& v = runs[i];
        const auto& r = v.run;
        const std::optional<std::int64_t> seconds = r.Seconds();
        std::string outcome = OutcomeText(v);
        if (const std::string boxes = BoxesChanged(v); !boxes.empty()) outcome += "; " + boxes;
        // The extra class "problem" is what the checkbox's rule looks for; rows without it
        // disappear when the box is ticked. The number is the one the charts give the same run, so
        // a mark can be found again here.
        h += "<tr class=\"" + std::string(vorla::logreader::OutcomeName(r.outcome)) +
             (IsProblem(r.outcome) ? " problem" : "") + "\" data-run=\"" + std::to_string(i + 1) + "\">";
        h += "<td class=\"n\">" + std::to_string(i + 1) + "</td><td>" + HtmlEscape(v.file) + "</td><td class=\"n\">" +
             std::to_string(r.line) + "</td><td class=\"t\">" + When(r.start) + "</td><td class=\"d\">" +
             HtmlEscape(v.directory.value_or("")) + "</td><td class=\"n\">" +
             (r.total ? WithThousands(*r.total) : std::string("cannot tell")) + "</td><td class=\"n\">" +
             (r.total ? WithThousands(*r.total / vorla::kBytesPerMegabyte) : std::string()) + "</td><td class=\"n\">" +
             (r.limit ? WithThousands(*r.limit) : HtmlEscape(v.limitText.value_or(""))) + "</td><td>" +
             HtmlEscape(outcome) + "</td><td class=\"n\">" +
             (seconds ? WithThousands(*seconds) : std::string("cannot tell")) + "</td></tr>\n";
    }
    h += "</tbody>\n</table>\n</body>\n</html>\n";
    return h;
}

}  // namespace reader
