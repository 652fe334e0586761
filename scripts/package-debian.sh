#!/usr/bin/env bash
# Makes the Debian package from the plain build (build/, the default preset) and
# checks it: the files it installs, its dependencies, kelm-bench run from the
# unpacked package on the unpacked simulated board, the man page, and lintian
# (no error; its warnings are printed). Build the default preset first.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
    echo "package-debian: $*" >&2
    exit 1
}
[ -f build/CPackConfig.cmake ] || fail "build/ is not configured: build the default preset first"
command -v lintian > /dev/null || fail "lintian is not installed (scripts/deps.sh package installs it)"

cmake --build --preset default > /dev/null
rm -f build/kelm-test_*.deb
(cd build && cpack -G DEB > cpack.log 2>&1) || { cat build/cpack.log; fail "cpack failed"; }
debs=(build/kelm-test_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no package"
deb=${debs[0]}
echo "package-debian: $deb"

# What an installed program needs, where man and the engineer look for it.
listing="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for file in ./usr/bin/Kelm_Test ./usr/bin/kelm-bench ./usr/lib/kelm-test/libpci_kelm_sim.so \
    ./usr/share/man/man1/kelm-bench.1.gz ./usr/share/doc/kelm-test/copyright \
    ./usr/share/doc/kelm-test/changelog.gz ./usr/share/doc/kelm-test/README.md \
    ./usr/share/doc/kelm-test/CHANGELOG.md ./usr/share/doc/kelm-test/docs/kelm-bench.md \
    ./usr/share/kelm-test/plans/acceptance.toml; do
    grep -qxF "$file" <<< "$listing" || fail "$file is not in the package"
done
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in libqt6widgets6 libc6 fonts-nanum fonts-wine; do
    grep -qE "(^|, )$needed( |,|$)" <<< "$depends" || fail "Depends has no $needed: $depends"
done

# The stripped programs work from the package's own paths.
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
out="$(KELM_DRIVER="$unpacked/usr/lib/kelm-test/libpci_kelm_sim.so" "$unpacked/usr/bin/kelm-bench" --json dma-size)" \
    || fail "the unpacked kelm-bench failed on the unpacked simulated board: $out"
grep -qF '"status":"ok"' <<< "$out" || fail "kelm-bench dma-size said: $out"
if command -v man > /dev/null; then
    MANWIDTH=80 man -l "$unpacked/usr/share/man/man1/kelm-bench.1.gz" 2> /dev/null | grep -q '^NAME' \
        || fail "man cannot show the packaged page"
fi

status=0
report="$(lintian --fail-on error "$deb" 2>&1)" || status=$?
grep -v 'running with root privileges' <<< "$report" || true
[ "$status" -eq 0 ] || fail "lintian reports an error (above)"
echo "package-debian: the package installs its files, runs unpacked and lintian reports no error"
