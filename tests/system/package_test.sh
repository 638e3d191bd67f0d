#!/usr/bin/env bash
# Builds the Debian package from a build tree, installs it with apt as a user
# would (so root, as CI runs), starts the installed program on a desktop of its
# own as a user who may not write into /usr (run.py --installed /usr, scenario
# installed.package-start), then removes the package and checks that nothing
# of it is left. Without root it is skipped (exit 77).
#
#   package_test.sh BUILD SOURCE ARTIFACTS
#
# It installs and then purges the package "tavela": an installation of the
# package made by hand on this machine does not survive it.
set -euo pipefail
build=$1 source=$2 artifacts=$3

if [ "$(id -u)" -ne 0 ]; then
    echo "installing a package needs root: skipped"
    exit 77
fi

work=$(mktemp -d /tmp/tav-deb-XXXXXX)
installed=0
apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=120 "$@" </dev/null
}
finish() {
    local status=$?
    if [ "$installed" = 1 ] && ! apt_get purge tavela >"$work/purge.log" 2>&1; then
        cat "$work/purge.log"
        status=1
    fi
    rm -rf "$work"
    exit "$status"
}
trap finish EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
step() { echo "[$(date +%T)] $*"; }

step "cpack -G DEB"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    fail "cpack"
}
deb=$(ls "$work"/tavela_*.deb)
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"

# The libraries the program links (found by dpkg-shlibdeps) and the voice data
# it loads at run time; the speech service is recommended.
names() { dpkg-deb -f "$deb" "$1" | tr ',|' '\n\n' | awk '{print $1}'; }
depends=$(names Depends)
for p in espeak-ng-data libespeak-ng1 libqt6widgets6 libqt6gui6 libopenal1 libpulse0 libsndfile1 libspeechd2 libstdc++6; do
    grep -Fqx "$p" <<<"$depends" || fail "Depends lacks $p: $(dpkg-deb -f "$deb" Depends)"
done
grep -Fqx speech-dispatcher <<<"$(names Recommends)" || fail "speech-dispatcher is not recommended"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
files=(/usr/bin/tavela /usr/share/tavela/sounds.dat /usr/share/tavela/czech.tbt /usr/share/tavela/czech.tky
    /usr/share/tavela/english.tky /usr/share/tavela/slovak.tky /usr/share/applications/org.tavela.Tavela.desktop
    /usr/share/metainfo/org.tavela.Tavela.metainfo.xml /usr/share/icons/hicolor/scalable/apps/tavela.svg
    /usr/share/man/man6/tavela.6)
for f in "${files[@]}"; do
    grep -qx ".$f" <<<"$contents" || fail "the package lacks $f"
done

step "apt-get install $(basename "$deb")"
installed=1
apt_get install "$deb" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    fail "apt-get install"
}
[ "$(dpkg-query -W -f='${Status}' tavela)" = "install ok installed" ] || fail "dpkg does not list tavela as installed"

step "the installed program on a desktop"
/usr/bin/python3 "$source/tests/system/run.py" --installed /usr --source "$source" --artifacts "$artifacts" \
    --deadline 60 installed.package-start

step "apt-get purge tavela"
apt_get purge tavela >"$work/purge.log" 2>&1 || {
    cat "$work/purge.log"
    fail "apt-get purge"
}
installed=0
for f in "${files[@]}" /usr/share/tavela; do
    [ ! -e "$f" ] || fail "$f is left after the package was removed"
done
step "passed"
