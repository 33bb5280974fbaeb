# Turns bench/results/runs.csv into the benchmark's tables (Markdown on stdout) and its summary CSV.
#   awk -F, -v cases="empty files1000 ..." -v csv=latest.csv -f report.awk runs.csv
# Every figure is the median over the repetitions of one fixture and program. Plain POSIX awk.

function median(key,    n, i, j, v, t) {
    n = count[key]
    if (n == 0) return 0
    for (i = 1; i <= n; i++) v[i] = value[key, i]
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}

function add(kind, fixture, program, x,    key) {
    key = kind SUBSEP fixture SUBSEP program
    value[key, ++count[key]] = x
}

function m(kind, fixture, program) { return median(kind SUBSEP fixture SUBSEP program) }

function ran(fixture, program) { return count["job" SUBSEP fixture SUBSEP program] > 0 }

# x formatted, or a dash when the program did not run on the fixture.
function g(x, digits, fixture, program) { return ran(fixture, program) ? f(x, digits) : "–" }

function f(x, digits) { return sprintf("%." digits "f", x) }

function mb(bytes) { return f(bytes / 1048576, 2) }

function label(fixture,    s) {
    if (fixture == "empty") return "empty"
    if (fixture ~ /^files/) return thousands(substr(fixture, 6)) " files"
    s = substr(fixture, 4)
    return thousands(substr(s, 1, index(s, "x") - 1)) " dirs × " substr(s, index(s, "x") + 1) " files"
}

