#!/usr/bin/env bash
# Starts or stops a private speech-dispatcher for tests and benchmarks: its own
# PulseAudio daemon with a null sink (no sound card needed), and the server on a
# private unix socket. Works as root.
#
#   scripts/speechd-server.sh start   prints the socket path; clients use
#                                     SPEECHD_ADDRESS=unix_socket:<path>
#   scripts/speechd-server.sh stop    ends exactly the processes that start began
#   scripts/speechd-server.sh restart-server
#                                     after start: kills what is left of the
#                                     server (its modules) and starts it again on
#                                     the same socket, with the same PulseAudio
#
# Everything lives in $TAV_SPEECHD_DIR (default /tmp/tav-speechd-$UID). Each
# daemon runs in a process group of its own, so stop also ends the synthesis
# modules the server forked, even after the server itself was killed.
set -euo pipefail

dir=${TAV_SPEECHD_DIR:-/tmp/tav-speechd-$(id -u)}
socket=$dir/speechd.sock

log() { echo "speechd-server: $*" >&2; }

. "$(dirname "${BASH_SOURCE[0]}")/process_group.sh"

stop_group() {
    local file=$1 pattern=$2 pgid i
    [ -f "$file" ] || return 0
    pgid=$(cat "$file")
    if [[ $pgid =~ ^[0-9]+$ ]] && group_alive "$pgid" "$pattern"; then
        kill -TERM -- "-$pgid" 2>/dev/null || true
        for i in $(seq 50); do
            group_alive "$pgid" "$pattern" || break
            sleep 0.1
        done
        if group_alive "$pgid" "$pattern"; then
            log "group $pgid did not end on TERM; killing it"
            kill -KILL -- "-$pgid" 2>/dev/null || true
        fi
    fi
    rm -f "$file"
}

stop() {
    stop_group "$dir/speechd.pgid" 'speech-dispatcher|sd_'
    stop_group "$dir/pulse.pgid" 'pulseaudio'
    rm -f "$socket" "$dir/socket-path"
}

wait_for() {
    local what=$1 tries=$2
    shift 2
    local i
    for i in $(seq "$tries"); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    log "$what did not come up; see $dir/*.log"
    return 1
}

write_config() {
    mkdir -p "$dir/conf/modules" "$dir/log"
    cat >"$dir/conf/speechd.conf" <<EOF
LogLevel 3
LogDir "$dir/log"
AudioOutputMethod "pulse"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DefaultLanguage "cs"
DefaultVolume 100
EOF
    if [ -f /etc/speech-dispatcher/modules/espeak-ng.conf ]; then
        cp /etc/speech-dispatcher/modules/espeak-ng.conf "$dir/conf/modules/"
    else
        : >"$dir/conf/modules/espeak-ng.conf"
    fi
}

start() {
    stop
    mkdir -p "$dir"
    chmod 700 "$dir"
    mkdir -p "$dir/home" "$dir/runtime"
    chmod 700 "$dir/runtime"
    write_config

    export HOME=$dir/home XDG_RUNTIME_DIR=$dir/runtime
    export PULSE_SERVER=unix:$dir/runtime/pulse/native
    unset DBUS_SESSION_BUS_ADDRESS

    setsid pulseaudio --daemonize=no --exit-idle-time=-1 -n \
        --load="module-null-sink sink_name=nullsink" \
        --load=module-native-protocol-unix \
        </dev/null >"$dir/pulse.log" 2>&1 &
    echo $! >"$dir/pulse.pgid"
    wait_for "PulseAudio" 100 pactl info || { stop; exit 1; }
    pactl set-default-sink nullsink >/dev/null 2>&1 || true

    start_server || { stop; exit 1; }
    echo "$socket" >"$dir/socket-path"
    echo "$socket"
}

start_server() {
    export HOME=$dir/home XDG_RUNTIME_DIR=$dir/runtime
    export PULSE_SERVER=unix:$dir/runtime/pulse/native
    unset DBUS_SESSION_BUS_ADDRESS
    rm -f "$socket"
    setsid speech-dispatcher -s -t 0 -C "$dir/conf" -S "$socket" \
        </dev/null >>"$dir/speechd.log" 2>&1 &
    echo $! >"$dir/speechd.pgid"
    wait_for "speech-dispatcher" 100 test -S "$socket"
}

# The server was killed (a test's doing): its modules go at once, then it runs anew.
restart_server() {
    local pgid
    [ -f "$dir/pulse.pgid" ] || { log "restart-server needs a started server"; exit 1; }
    pgid=$(cat "$dir/speechd.pgid" 2>/dev/null || true)
    if [[ $pgid =~ ^[0-9]+$ ]] && group_alive "$pgid" 'speech-dispatcher|sd_'; then
        kill -KILL -- "-$pgid" 2>/dev/null || true
    fi
    start_server
}

case ${1:-} in
    start) start ;;
    stop) stop ;;
    restart-server) restart_server ;;
    *)
        echo "usage: $0 start|stop   (private dir: \$TAV_SPEECHD_DIR, default /tmp/tav-speechd-UID)" >&2
        exit 2
        ;;
esac
