#!/usr/bin/env bash
# The manual's fenced blocks, as the suite runs or marks them. A shell block (any fence but text, xml,
# ini or json) carries, on the last line before its fence that is not empty, the comment
# "<!-- run: CASE -->" (the case case_CASE of manual_test.sh runs the block's own text),
# "<!-- run by SCRIPT -->" (the test script SCRIPT, a path from ROOT, runs it, read with "blocks.sh by")
# or "<!-- not run: WHY -->". A fence is three or more backticks or tildes, indented or not; it ends
# at a line of the same character, at least as many, and nothing else.
#   blocks.sh list ROOT            PAGE:LINE, then run:CASE, run-by:SCRIPT, not-run:WHY, unmarked or
#                                  "other", tab-separated
#   blocks.sh cases ROOT           each CASE that a block names, once
#   blocks.sh text ROOT CASE N     the text of the Nth block (in page order) that names CASE
#   blocks.sh by ROOT SCRIPT N     the text of the Nth block that SCRIPT runs
set -euo pipefail
(($# >= 2)) || {
    echo "usage: blocks.sh list|cases|text|by ROOT [CASE|SCRIPT N]" >&2
    exit 64
}
command=$1 root=$2
# The pages of the manual, in a fixed order.
pages() {
    (cd "$root" && printf '%s\n' README.md docs/*.md BUILD.md CONTRIBUTING.md tests/README.md bench/README.md)
}
# One record a block: PAGE:LINE, state, then its lines, each after a tab; blocks end with a form feed.
scan() {
    local page
    while read -r page; do
        awk -v page="$page" '
            function state(m) {
                if (m ~ /^<!-- run: [A-Za-z0-9_]+ -->$/) { sub(/^<!-- run: /, "", m); sub(/ -->$/, "", m); return "run:" m }
                if (m ~ /^<!-- run by [A-Za-z0-9_.\/-]+ -->$/) { sub(/^<!-- run by /, "", m); sub(/ -->$/, "", m); return "run-by:" m }
                if (m ~ /^<!-- not run: .+ -->$/) { sub(/^<!-- not run: /, "", m); sub(/ -->$/, "", m); return "not-run:" m }
                return "unmarked"
            }
            function closes(  t, rest) {
                t = $0; gsub(/^[ \t]+|[ \t]+$/, "", t)
                rest = t; gsub(substr(fence, 1, 1), "", rest)
                return t != "" && rest == "" && length(t) >= length(fence)
            }
            { sub(/\r$/, "") }
            !fence && /^[ \t]*(```|~~~)/ {
                t = $0; sub(/^[ \t]*/, "", t)
                match(t, /^(`+|~+)/); fence = substr(t, 1, RLENGTH)
                lang = substr(t, RLENGTH + 1); sub(/^[ \t]*/, "", lang); sub(/[ \t{].*/, "", lang)
                s = lang ~ /^(text|xml|ini|json)$/ ? "other" : state(last)
                printf "%s:%d\t%s\n", page, NR, s
                next
            }
            # A closing fence: only the opening one'"'"'s character, at least as many times.
            fence && closes() { fence = ""; printf "\f\n"; last = ""; next }
            fence { printf "\t%s\n", $0; next }
            $0 != "" { last = $0 }
        ' "$root/$page"
    done < <(pages)
}
case $command in
list) scan | grep -v $'^\t' | grep -v $'^\f' ;;
cases) scan | sed -n 's/^[^\t]*\trun:\(.*\)$/\1/p' | awk '!seen[$0]++' ;;
text | by)
    (($# == 4)) || exit 64
    want="run:$3"
    [[ $command == by ]] && want="run-by:$3"
    scan | awk -v want="$want" -v n="$4" '
        /^\f$/ { inside = 0; next }
        /^\t/ { if (inside) { sub(/^\t/, ""); print } next }
        { split($0, f, "\t"); inside = (f[2] == want && ++count == n) }
    '
    ;;
*) exit 64 ;;
esac
