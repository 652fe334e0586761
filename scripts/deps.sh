#!/usr/bin/env bash
# Installs, with apt-get, whatever of the given Debian packages is missing.
# Usage: scripts/deps.sh build|test|run|windows|wine32|package|lab|fuzz
set -euo pipefail

# ninja-build: the presets' generator; ccache: builds of the checkout with the
# same flags share their objects (cmake/ccache-launcher.sh), and a machine that
# keeps its cache builds again quickly. libtomlplusplus-dev: kelm-bench's
# acceptance plans are TOML, read by toml++ header-only (the Windows builds take
# its headers from the host, as CLI11's). libpq-dev: PostgreSQL's client
# library, through which kelm-bench lab reaches the lab's database.
build=(build-essential cmake ninja-build ccache pkg-config qt6-base-dev libasound2-dev libx11-dev libcli11-dev nlohmann-json3-dev libtomlplusplus-dev libpq-dev)
# The fonts and Qt's translations: the program's look, which the GUI tests check.
# chromium: the HTML report of kelm-bench is checked in a real browser (headless).
# man-db: kelm-bench's man page is read as man shows it.
# rt-tests: cyclictest, the benchmark's second measure of the machine's wake-up latency.
# libxml2-dev: the JUnit XML of acceptance plans is read by a real XML parser
# and validated against the schema of Ant's form, as a CI server reads it.
test=(googletest libgtest-dev libgmock-dev libbenchmark-dev fonts-nanum fonts-wine qt6-translations-l10n chromium man-db
    rt-tests libxml2-dev)
run=(xvfb xauth)
# The Windows builds (mingw-w64 with the posix thread model; GoogleTest from the
# googletest sources) and their tests under Wine on a virtual display.
windows=(cmake ninja-build mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64 xvfb)

# The tree in which the 32-bit Windows tests run (scripts/wine32-tree.sh).
wine32=(debootstrap)
# The Debian package's check (scripts/package-debian.sh).
package=(lintian)
# The PostgreSQL server that the lab store's tests start a cluster of their own
# with (scripts/pg-cluster.sh); the test command installs it while it builds.
lab=(postgresql)
# The fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the sanitizers'
# runtimes; no window. Not part of the test command.
fuzz=(cmake ninja-build libcli11-dev nlohmann-json3-dev clang libclang-rt-14-dev)

want=("${build[@]}")
case "${1:-build}" in
    build) ;;
    test) want+=("${test[@]}") ;;
    run) want+=("${test[@]}" "${run[@]}") ;;
    windows) want=("${windows[@]}") ;;
    wine32) want=("${wine32[@]}") ;;
    package) want=("${package[@]}") ;;
    lab) want=("${lab[@]}") ;;
    fuzz) want=("${fuzz[@]}") ;;
    *) echo "usage: $0 build|test|run|windows|wine32|package|lab|fuzz" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Wine with what Debian recommends beside it (X extensions, fonts it loads at run time).
recommends=--no-install-recommends
[[ "${1:-}" == windows ]] && recommends=
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $recommends "${missing[@]}"
fi
