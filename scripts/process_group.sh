# Shared by the test servers' start and stop scripts; sourced, not run.

# A recorded group is ours only while its leader (or, once the leader is gone,
# a member) still runs one of the programs we started: a recycled pid is left alone.
group_alive() {
    local pgid=$1 pattern=$2 stat line p
    for stat in /proc/[0-9]*/stat; do
        read -r line 2>/dev/null <"$stat" || continue
        # Fields after the command name: state, parent, process group.
        set -- ${line##*) }
        [ "${3:-}" = "$pgid" ] || continue
        p=${stat#/proc/}
        p=${p%/stat}
        if tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline" | grep -Eq "$pattern"; then
            return 0
        fi
    done
    return 1
}
