#!/bin/sh
# Makes a wine prefix whose screen has the given density:  init-prefix.sh WINE-RUN DPI
# WINE-RUN is the prefix's wrapper (made from cmake/wine-run.sh.in); each program started after this
# reads the density at its start.
set -e
"$1" --init
"$1" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$2" /f >/dev/null 2>&1
"$1" reg query 'HKCU\Control Panel\Desktop' /v LogPixels | grep -qi "0x$(printf %x "$2")"
