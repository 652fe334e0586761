#!/usr/bin/env bash
# A Debian unstable tree of the checkout's own in which the 32-bit Windows test
# programs run. Its Wine 10 runs 32-bit Windows code inside a 64-bit process
# (WoW64), so no 32-bit Linux program is started: it works whether or not the
# kernel runs them.
#   scripts/wine32-tree.sh --make            makes the tree, unless it is there and complete
#   scripts/wine32-tree.sh COMMAND [ARG...]  runs COMMAND inside it, in the checkout's folder
#
# The tree is wine32-tree/root (ignored by git), made once with debootstrap and
# kept; a marker written last tells a complete tree from one whose making was
# cut short, which is made again. Running needs root: the tree is entered in a
# mount namespace of its own (unshare -m) with the checkout, /proc, /sys and
# /dev bound in at their own paths, then chroot. The tree's /tmp is its own and
# kept, so that the Xvfb and the wineserver that one command leaves running
# (scripts/wine-run.sh) are found by the next, in another namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout="$(pwd -P)"
dir="$checkout/wine32-tree"
root="$dir/root"
marker="$root/.kelm-tree-ready"
self="$checkout/scripts/wine32-tree.sh"
log="$dir/make.log"

# Packages of the tree: Wine with what it recommends (X extensions, fonts) and a
# virtual display; then, without what they recommend (a compiler), ctest and
# cmake -P for the test list and objdump for the checks of the built files.
packages=(wine wine64 xvfb xauth)
tools=(cmake binutils-mingw-w64-i686)

fail() { echo "wine32-tree: $*" >&2; exit 1; }
fail_log() {
    tail -n 20 "$log" >&2
    fail "$* (the whole log: $log)"
}

# The Debian mirror the machine's own apt uses, so that a machine behind a mirror
# of its own needs no other; debootstrap's default where none is found.
host_mirror() {
    local uri
    uri="$(grep -hsE '^[[:space:]]*(URIs:|deb[[:space:]])' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list \
        | grep -oE '(https?|file)://[^[:space:]]*/debian/?([[:space:]]|$)' | head -n 1 || true)"
    echo "${uri%%[[:space:]]*}"
}

make_tree() {
    [[ $(id -u) == 0 ]] || fail "making the tree needs root (debootstrap, chroot)"
    if [[ -f "$marker" ]]; then return 0; fi
    local started=$SECONDS
    command -v debootstrap > /dev/null || bash scripts/deps.sh wine32 \
        || fail "debootstrap could not be installed"
    # A tree without the marker is what an interrupted making left: start again.
    # Only the namespaces of this script ever have mounts under the tree, so the
    # removal cannot reach into the checkout or the system.
    rm -rf --one-file-system "$root"
    mkdir -p "$dir"
    : > "$log"
    local mirror
    mirror="$(host_mirror)"
    echo "wine32-tree: making the tree for the 32-bit tests (Debian unstable${mirror:+ from $mirror}), once on this machine; log in $log"
    debootstrap --variant=minbase sid "$root" ${mirror:+"$mirror"} >> "$log" 2>&1 \
        || fail_log "debootstrap of Debian unstable failed"
    # The unstable suite's Release file may have expired between two pushes of a
    # mirror: accept it, as its signature is still checked.
    echo 'Acquire::Check-Valid-Until "false";' > "$root/etc/apt/apt.conf.d/99kelm-valid-until"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    {
        inside env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
            inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${packages[@]}" &&
            inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${tools[@]}" &&
            inside apt-get clean
    } >> "$log" 2>&1 || fail_log "installing ${packages[*]} ${tools[*]} inside the tree failed"
    # scripts/wine-run.sh starts Debian's loaders by path. In this Wine one
    # 64-bit loader runs both bitnesses; it finds its own files from the path it
    # was started by, so the old paths must be scripts that start it, not links.
    local loader=/usr/lib/x86_64-linux-gnu/wine/wine
    [[ -x "$root$loader" ]] || fail "the tree's Wine has no $loader"
    compgen -G "$root/usr/lib/x86_64-linux-gnu/wine/i386-windows/*.dll" > /dev/null \
        || fail "the tree's Wine cannot run 32-bit programs (no i386-windows DLLs)"
    mkdir -p "$root/usr/lib/wine"
    for name in wine wine64; do
        rm -f "$root/usr/lib/wine/$name"
        printf '#!/bin/sh\nexec %s "$@"\n' "$loader" > "$root/usr/lib/wine/$name"
        chmod 755 "$root/usr/lib/wine/$name"
    done
    if ! inside sh -c 'command -v wineserver' > /dev/null; then
        ln -sf /usr/lib/x86_64-linux-gnu/wine/wineserver "$root/usr/local/bin/wineserver"
    fi
    inside /usr/lib/wine/wine --version >> "$log" 2>&1 || fail_log "the tree's Wine does not start"
    touch "$marker"
    echo "wine32-tree: ready in $((SECONDS - started)) s, $(du -sh --one-file-system "$root" | cut -f1)"
}

# Runs a command in the tree, in a mount namespace that ends with it (and with
# the wineserver and the Xvfb that it leaves running).
inside() {
    if mountpoint -q /; then
        unshare -m --propagation private -- bash "$self" --enter "$@"
    else
        # Where / is only a folder (a build chroot), it cannot be made private.
        # The tree's root is then bound onto itself in the new namespace and
        # made private before anything is mounted in it. Where the folder's
        # mount is shared, that one bind reaches this namespace too: it is
        # undone here when the command ends.
        local bound=no status=0
        mountpoint -q "$root" && bound=yes
        unshare -m --propagation unchanged -- bash "$self" --enter-unmounted-root "$@" || status=$?
        if [[ $bound == no ]] && mountpoint -q "$root"; then umount -l "$root" || true; fi
        return $status
    fi
}

case "${1:-}" in
    --make)
        (
            # Two test runs at once make the tree once.
            flock 9
            make_tree
        ) 9> "$(mkdir -p "$dir" && echo "$dir/lock")"
        exit
        ;;
    --enter-unmounted-root)
        shift
        mount --bind "$root" "$root"
        mount --make-rprivate "$root"
        exec bash "$self" --enter "$@"
        ;;
    --enter)
        # In the new namespace: bind in what the tests and apt need, then chroot.
        shift
        mkdir -p "$root$checkout"
        mount --rbind "$checkout" "$root$checkout"
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        mount --rbind /dev "$root/dev"
        # The host's display is not reachable from the tree: wine-run.sh starts an Xvfb.
        unset DISPLAY XAUTHORITY
        export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
        exec chroot "$root" /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$checkout" "$@"
        ;;
    ""|-*)
        echo "usage: scripts/wine32-tree.sh --make | COMMAND [ARG...]" >&2
        exit 2
        ;;
esac

[[ -f "$marker" ]] || fail "no complete tree: run scripts/wine32-tree.sh --make first"
[[ $(id -u) == 0 ]] || fail "entering the tree needs root (unshare, chroot)"
inside "$@"
