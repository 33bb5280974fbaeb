#!/bin/sh
# Makes the directories of many entries that some tests move into place, here
# on the Linux side, in a blink: Wine scans the whole directory for every file
# it creates. The old work folders named after "--" go too, for the same reason.
#   many-entries.sh BASE TAG:COUNT:NAME_LENGTH... [-- OLD_FOLDER...]
# BASE/TAG holds big.dat (2,000,000 bytes) and COUNT - 1 empty files
# "NNNNN-nnn...n.dat" of NAME_LENGTH characters.
set -e
base=$1
shift
rm -rf "$base"
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    tag=${1%%:*} rest=${1#*:}
    count=${rest%%:*} length=${rest#*:}
    mkdir -p "$base/$tag"
    truncate -s 2000000 "$base/$tag/big.dat"
    tail=$(printf "%0$((length - 10))d" 0 | tr 0 n)
    (cd "$base/$tag" && seq -f "%05g-$tail.dat" 1 $((count - 1)) | xargs touch)
    shift
done
[ $# -gt 0 ] && shift
rm -rf "$@"
