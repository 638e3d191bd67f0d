#!/usr/bin/env bash
# Runs the README's test command, unchanged, in a Debian 13 (trixie) root made
# by debootstrap, so that a change that breaks the current Debian is seen on a
# Debian 12 machine. Needs root (debootstrap, chroot, namespaces).
#
#   scripts/debian13-test.sh [CTEST-ARGS...]
#
# The root is kept between runs in $TAV_DEBIAN13_ROOT (default
# ~/.cache/tavela/debian13, outside the repository); delete it for a fresh
# one. The packages the set-up installs stay in it, and so does a ccache, so
# a second run builds in minutes. The repository's working tree (without
# build/ and run/) is copied to /src/tavela in the root afresh every run.
#
# The set-up runs with the machine's network; the tests run in their own
# network, IPC and PID namespaces, so that their X displays, sockets, BrlAPI
# ports and sound servers never meet those of anything else on the machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=${TAV_DEBIAN13_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/tavela/debian13}
mirror=${TAV_DEBIAN_MIRROR:-http://deb.debian.org/debian}

log() { echo "debian13-test: $*" >&2; }

[ "$(id -u)" -eq 0 ] || { log "must run as root (debootstrap, chroot)"; exit 1; }
for tool in debootstrap unshare; do
    command -v "$tool" >/dev/null || { log "needs $tool (apt-get install debootstrap util-linux)"; exit 1; }
done

mkdir -p "$(dirname "$root")"
# One run at a time per root.
exec 9>"$root.lock"
flock -n 9 || { log "another run holds $root.lock"; exit 1; }

if [ ! -e "$root/.tav-ready" ]; then
    log "making the Debian 13 root in $root (a few minutes)"
    rm -rf "$root"
    # iproute2 brings the tests' private loopback up; ccache keeps rebuilds short.
    debootstrap --variant=minbase --include=iproute2,ccache,ca-certificates \
        trixie "$root" "$mirror"
    echo "deb $mirror trixie main" >"$root/etc/apt/sources.list"
    echo "deb $mirror trixie-updates main" >>"$root/etc/apt/sources.list"
    touch "$root/.tav-ready"
fi

log "copying the working tree to $root/src/tavela"
rm -rf "$root/src/tavela"
mkdir -p "$root/src/tavela"
(cd "$top" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 -r -I{} sh -c '[ -e "{}" ] && printf "%s\0" "{}"' |
    tar --null -T - -cf -) | tar -xf - -C "$root/src/tavela"

# Runs a command in the root with /proc, /sys, /dev, /dev/shm and /run of its
# own; the mounts go with the mount namespace when the command ends.
in_root() {
    unshare --mount "$@"
}
inner=$(cat <<'EOF'
set -euo pipefail
root=$1; shift
mode=$1; shift
mount --make-rprivate /
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
mount -t tmpfs -o mode=755 run "$root/run"
mount -t tmpfs -o mode=1777 tmp "$root/tmp"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
if [ "$mode" = test ]; then
    chroot "$root" ip link set lo up
fi
exec chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root TERM=dumb \
    LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache \
    CCACHE_DIR=/var/cache/ccache TAV_JOBS="${TAV_JOBS:-2}" \
    bash -c 'cd /src/tavela && "$@"' bash "$@"
EOF
)

start=$(date +%s)
log "setting up (the README's test command installs its packages first)"
# The test command's set-up step, with the network, so the test run after it
# finds everything installed.
in_root bash -c "$inner" inner "$root" setup bash scripts/setup-tests.sh
log "running the README's test command: bash scripts/test.sh $*"
status=0
in_root --net --ipc --pid --fork bash -c "$inner" inner "$root" test \
    bash scripts/test.sh "$@" || status=$?
log "finished with status $status after $(( $(date +%s) - start )) s"
exit "$status"
