/*
 * Builds the whole HTML page in one string: the summary as a list, an SVG chart, a legend and a
 * table of the runs. Page first goes through the runs to fix the time scale, the byte scale and a
 * colour number for each log, and only then draws. The x and y lambdas turn seconds and bytes into
 * SVG units and read the scales by reference, so these must be final before the first call. File
 * names and texts from the logs go through HtmlEscape on their way in. A run's place in the vector
 * plus one is its number, which ties its mark in the chart to its row in the table.
 */
#include "page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/limit.h"

namespace reader {

using vorla::logreader::Outcome;
using vorla::logreader::SecondsOf;

namespace {

// The plot's area inside the SVG's own units.
constexpr double kWidth = 960, kHeight = 380;
// SVG counts y downwards, so kBottom is the line of zero bytes and kTop the upper end of the
// scale. The 80 units on the left hold the byte labels, the 60 below the dates.
constexpr double kLeft = 80, kRight = 940, kTop = 20, kBottom = 320;

// Picked by the log's number modulo the eight entries, so a ninth log shares the first one's
// colour.
const char* const kColours[] = {"#1f6fb4", "#2a9d4b", "#8a4fbf", "#b5651d", "#138f8f", "#c2185b", "#5d6d7e", "#7a8b0c"};

std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The scale's labels: tenths of a megabyte where the whole chart is a few megabytes.
std::string MegabyteLabel(double bytes, double yMax) {
    char buf[32];
    // The form depends on the top of the scale and not on the value itself, so that the labels of
    // one axis all look alike.
    if (yMax >= 10e6) return WithThousands(std::llround(bytes / vorla::kBytesPerMegabyte)) + " MB";
    std::snprintf(buf, sizeof buf, "%.1f MB", bytes / vorla::kBytesPerMegabyte);
    return buf;
}

// "yyyy-mm-dd hh:mm", with the seconds where the chart spans less than an hour.
std::string DateLabel(std::int64_t seconds, bool withSeconds) {
    // Back from SecondsOf's count to a civil date.
    const std::int64_t days = seconds / 86400;
    // Day 0 of this count is 1 March of year 0, and 146097 is the number of days in 400 Gregorian
    // years. Subtracting 146096 first makes the division round down for negative days: day -1
    // falls in era -1, not 0.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // The year within the era, 0 to 399, with the leap days taken out before dividing by 365. On
    // the era's last day, 146096, this is (146096 - 100 + 4 - 1) / 365 = 399; without the last
    // term it would come to 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, which puts the leap day at the very end of the year. Day 31 of
    // such a year gives mp = 157 / 153 = 1, and the next line d = 31 - 31 + 1 = 1: the first of
    // April.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so in the civil calendar they belong
    // to the next one.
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

// Decides only whether a mark gets the extra class "failure"; a run that was not started does not
// count as one.
bool IsFailure(Outcome o) {
    return o == Outcome::Failed || o == Outcome::EndedOutside;
}

// Shapes are drawn around the point 0,0, and the caller's translate moves them into place. The
// log's colour shows in the first three; runs not started are grey and failures red, whatever the
// log.
std::string Marker(Outcome o, const std::string& colour) {
    switch (o) {
    case Outcome::UnderLimit:
        return "<circle r=\"4\" fill=\"#fff\" stroke=\"" + colour + "\" stroke-width=\"2\"/>";
    case Outcome::Emptied:
        return "<circle r=\"6\" fill=\"" + colour + "\"/><circle r=\"9\" fill=\"none\" stroke=\"" + colour +
               "\" stroke-width=\"1.5\"/>";
    case Outcome::EntriesStayed:
        return "<path d=\"M0 -7 L7 0 L0 7 L-7 0 Z\" fill=\"#e69500\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>";
    case Outcome::NotStarted:
        return "<rect x=\"-3\" y=\"-3\" width=\"6\" height=\"6\" fill=\"#999\"/>";
    case Outcome::Failed:
    case Outcome::EndedOutside:
        return "<path d=\"M-6 -6 L6 6 M-6 6 L6 -6\" stroke=\"#d00\" stroke-width=\"3\"/>";
    }
    return "";
}

}  // namespace

// Works byte by byte, which is enough for UTF-8: the bytes of a longer sequence are all 0x80 or
// above and match none of these characters. Each input byte is looked at once, so "<&" becomes
// "&lt;&amp;" and no ampersand is escaped again. Text that is escaped already would be escaped a
// second time.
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

std::string Page(const std::vector<RunView>& runs, const Summary& summary) {
    // The scales: time across, bytes up, from 0 to a little above the largest total or limit.
    std::int64_t tMin = 0, tMax = 0;
    // Lets the first dated run set both ends of the time scale; without it the starting 0 would
    // count as a time and stretch the axis.
    bool anyTime = false;
    double yMax = 0;
    std::map<std::string, std::size_t> fileIndex;
    for (const RunView& v : runs) {
        // Keeps the number from a log's first run, as emplace leaves an existing entry alone. Logs
        // are thus numbered in the order they appear, although the map goes through them by name.
        fileIndex.emplace(v.file, fileIndex.size());
        // A run without a start is not drawn, so it does not widen the byte scale either.
        if (!v.run.start) continue;
        const std::int64_t t = SecondsOf(*v.run.start);
        tMin = anyTime ? std::min(tMin, t) : t;
        tMax = anyTime ? std::max(tMax, t) : t;
        anyTime = true;
        if (v.run.total) yMax = std::max(yMax, static_cast<double>(*v.run.total));
        if (v.run.limit) yMax = std::max(yMax, static_cast<double>(*v.run.limit) * vorla::kBytesPerMegabyte);
    }
    // Up to a round step above the largest value: 1, 2 or 5 times a power of ten, five steps or so.
    const double top = yMax > 0 ? yMax * 1.05 : 1e6;
    // With a largest value of 100,000,000, top is 105,000,000 and the step starts at 10,000,000.
    // That gives 10.5 steps, more than 6, so it becomes 20,000,000; 5.25 steps are few enough and
    // the loop stops.
    double step = std::pow(10.0, std::floor(std::log10(top / 5)));
    for (double f : {2.0, 5.0, 10.0}) {
        if (top / step <= 6) break;
        step = std::pow(10.0, std::floor(std::log10(top / 5))) * f;
    }
    // Rounded up so that the scale ends on a whole step at or above top. In the example that is 6
    // steps, and yMax becomes 120,000,000.
    const int steps = static_cast<int>(std::ceil(top / step));
    yMax = step * steps;
    // A margin either side, so that no mark sits on the frame; at least half a minute.
    const std::int64_t margin = std::max<std::int64_t>((tMax - tMin) / 20, 30);
    // The margin is at least 30 seconds, so from here on tMax is greater than tMin, and x does not
    // divide by zero even when all runs start in the same second.
    tMin -= margin;
    tMax += margin;
    const auto x = [&](std::int64_t t) {
        return kLeft + (kRight - kLeft) * static_cast<double>(t - tMin) / static_cast<double>(tMax - tMin);
    };
    // Turns the direction round, since SVG's y grows downwards. With yMax at 120,000,000, a total
    // of 60,000,000 lands at 320 - 300 * 0.5 = 170.
    const auto y = [&](double bytes) { return kBottom - (kBottom - kTop) * std::max(0.0, bytes) / yMax; };

    std::string h;
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>vorla runs</title>\n";
    h += "<style>\n"
         "body{font:14px/1.4 sans-serif;margin:1.5em;color:#222}\n"
         "h1{font-size:1.4em;margin:0 0 .5em}\n"
         "ul.summary{margin:.2em 0 1em;padding-left:1.2em}\n"
         "svg{background:#fafafa;border:1px solid #ccc;max-width:100%;height:auto}\n"
         "svg text{font:11px sans-serif;fill:#444}\n"
         ".grid{stroke:#e3e3e3}.axis{stroke:#888}\n"
         ".limit{fill:none;stroke-width:2;stroke-dasharray:6 4}\n"
         ".totals{fill:none;stroke-width:1.2;opacity:.6}\n"
         ".legend{list-style:none;padding:0;margin:.4em 0 1em}.legend li{display:inline-block;margin-right:1.5em}\n"
         ".swatch{display:inline-block;width:1em;height:.6em;margin-right:.3em}\n"
         "table{border-collapse:collapse;font-size:13px}\n"
         "th,td{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}\n"
         "td.n{text-align:right;font-variant-numeric:tabular-nums}\n"
         "td.t{white-space:nowrap}td.d{word-break:break-all;max-width:28em}\n"
         "tr.failed td,tr.ended_from_outside td{background:#fde8e8}\n"
         "tr.entries_stayed td{background:#fff3d6}\n"
         "tr.emptied td{background:#e8f3fd}\n"
         "</style>\n</head>\n<body>\n";
    h += "<h1>vorla: what it did</h1>\n<ul class=\"summary\">\n";
    {
        // One list item for each line of the text. A line end at the very end adds no empty item,
        // and a last line without one is still taken.
        const std::string text = summary.Text();
        std::size_t b = 0;
        while (b < text.size()) {
            std::size_t e = text.find('\n', b);
            if (e == std::string::npos) e = text.size();
            h += "<li>" + HtmlEscape(text.substr(b, e - b)) + "</li>\n";
            b = e + 1;
        }
    }
    h += "</ul>\n";

    // The data attributes carry the scales as drawn, rounding and margins included, so a mark's
    // position can be turned back into seconds and bytes.
    h += "<svg id=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) + "\" height=\"" +
         Num(kHeight) + "\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(kHeight) + "\" data-y-max=\"" + Num(yMax) +
         "\" data-t-min=\"" + std::to_string(tMin) + "\" data-t-max=\"" + std::to_string(tMax) + "\" data-plot=\"" +
         Num(kLeft) + " " + Num(kTop) + " " + Num(kRight) + " " + Num(kBottom) +
         "\" role=\"img\" aria-label=\"Total of the watched directory per run over time\">\n";
    // Grid and axes: five steps of bytes up, five of time across.
    for (int i = 0; i <= steps; ++i) {
        const double bytes = step * i;
        const double yy = y(bytes);
        h += "<line class=\"grid\" x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kRight) + "\" y1=\"" + Num(yy) + "\" y2=\"" +
             Num(yy) + "\"/>";
        // The label ends 6 units left of the plot, and 4 units are added because y is the text's
        // baseline: this sets it about level with its grid line.
        h += "<text x=\"" + Num(kLeft - 6) + "\" y=\"" + Num(yy + 4) + "\" text-anchor=\"end\">" +
             MegabyteLabel(bytes, yMax) + "</text>\n";
    }
    for (int i = 0; i <= 4; ++i) {
        // Multiplying before dividing makes the last label fall exactly on tMax.
        const std::int64_t t = tMin + (tMax - tMin) * i / 4;
        // The outer labels grow inwards from the plot's edges, so a long date does not run out of
        // the picture.
        const char* anchor = i == 0 ? "start" : i == 4 ? "end" : "middle";
        h += "<text x=\"" + Num(x(t)) + "\" y=\"" + Num(kBottom + 18) + "\" text-anchor=\"" + anchor + "\">" +
             HtmlEscape(DateLabel(t, tMax - tMin < 3600)) + "</text>\n";
    }
    h += "<line class=\"axis\" x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kLeft) + "\" y1=\"" + Num(kTop) + "\" y2=\"" +
         Num(kBottom) + "\"/><line class=\"axis\" x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kRight) + "\" y1=\"" +
         Num(kBottom) + "\" y2=\"" + Num(kBottom) + "\"/>\n";

    // Each log's runs in time order: its totals, its limit as a step line, its markers.
    std::size_t undated = 0;
    for (const auto& [file, index] : fileIndex) {
        // The legend below picks its colours with the same expression; change both together or
        // they no longer match.
        const std::string colour = kColours[index % (sizeof kColours / sizeof kColours[0])];
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            // Compares names, so a log given twice on the command line forms one group with the
            // runs of both readings.
            if (runs[i].file != file) continue;
            if (runs[i].run.start) {
                order.push_back(i);
            } else {
                ++undated;
            }
        }
        // Sorts positions and not the runs, because a run's position gives the number it has in
        // the table. Runs that start in the same second keep their order from the log.
        std::stable_sort(order.begin(), order.end(), [&runs](std::size_t a, std::size_t b) {
            return SecondsOf(*runs[a].run.start) < SecondsOf(*runs[b].run.start);
        });
        std::string totals, limit;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const auto& r = runs[order[k]].run;
            const double xx = x(SecondsOf(*r.start));
            // A run without a total adds no point, so the line goes straight from the run before
            // it to the one after.
            if (r.total) totals += Num(xx) + "," + Num(y(static_cast<double>(*r.total))) + " ";
            // Two points at one height, from this run's start to the next one's, or to the right
            // edge for the last. Limits a and b at x 100 and 200 give 100,a 200,a 200,b 940,b:
            // level stretches with an upright jump where the limit changes.
            if (r.limit) {
                const double ly = y(static_cast<double>(*r.limit) * vorla::kBytesPerMegabyte);
                const double next = k + 1 < order.size() ? x(SecondsOf(*runs[order[k + 1]].run.start)) : kRight;
                limit += Num(xx) + "," + Num(ly) + " " + Num(next) + "," + Num(ly) + " ";
            }
        }
        h += "<g class=\"log\" data-file=\"" + HtmlEscape(file) + "\">\n";
        if (!limit.empty()) {
            h += "<polyline class=\"limit\" stroke=\"" + colour + "\" points=\"" + limit + "\"/>\n";
        }
        if (!totals.empty()) {
            h += "<polyline class=\"totals\" stroke=\"" + colour + "\" points=\"" + totals + "\"/>\n";
        }
        // Marks come after the lines because SVG paints in document order, and so they lie on top.
        for (std::size_t i : order) {
            const RunView& v = runs[i];
            const auto& r = v.run;
            const double xx = x(SecondsOf(*r.start));
            // A run without a total sits on the zero line; its empty data-total tells it from a
            // run whose total really was 0.
            const double yy = y(r.total ? static_cast<double>(*r.total) : 0.0);
            const std::string outcome(vorla::logreader::OutcomeName(r.outcome));
            h += "<g class=\"run " + outcome + (IsFailure(r.outcome) ? " failure" : "") + "\" data-run=\"" +
                 std::to_string(i + 1) + "\" data-start=\"" + vorla::logreader::IsoText(*r.start) + "\" data-total=\"" +
                 (r.total ? std::to_string(*r.total) : std::string()) + "\" data-limit=\"" +
                 (r.limit ? std::to_string(*r.limit) : std::string()) + "\" data-outcome=\"" + outcome +
                 "\" transform=\"translate(" + Num(xx) + " " + Num(yy) + ")\">";
            // Browsers show a title element as a tooltip, so pointing at a mark gives the run's
            // text line.
            h += "<title>" + HtmlEscape(TextLine(v)) + "</title>" + Marker(r.outcome, colour) + "</g>\n";
        }
        h += "</g>\n";
    }
    h += "</svg>\n";