function thousands(s,    out) {
    out = ""
    while (length(s) > 3) { out = "," substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
    return s out
}

NR > 1 {
    entries[$1] = $4
    pathbytes[$1] = $5
    # Repetition by repetition: vorla and the floor ran one after the other on the same fixture.
    rep[$1, $2, $3] = $7
    add("job", $1, $2, $7)
    add("peak", $1, $2, $8)
    add("log", $1, $2, $9)
}

END {
    PUMP = "vorla_pump_every_entry"
    n = split(cases, order, " ")
    base = "files1000"
    for (i = 1; i <= n; i++) {
        c = order[i]
        job[c] = m("job", c, "vorla"); pump[c] = m("job", c, "vorla_pump_every_entry")
        floor[c] = m("job", c, "vorla_floor")
        peak[c] = m("peak", c, "vorla"); fpeak[c] = m("peak", c, "vorla_floor")
        vlog[c] = m("log", c, "vorla"); plog[c] = m("log", c, "vorla_pump_every_entry")
        # Paired ratios vorla / floor of each repetition: their median, lowest and highest.
        np = 0
        for (r = 1; (c, "vorla", r) in rep && (c, "vorla_floor", r) in rep; r++) {
            x = rep[c, "vorla_floor", r] ? rep[c, "vorla", r] / rep[c, "vorla_floor", r] : 0
            add("pair", c, "", x)
            lo[c] = np == 0 || x < lo[c] ? x : lo[c]
            hi[c] = np == 0 || x > hi[c] ? x : hi[c]
            np++
        }
        pair[c] = m("pair", c, "")
    }
    flat[base] = 1
    for (i = 1; i <= n; i++) if (order[i] ~ /^files/) { flat[order[i]] = 1; top = order[i] }

    print "Time (medians; ms, µs per listed entry):"
    print ""
    print "| Fixture | Entries | vorla job ms | pump-every-entry job ms | floor ms | vorla / floor | paired vorla / floor, median (range) | pump / floor | µs/entry vorla · pump · floor | vorla per-entry vs 1k | net µs/entry vorla · pump · floor | net vorla / net floor | net per-entry vs 1k |"
    print "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
    print "case,entries,vorla_job_ms,pump_every_entry_job_ms,floor_ms,vorla_over_floor," \
          "paired_vorla_over_floor_median,paired_min,paired_max,pump_over_floor," \
          "vorla_us_per_entry,pump_us_per_entry,floor_us_per_entry,vorla_per_entry_vs_1k," \
          "vorla_net_us_per_entry,pump_net_us_per_entry,floor_net_us_per_entry,net_vorla_over_net_floor," \
          "vorla_net_per_entry_vs_1k,path_bytes,vorla_peak_ws_bytes,floor_peak_ws_bytes," \
          "vorla_growth_vs_1k_bytes,floor_growth_vs_1k_bytes,three_path_bytes,vorla_log_bytes,pump_log_bytes" > csv
    for (i = 1; i <= n; i++) {
        c = order[i]; e = entries[c]; empty = c == "empty"
        ratio[c] = floor[c] ? job[c] / floor[c] : 0
        pratio = floor[c] ? pump[c] / floor[c] : 0
        per[c] = job[c] / e
        netper[c] = empty ? 0 : (job[c] - job["empty"]) / e
        pnetper = empty ? 0 : (pump[c] - pump["empty"]) / e
        fnetper = empty ? 0 : (floor[c] - floor["empty"]) / e
        netratio[c] = fnetper ? netper[c] / fnetper : 0
        vs1k[c] = (c in flat) && per[base] ? per[c] / per[base] : 0
        netvs1k[c] = (c in flat) && netper[base] ? netper[c] / netper[base] : 0
        printf "| %s | %d | %s | %s | %s | %s | %s (%s–%s) | %s | %s · %s · %s | %s | %s | %s | %s |\n",
            label(c), e, f(job[c] / 1000, 1), g(pump[c] / 1000, 1, c, PUMP), f(floor[c] / 1000, 1),
            f(ratio[c], 3), f(pair[c], 3), f(lo[c], 3), f(hi[c], 3), g(pratio, 3, c, PUMP),
            empty ? "–" : f(per[c], 1), empty ? "–" : g(pump[c] / e, 1, c, PUMP), empty ? "–" : f(floor[c] / e, 1),
            (c in flat) ? f(vs1k[c], 2) : "–",
            empty ? "–" : f(netper[c], 1) " · " g(pnetper, 1, c, PUMP) " · " f(fnetper, 1),
            empty ? "–" : f(netratio[c], 3),
            (c in flat) ? f(netvs1k[c], 2) : "–"
        growth[c] = peak[c] - peak[base]
        fgrowth[c] = fpeak[c] - fpeak[base]
        pumped = ran(c, PUMP)
        printf "%s,%d,%.1f,%s,%.1f,%.4f,%.4f,%.4f,%.4f,%s,%.2f,%s,%.2f,%s,%s,%s,%s,%s,%s,%d,%d,%d,%d,%d,%d,%d,%s\n",
            c, e, job[c] / 1000, pumped ? f(pump[c] / 1000, 1) : "", floor[c] / 1000, ratio[c],
            pair[c], lo[c], hi[c],
            pumped ? f(pratio, 4) : "", per[c], pumped ? f(pump[c] / e, 2) : "", floor[c] / e,
            (c in flat) ? f(vs1k[c], 3) : "",
            empty ? "" : f(netper[c], 2), empty || !pumped ? "" : f(pnetper, 2), empty ? "" : f(fnetper, 2),
            empty ? "" : f(netratio[c], 4), (c in flat) ? f(netvs1k[c], 3) : "",
            pathbytes[c], peak[c], fpeak[c], growth[c], fgrowth[c], 3 * pathbytes[c], vlog[c],
            pumped ? plog[c] : "" > csv
    }

    print ""
    print "Memory (medians; growth is against the 1,000-file run):"
    print ""
    print "| Fixture | Entries | path bytes | vorla peak WS MB | floor peak WS MB | vorla growth MB | floor growth MB | vorla growth beyond the floor's MB | 3 × path bytes MB | vorla log bytes | pump log bytes |"
    print "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
    for (i = 1; i <= n; i++) {
        c = order[i]; cmp = c != "empty" && c != base
        printf "| %s | %d | %d | %s | %s | %s | %s | %s | %s | %d | %s |\n",
            label(c), entries[c], pathbytes[c], mb(peak[c]), mb(fpeak[c]),
            cmp ? mb(growth[c]) : "–", cmp ? mb(fgrowth[c]) : "–", cmp ? mb(growth[c] - fgrowth[c]) : "–",
            mb(3 * pathbytes[c]), vlog[c], g(plog[c], 0, c, PUMP)
    }

    if (top == "" || top == base) exit
    print ""
    print "Targets, at " label(top) ":"
    printf "- job time within 1.10 × the floor: %s (net of a run's fixed cost: %s; repetition by repetition: median %s, %s to %s): %s\n",
        f(ratio[top], 3), f(netratio[top], 3), f(pair[top], 3), f(lo[top], 3), f(hi[top], 3),
        ratio[top] <= 1.10 ? "met" : "MISSED"
    printf "- per-entry cost flat from 1,000 (≤ 1.3): %s (net: %s): %s\n",
        f(vs1k[top], 2), f(netvs1k[top], 2), vs1k[top] <= 1.3 && netvs1k[top] <= 1.3 ? "met" : "MISSED"
    printf "- peak memory growth ≤ 3 × path bytes: %s MB against %s MB: %s; beyond the floor's own growth: %s MB: %s\n",
        mb(growth[top]), mb(3 * pathbytes[top]), growth[top] <= 3 * pathbytes[top] ? "met" : "MISSED",
        mb(growth[top] - fgrowth[top]), growth[top] - fgrowth[top] <= 3 * pathbytes[top] ? "met" : "MISSED"
}
