#!/usr/bin/env bash
# Starts or stops a private BRLTTY for tests: no screen, no speech, no
# configuration file, messages held half a second, its braille driver the
# Virtual one, which connects to a program that plays the display, and its
# BrlAPI server on a private port with a private key. Works as root.
#
#   scripts/brltty-server.sh start   the display must already listen on
#                                    $TAV_BRLTTY_DISPLAY; prints the BrlAPI host
#                                    (clients use BRLAPI_HOST=<host> and
#                                    BRLAPI_AUTH=keyfile:$TAV_BRLTTY_DIR/brlapi.key)
#   scripts/brltty-server.sh stop    ends exactly the process that start began
#
# $TAV_BRLTTY_DIR (default /tmp/tav-brltty-$UID) holds the key, the log and
# BRLTTY's own files; $TAV_BRLTTY_PORT (default 37) picks the BrlAPI host :N;
# $TAV_BRLTTY_TABLE (default cs) the text table; $TAV_BRLTTY_LOG BRLTTY's log
# level and categories (default notice), written to $TAV_BRLTTY_DIR/brltty.log.
set -euo pipefail

dir=${TAV_BRLTTY_DIR:-/tmp/tav-brltty-$(id -u)}
port=${TAV_BRLTTY_PORT:-37}
display=${TAV_BRLTTY_DISPLAY:-$dir/display.sock}
table=${TAV_BRLTTY_TABLE:-cs}
# More of BRLTTY's log when looking into a failure, e.g. "debug,server".
loglevel=${TAV_BRLTTY_LOG:-notice}

log() { echo "brltty-server: $*" >&2; }

. "$(dirname "${BASH_SOURCE[0]}")/process_group.sh"

stop() {
    local file=$dir/brltty.pgid pgid i
    [ -f "$file" ] || return 0
    pgid=$(cat "$file")
    if [[ $pgid =~ ^[0-9]+$ ]] && group_alive "$pgid" brltty; then
        kill -TERM -- "-$pgid" 2>/dev/null || true
        for i in $(seq 50); do
            group_alive "$pgid" brltty || break
            sleep 0.1
        done
        if group_alive "$pgid" brltty; then
            log "group $pgid did not end on TERM; killing it"
            kill -KILL -- "-$pgid" 2>/dev/null || true
        fi
    fi
    rm -f "$file"
}

start() {
    stop
    mkdir -p "$dir"
    chmod 700 "$dir"
    if [ ! -s "$dir/brlapi.key" ]; then
        (umask 077 && head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$dir/brlapi.key")
    fi
    # BrlAPI's local sockets live in one folder for the whole machine.
    local socket=/var/lib/BrlAPI/$port
    echo "---- start $(date +%T.%N)" >>"$dir/brltty.log"
    # The shell around BRLTTY writes how it ended into the log, so that a
    # crash shows there. Long option names: BRLTTY 6.7 reads -Z otherwise
    # than 6.5 does.
    setsid bash -c 'brltty "$@"; echo "brltty ended: $?"' brltty \
        -n -e -l "$loglevel" --stay-privileged -f /dev/null -U "$dir" -W "$dir" -P "$dir/brltty.pid" \
        -b vr -d "client:$display" -x no -s no -t "$table" -M 50 \
        -A "host=:$port,auth=keyfile:$dir/brlapi.key" \
        </dev/null >>"$dir/brltty.log" 2>&1 &
    echo $! >"$dir/brltty.pgid"
    local i
    for i in $(seq 100); do
        # The braille driver comes up once the display has answered: not waited for here.
        if [ -S "$socket" ]; then
            echo ":$port"
            return 0
        fi
        sleep 0.1
    done
    log "BRLTTY did not come up; see $dir/brltty.log"
    stop
    exit 1
}

case ${1:-} in
    start) start ;;
    stop) stop ;;
    *)
        echo "usage: $0 start|stop   (see the comment at the top for the environment)" >&2
        exit 2
        ;;
esac