    h += "<ul class=\"legend\">\n";
    for (const auto& [file, index] : fileIndex) {
        h += "<li><span class=\"swatch\" style=\"background:" +
             std::string(kColours[index % (sizeof kColours / sizeof kColours[0])]) + "\"></span>" + HtmlEscape(file) +
             "</li>\n";
    }
    h += "<li>dashed: the limit</li><li>&#9675; under the limit</li><li>&#9673; emptied</li>"
         "<li style=\"color:#e69500\">&#9670; entries stayed</li><li style=\"color:#d00\">&#10005; failed or ended "
         "from outside</li>\n</ul>\n";
    if (undated > 0) {
        h += "<p>" + std::to_string(undated) + " run(s) without a date are in the table only.</p>\n";
    }

    h += "<table id=\"runs\">\n<thead><tr><th>#</th><th>log</th><th>line</th><th>start</th><th>directory</th>"
         "<th>total bytes</th><th>MB</th><th>limit MB</th><th>outcome</th><th>seconds</th></tr></thead>\n<tbody>\n";
    // Goes through the runs in the order they were read, with the undated ones included.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RunView& v = runs[i];
        const auto& r = v.run;
        const std::optional<std::int64_t> seconds = r.Seconds();
        // The outcome's name serves as the row's class, and the tr rules in the style sheet above
        // select by it. A name changed on one side only loses the row its colour.
        h += "<tr class=\"" + std::string(vorla::logreader::OutcomeName(r.outcome)) + "\" data-run=\"" +
             std::to_string(i + 1) + "\">";
        // Where a value is missing, start, total and seconds say "cannot tell" and the MB cell
        // stays empty. A run without a limit as a number shows its limit text, if it has one.
        h += "<td class=\"n\">" + std::to_string(i + 1) + "</td><td>" + HtmlEscape(v.file) + "</td><td class=\"n\">" +
             std::to_string(r.line) + "</td><td class=\"t\">" +
             (r.start ? vorla::logreader::IsoText(*r.start) : std::string("cannot tell")) + "</td><td class=\"d\">" +
             HtmlEscape(v.directory.value_or("")) + "</td><td class=\"n\">" +
             (r.total ? WithThousands(*r.total) : std::string("cannot tell")) + "</td><td class=\"n\">" +
             (r.total ? WithThousands(*r.total / vorla::kBytesPerMegabyte) : std::string()) + "</td><td class=\"n\">" +
             (r.limit ? WithThousands(*r.limit) : HtmlEscape(v.limitText.value_or(""))) + "</td><td>" +
             HtmlEscape(OutcomeText(v)) + "</td><td class=\"n\">" +
             (seconds ? WithThousands(*seconds) : std::string("cannot tell")) + "</td></tr>\n";
    }
    h += "</tbody>\n</table>\n</body>\n</html>\n";
    return h;
}

}  // namespace reader
