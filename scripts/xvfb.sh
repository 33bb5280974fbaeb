# The private displays, for the scripts (sourced through common.sh) and the tests' own displays.
# Sourcing it only defines these functions and the XVFB_ globals: no cd, no trap.
# A display is the caller's alone: it takes only the clients that show the fresh cookie it was
# started with, and listens on neither TCP nor an abstract socket (which any process of the network
# namespace reaches, whatever its /tmp). Its one socket is in a folder that its clients see as
# /tmp/.X11-unix and no one else reaches: a file system of the script's own (own_x11_unix: test.sh,
# bench.sh, screenshot.sh, and the tests that they run), or with XVFB_OWN_SOCKETS=1 (run.sh, whose
# every client runs in its sandbox, which binds it) a folder of the display's own.
# shellcheck shell=bash

XVFB_PID=
XVFB_LOG=
# The display's folder of cookies, its cookie (never exported), and the folder of its socket.
XVFB_AUTH=
XVFB_COOKIE=
XVFB_SOCKETS=

# Runs the calling script ($@: its arguments) again, at once, in a mount namespace of its own where
# /tmp/.X11-unix is a new file system: no process outside it reaches the sockets made there, and
# every process that the script starts finds them where a client looks. Returns when the script
# already runs so. Called before anything is started: the script starts afresh, in the caller's
# folder.
own_x11_unix() {
    x11_unix_is_own && return
    local self=$0
    [[ $self == /* ]] || self=$CALLER_DIR/$self
    mkdir -p /tmp/.X11-unix 2>/dev/null
    [[ -d /tmp/.X11-unix ]] || {
        echo "no /tmp/.X11-unix to hold the display's socket" >&2
        exit 1
    }
    # Its id tells start_xvfb, here and in every process started below, that it is this one.
    local own='mount -t tmpfs -o mode=700,size=1m vorla-x11 /tmp/.X11-unix &&
        VORLA_X11_UNIX=$(stat -c %d:%i /tmp/.X11-unix) && export VORLA_X11_UNIX && exec "$@"'
    cd -- "$CALLER_DIR" || exit 1
    if (($(id -u) == 0)) && unshare --mount --propagation private true 2>/dev/null; then
        exec unshare --mount --propagation private -- sh -c "$own" sh "$BASH" "$self" "$@"
    fi
    # Anyone else (and root without the right to mount) keeps the same user, which unshare's mapped
    # root would not.
    exec bwrap --dev-bind / / --perms 0700 --tmpfs /tmp/.X11-unix -- \
        sh -c 'VORLA_X11_UNIX=$(stat -c %d:%i /tmp/.X11-unix) && export VORLA_X11_UNIX && exec "$@"' \
        sh "$BASH" "$self" "$@"
}

# True when /tmp/.X11-unix is the file system that own_x11_unix made.
x11_unix_is_own() {
    [[ -n ${VORLA_X11_UNIX:-} && $(stat -c %d:%i /tmp/.X11-unix 2>/dev/null) == "$VORLA_X11_UNIX" ]]
}

# Starts a private Xvfb and exports DISPLAY and XAUTHORITY. $1: file for the server's own messages.
start_xvfb() {
    begin_xvfb "$1" && xvfb_ready
}

# The first half of start_xvfb: the server starts meanwhile, and xvfb_ready waits for it. The cookie
# is kept in a folder of mode 700 beside the log (XVFB_AUTH; a run's sandbox sees the run folder, the
# tests' sandboxes the build).
# The display's number is reserved in its socket folder before the server starts, by a lock on a file
# of that number that the server then holds as long as it lives: displays starting at the same moment
# in one folder take numbers of their own. (A server given -displayfd takes no lock and tells a number
# in use only by its abstract socket.) A client tries a display's abstract socket first, and in the
# network namespace it shares with other servers would find another's of the same number: the number
# is one that none uses, far above those that servers choosing their own take (from 0 up). Xvfb's lock
# file in /tmp would tie numbers of other folders to this one: as root (in the server's namespace, run.sh's
# too) it takes none.
# File descriptor 9 is run.sh's lock; the server, which outlives the commands, must not hold it.
begin_xvfb() {
    XVFB_LOG=$1
    XVFB_AUTH=${XVFB_LOG%.log}-auth
    XVFB_SOCKETS=''
    local fifo own=() listen=(-nolisten tcp -nolisten local) lock='' n nolock=()
    rm -rf -- "$XVFB_AUTH"
    mkdir -m 700 -- "$XVFB_AUTH" || return 1
    (umask 077 && : >"$XVFB_AUTH/server" && : >"$XVFB_AUTH/Xauthority") || return 1
    XVFB_COOKIE=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    [[ $XVFB_COOKIE =~ ^[0-9a-f]{32}$ ]] || return 1
    # The server reads every cookie of its file whatever display it names. Given on stdin: a command
    # line is there for every user to read.
    printf 'add :0 MIT-MAGIC-COOKIE-1 %s\n' "$XVFB_COOKIE" | xauth -q -f "$XVFB_AUTH/server" source - || return 1
    if [[ ${XVFB_OWN_SOCKETS:-0} == 1 ]]; then
        # The server sees its folder as /tmp/.X11-unix in a mount namespace of its own. Only root may
        # mount; anyone else, as root of a user namespace of the server's own.
        XVFB_SOCKETS=$XVFB_AUTH/sockets
        mkdir -m 700 -- "$XVFB_SOCKETS" && mkdir -p /tmp/.X11-unix 2>/dev/null
        [[ -d /tmp/.X11-unix ]] || return 1
        own=(unshare --mount --propagation private)
        (($(id -u) == 0)) || own=(unshare --user --map-root-user --mount --propagation private)
        own+=(sh -c 'mount --bind "$1" /tmp/.X11-unix && shift && exec "$@"' sh "$XVFB_SOCKETS")
        nolock=(-nolock)
    elif x11_unix_is_own; then
        XVFB_SOCKETS=/tmp/.X11-unix
        (($(id -u) == 0)) && nolock=(-nolock)
    else
        echo "no display's socket here would be this user's alone: /tmp/.X11-unix is the machine's" \
            "(run through scripts/test.sh, bench.sh or screenshot.sh)" >&2
        return 1
    fi
    local abstract
    abstract=$'\n'$(grep -o '@/tmp/.X11-unix/X[0-9]*$' /proc/net/unix 2>/dev/null)$'\n'
    for ((n = 100; n < 1000; n++)); do
        [[ $abstract == *$'\n'@/tmp/.X11-unix/X$n$'\n'* || -e $XVFB_SOCKETS/X$n || -e /tmp/.X$n-lock ]] && continue
        exec {lock}>>"$XVFB_SOCKETS/X$n.lock" || return 1
        # Taken, the number is checked again: a server that took it before may have started since.
        flock -n "$lock" && [[ ! -e $XVFB_SOCKETS/X$n ]] && break
        exec {lock}>&-
        lock=''
    done
    [[ -n $lock ]] || return 1
    fifo=$(mktemp -u /tmp/vorla-xvfb.XXXXXX)
    mkfifo -m 600 "$fifo" || return 1
    : >"$XVFB_LOG"
    # The server goes with the script even when the script is killed (SIGKILL runs no trap).
    local pdeath=()
    command -v setpriv >/dev/null && pdeath=(setpriv --pdeathsig TERM)
    "${pdeath[@]}" "${own[@]}" Xvfb ":$n" "${nolock[@]}" -displayfd 3 -screen 0 1280x1024x24 -auth "$XVFB_AUTH/server" \
        "${listen[@]}" 3>"$fifo" >>"$XVFB_LOG" 2>&1 9>&- &
    XVFB_PID=$!
    exec {lock}>&-
    # Opened here, the pipe lets the server start; it is read once the number is needed.
    exec {XVFB_FD}<"$fifo"
    rm -f "$fifo"
}

# Waits for the server that begin_xvfb started and exports its DISPLAY, and XAUTHORITY with its cookie
# for that display alone.
xvfb_ready() {
    local number=
    # The number comes once the server is ready; a server that dies first closes the pipe.
    read -r -t 10 -u "$XVFB_FD" number || true
    exec {XVFB_FD}<&-
    if [[ ! $number =~ ^[0-9]+$ ]] || ! printf 'add :%s MIT-MAGIC-COOKIE-1 %s\n' "$number" "$XVFB_COOKIE" |
        xauth -q -f "$XVFB_AUTH/Xauthority" source -; then
        echo "Xvfb did not start within 10 s" >&2
        cat "$XVFB_LOG" >&2
        stop_xvfb
        return 1
    fi
    export DISPLAY=:$number XAUTHORITY=$XVFB_AUTH/Xauthority
}

stop_xvfb() {
    if [[ -n $XVFB_PID ]]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    fi
    if [[ -n $XVFB_AUTH ]]; then
        rm -rf -- "$XVFB_AUTH"
        XVFB_AUTH='' XVFB_SOCKETS=''
    fi
}
