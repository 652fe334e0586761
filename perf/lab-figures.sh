#!/usr/bin/env bash
# The lab store's figures, against a PostgreSQL server of this script's own
# with the settings for durability that a lab's server has (fsync and
# synchronous commit on: scripts/pg-cluster.sh --durable):
#   - the time to push 1,000 records (kelm-bench lab push into an empty
#     database, the schema made by it), and to push them again (nothing new);
#   - the time to answer lab yield over 100,000 runs of 40,000 boards (three
#     plans, three stages, a year of runs), each of three questions the best of
#     five: just after the runs were loaded, and once the server's vacuum (which
#     autovacuum does in its own time) has marked the table's pages all visible.
# The records are copies of one acceptance record that kelm-bench accept makes
# on the simulated board (plans/acceptance.toml), each with a serial of its own.
#   perf/lab-figures.sh [BUILD]      the build folder (default: build)
# It prints figures; it asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench=$PWD/$build/bin/kelm-bench
[ -x "$bench" ] || { echo "no $bench: build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kelm-lab-figures.XXXXXX")
cleanup() {
    bash scripts/pg-cluster.sh stop "$work/server" > /dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

bash scripts/pg-cluster.sh start "$work/server" --durable
url=$(cat "$work/server/url")
PGPASSWORD=$(cat "$work/server/password")
export PGPASSWORD
psql() { command psql -X -q -v ON_ERROR_STOP=1 "$@"; }
database() { echo "${url%/*}/$1"; }
seconds() { # COMMAND...: its wall time in seconds
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
best() { # N COMMAND...: the least of N runs' times
    local n=$1 least=""
    shift
    for _ in $(seq "$n"); do
        t=$(seconds "$@")
        if [ -z "$least" ] || awk -v a="$t" -v b="$least" 'BEGIN { exit !(a < b) }'; then least=$t; fi
    done
    echo "$least"
}

# One real record, then 1,000 copies of it, each of a board of its own.
export KELM_DRIVER=$PWD/$build/lib/libpci_kelm_sim.so
mkdir -p "$work/template" "$work/records"
(cd "$work/template" && "$bench" --serial TEMPLATE-SN --stage incoming accept "$OLDPWD/plans/acceptance.toml" \
    --record template.json > accept.txt 2>&1) || true
template=$work/template/template.json
[ -s "$template" ] || { cat "$work/template/accept.txt" >&2; echo "no record was made" >&2; exit 1; }
for i in $(seq -w 1 1000); do
    sed "s/TEMPLATE-SN/SN-$i/g" "$template" > "$work/records/SN-$i.json"
done
"$bench" history --records "$work/records" --rebuild > /dev/null
size=$(du -sk "$work/records" | cut -f1)

psql "$url" -c "CREATE DATABASE figures_push" -c "CREATE DATABASE figures_yield"
push_first=$(seconds "$bench" lab push --db "$(database figures_push)" --from "$work/records")
push_again=$(seconds "$bench" lab push --db "$(database figures_push)" --from "$work/records")
stored=$(psql "$(database figures_push)" -At -c "SELECT count(*) FROM kelm.records")

# 100,000 runs: the schema made by kelm-bench, the rows by the server itself.
yield_db=$(database figures_yield)
"$bench" lab yield --db "$yield_db" > /dev/null
psql "$yield_db" <<'SQL'
INSERT INTO kelm.boards (serial, part) SELECT 'B-' || b, 'PCIe-Kelm' FROM generate_series(1, 40000) b;
INSERT INTO kelm.records (id, record, file_name)
    SELECT encode(sha256(('run ' || r)::bytea), 'hex'), '{}', 'r' || r || '.json' FROM generate_series(1, 100000) r;
INSERT INTO kelm.runs (run_id, board_id, command, plan, plan_version, stage, station, verdict, utc_start)
    SELECT encode(sha256(('run ' || r)::bytea), 'hex'), 1 + (r * 7919) % 40000, 'accept',
           (ARRAY['incoming', 'final', 'rework'])[1 + r % 3], '3',
           (ARRAY['incoming', 'burn-in', 'final'])[1 + (r / 3) % 3], 'bench-' || (r % 8),
           CASE WHEN r % 10 = 0 THEN 'fail' WHEN r % 37 = 0 THEN 'marginal' ELSE 'pass' END,
           timestamptz '2024-01-01' + (r * interval '315 seconds')
    FROM generate_series(1, 100000) r;
ANALYZE;
SQL
runs=$(psql "$yield_db" -At -c "SELECT count(*) FROM kelm.runs")
yield_all=$(best 5 "$bench" lab yield --db "$yield_db" --json)
yield_one=$(best 5 "$bench" lab yield --db "$yield_db" --plan incoming --stage burn-in --json)
yield_since=$(best 5 "$bench" lab yield --db "$yield_db" --since 2024-10-01 --json)
psql "$yield_db" -c "VACUUM kelm.runs"
vacuumed_all=$(best 5 "$bench" lab yield --db "$yield_db" --json)
vacuumed_one=$(best 5 "$bench" lab yield --db "$yield_db" --plan incoming --stage burn-in --json)
vacuumed_since=$(best 5 "$bench" lab yield --db "$yield_db" --since 2024-10-01 --json)
connect=$(best 5 "$bench" lab history --db "$yield_db" --serial nobody)

echo
echo "PostgreSQL $(psql "$url" -At -c 'SHOW server_version'), fsync $(psql "$url" -At -c 'SHOW fsync'), synchronous_commit $(psql "$url" -At -c 'SHOW synchronous_commit'); $(nproc) cores"
echo "push of 1,000 records ($((size / 1024)) MiB, $(wc -c < "$template") bytes each), into an empty database: ${push_first} s ($stored stored)"
echo "the same push again (all already there):                                 ${push_again} s"
echo "lab yield over $runs runs of 40,000 boards, just loaded / vacuumed:"
echo "  every plan and stage (9 rows):                ${yield_all} s / ${vacuumed_all} s"
echo "  --plan incoming --stage burn-in:              ${yield_one} s / ${vacuumed_one} s"
echo "  --since 2024-10-01:                           ${yield_since} s / ${vacuumed_since} s"
echo "lab history of a serial that has no run (connection and schema check):  ${connect} s"
