#!/usr/bin/env bash
# Takes the pictures of vorla's window for the documentation: docs/vorla-96dpi.png and
# docs/vorla-144dpi.png. Each is taken in a Wine prefix of its own whose screen density (LogPixels) is
# 96 or 144, on a private Xvfb, while vorla watches an empty directory under /tmp (shown as D:\spool\)
# with a limit of 100 MB, so that nothing can be deleted. BUILD selects the cross build folder.
#   scripts/screenshot.sh   (no arguments: anything else is refused before anything is made)
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# Its displays' sockets where only its own processes reach them.
own_x11_unix "$@"

if (($#)); then
    echo "usage: scripts/screenshot.sh" >&2
    exit 64
fi

WORK=$BUILD/screenshot
OUT=$ROOT/docs

scripts/setup.sh screenshot
QUIET=1 build_cross --target vorla
mkdir -p "$WORK" "$OUT"

SPOOL_ROOT=$(mktemp -d /tmp/vorla-screenshot.XXXXXX)
mkdir "$SPOOL_ROOT/spool"
on_exit rm -rf -- "$SPOOL_ROOT"

# $1: the prefix, $2: its density. Made once and kept in the build folder; the settings are applied
# at every run.
prepare_prefix() {
    local prefix=$1 dpi=$2
    # Without a window manager on Xvfb, Wine draws the frame and the caption itself only for windows
    # it does not hand to one; the picture should show them.
    init_wine_prefix "$prefix" unmanaged
    WINEPREFIX=$prefix wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
        >/dev/null 2>&1
    # The path box has the focus, and its caret would blink between the two grabs: it stays on.
    WINEPREFIX=$prefix wine reg add 'HKCU\Control Panel\Desktop' /v CursorBlinkRate /t REG_SZ /d -1 /f \
        >/dev/null 2>&1
    WINEPREFIX=$prefix wineserver -w
    # The caption buttons are drawn from the Marlett font, which this Wine does not find by itself.
    local marlett=/usr/share/wine/fonts/marlett.ttf
    [[ -f $marlett ]] && cp "$marlett" "$prefix/drive_c/windows/Fonts/marlett.ttf"
    ln -sfn "$SPOOL_ROOT" "$prefix/dosdevices/d:"
}

# The X window of vorla's main window ("id WxH+X+Y"), or nothing.
find_window() {
    xwininfo -root -tree 2>/dev/null |
        awk '$2 == "\"vorla\":" && $3 == "(\"vorla.exe\"" { print $1, $(NF - 1) }' | head -n 1
}

# $1: density, $2: the picture to write. Starts vorla, waits for its window, and takes the picture
# once two grabs a quarter of a second apart agree (the window is painted); tries again when the window
# closed first.
take_picture() {
    local dpi=$1 png=$2
    local prefix=$WORK/wine-${dpi}dpi run=$WORK/run-${dpi}dpi
    local try i window id geometry code
    prepare_prefix "$prefix" "$dpi"
    WINE_PREFIXES+=("$prefix")
    mkdir -p "$run"
    cp "$BUILD/app/vorla.exe" "$run/vorla.exe"
    for try in 1 2 3; do
        # shellcheck disable=SC1003 # a Windows path with its trailing separator, not an escape
        (cd "$run" && WINEPREFIX=$prefix exec wine vorla.exe 'D:\spool\' 100) &
        local pid=$!
        window=
        for ((i = 0; i < 200; i++)); do
            window=$(find_window)
            [[ -n $window ]] && break
            sleep 0.05
        done
        if [[ -n $window ]]; then
            read -r id geometry <<<"$window"
            sleep 0.3
            import -window "$id" -strip "$WORK/a.png" 2>/dev/null || true
            sleep 0.25
            import -window "$id" -strip "$WORK/b.png" 2>/dev/null || true
        fi
        code=0
        wait "$pid" || code=$?
        if [[ -n $window && -s $WORK/a.png && -s $WORK/b.png ]] &&
            [[ $(compare -metric AE "$WORK/a.png" "$WORK/b.png" null: 2>&1) == 0 ]]; then
            ((code == 0)) || echo "screenshot: vorla ended with exit code $code at $dpi DPI" >&2
            mv "$WORK/a.png" "$png"
            rm -f "$WORK/b.png"
            echo "$png: $geometry at $dpi DPI"
            return 0
        fi
        rm -f "$WORK/a.png" "$WORK/b.png"
        echo "screenshot: no steady picture of the window at $dpi DPI (try $try)" >&2
    done
    return 1
}

start_xvfb "$WORK/xvfb.log"
take_picture 96 "$OUT/vorla-96dpi.png"
take_picture 144 "$OUT/vorla-144dpi.png"
