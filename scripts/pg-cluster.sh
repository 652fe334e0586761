#!/usr/bin/env bash
# A PostgreSQL server of the tests' own: a fresh cluster in a temporary folder,
# listening on a free port of loopback only, with a password, run by an
# unprivileged user (nobody, when called as root: the server refuses root).
#   scripts/pg-cluster.sh start STATE [--durable]
#   scripts/pg-cluster.sh halt STATE     the server stops (fast: its sessions are ended); data kept
#   scripts/pg-cluster.sh resume STATE   it starts again, on the same port
#   scripts/pg-cluster.sh stop STATE
# start writes into the folder STATE: url (postgresql://kelm@127.0.0.1:PORT/postgres),
# password, and the cluster's folder; when no server is installed, only "absent"
# with the reason (the tests then skip, saying so). --durable keeps the server's
# settings for durability (fsync, synchronous commit), as a lab's server has
# them, for measurements; without it they are off, as a test needs nothing to
# outlive a crash of the machine. stop stops the server and removes its folder.
set -euo pipefail

usage() { echo "usage: $0 start STATE [--durable] | halt STATE | resume STATE | stop STATE" >&2; exit 2; }
[ $# -ge 2 ] || usage
action=$1
state=$2
durable=no
[ "${3:-}" = --durable ] && durable=yes

# Debian keeps the server's programs out of PATH, one folder per major version: the newest.
bindir=""
for dir in $(ls -d /usr/lib/postgresql/*/bin 2> /dev/null | sort -V -r); do
    if [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then bindir=$dir; break; fi
done
if [ -z "$bindir" ] && command -v initdb > /dev/null && command -v pg_ctl > /dev/null; then
    bindir=$(dirname "$(command -v initdb)")
fi

# As the server's user: nobody when run as root.
as_server() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u nobody -- "$@"
    else
        "$@"
    fi
}

stop_cluster() {
    [ -f "$state/cluster" ] || return 0
    local dir
    dir=$(cat "$state/cluster")
    case "$dir" in
    */kelm-pg.*) ;;
    *) echo "$state/cluster names $dir, which is not a cluster of this script" >&2; return 1 ;;
    esac
    if [ -n "$bindir" ] && [ -f "$dir/data/postmaster.pid" ]; then
        as_server "$bindir/pg_ctl" stop -D "$dir/data" -m immediate -w > /dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    rm -f "$state/cluster" "$state/url" "$state/password"
}

case "$action" in
stop)
    stop_cluster
    exit 0
    ;;
halt | resume)
    dir=$(cat "$state/cluster")
    if [ "$action" = halt ]; then
        as_server "$bindir/pg_ctl" stop -D "$dir/data" -m fast -w > /dev/null
    else
        as_server "$bindir/pg_ctl" start -w -t 60 -D "$dir/data" -l "$dir/server.log" > /dev/null
    fi
    exit 0
    ;;
start) ;;
*) usage ;;
esac

mkdir -p "$state"
# A cluster left by a test run that was killed.
stop_cluster
rm -f "$state/absent"
if [ -z "$bindir" ]; then
    echo "PostgreSQL's server (initdb, pg_ctl) is not installed: Debian's postgresql" > "$state/absent"
    cat "$state/absent"
    exit 0
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-pg.XXXXXX")
echo "$dir" > "$state/cluster"
password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$password" > "$dir/pwfile"
if [ "$(id -u)" -eq 0 ]; then chown -R nobody "$dir"; fi
chmod 700 "$dir"
as_server "$bindir/initdb" -D "$dir/data" -U kelm --pwfile="$dir/pwfile" --auth=scram-sha-256 -E UTF8 \
    --no-locale --no-sync --no-instructions > "$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    exit 1
}
rm -f "$dir/pwfile"
# In the cluster's own configuration, so that a resume starts it as it was.
{
    echo "listen_addresses = '127.0.0.1'"
    echo "unix_socket_directories = '$dir'"
    echo "max_connections = 60"
    echo "shared_buffers = 32MB"
    if [ "$durable" = no ]; then
        echo "fsync = off"
        echo "synchronous_commit = off"
        echo "full_page_writes = off"
    fi
} >> "$dir/data/postgresql.conf"

# A free port: tried, since another program may take any port a check found free.
started=no
for attempt in $(seq 1 30); do
    port=$((20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 40000))
    if as_server "$bindir/pg_ctl" start -w -t 60 -D "$dir/data" -l "$dir/server.log" -o "-p $port" \
        > /dev/null 2>&1; then
        started=yes
        echo "port = $port" >> "$dir/data/postgresql.conf"
        break
    fi
    grep -q "could not bind\|Address already in use\|could not create any TCP/IP sockets" "$dir/server.log" ||
        break
done
if [ "$started" != yes ]; then
    cat "$dir/server.log" >&2
    exit 1
fi
printf '%s\n' "$password" > "$state/password"
chmod 600 "$state/password"
echo "postgresql://kelm@127.0.0.1:$port/postgres" > "$state/url"
echo "PostgreSQL $("$bindir/pg_ctl" --version | awk '{print $3}') on 127.0.0.1:$port, cluster $dir"
