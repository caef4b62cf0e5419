#!/bin/sh
# zentrav serve against python3 -m http.server, the same round page, one load tool for
# both: ab (Debian apache2-utils), 64 concurrent clients, PAIRS paired runs interleaved
# (ours then theirs, each pair on the same machine state). Prints each pair, then the
# medians, their quartiles, and the median of the pairwise ratios (ours / theirs).
#
#   bench/serve_bench.sh [build-folder] [pairs] [requests-per-run]
#
# or, for a build folder's own programs, its target: cmake --build build --target
# bench_serve_bench, then build/bench/bench_serve_bench [pairs] [requests-per-run].
#
# Defaults: build-release, 5 pairs, 20000 requests (a tenth of them for Python's server,
# which at 64 clients answers a few dozen a second: its listen backlog of 5 drops
# connections, which come back after a second). ab goes on past a failed request (-r)
# and counts it. The build folder needs zentrav and zentrav-sim (a Release build:
# cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-release}
pairs=${2:-5}
requests=${3:-20000}
zentrav=$build/tools/zentrav/zentrav
concurrency=64

for tool in ab python3 curl; do
    command -v "$tool" >/dev/null 2>&1 || { echo "serve_bench: $tool missing (.ci/install-deps)"; exit 77; }
done
[ -x "$zentrav" ] || { echo "serve_bench: no $zentrav; build it first"; exit 1; }

work=$(mktemp -d)
ours_pid=
theirs_pid=
cleanup() {
    [ -n "$ours_pid" ] && kill "$ours_pid" 2>/dev/null || true
    [ -n "$theirs_pid" ] && kill "$theirs_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$zentrav" sync --port sim --sim-state "$work/device" --store "$work/rounds.db" -q
"$zentrav" serve --store "$work/rounds.db" --listen 127.0.0.1:0 >"$work/serve.out" &
ours_pid=$!
for _ in $(seq 100); do
    grep -q serving "$work/serve.out" 2>/dev/null && break
    sleep 0.1
done
ours=$(sed -n 's|.*serving \(http://[^ ]*\) .*|\1|p' "$work/serve.out")
page="rounds/2"

# The same page, saved as a file, served by Python's own server.
mkdir -p "$work/site/rounds"
curl -sf "$ours$page" -o "$work/site/rounds/2.html"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(cd "$work/site" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) &
theirs_pid=$!
theirs="http://127.0.0.1:$port/"
for _ in $(seq 100); do
    curl -sf "${theirs}rounds/2.html" -o /dev/null && break
    sleep 0.1
done
bytes=$(wc -c <"$work/site/rounds/2.html")
echo "serve_bench: $ours$page vs ${theirs}rounds/2.html ($bytes bytes), $requests and $((requests / 10)) requests, $concurrency clients, $pairs pairs"

# "requests-per-second failed-requests" of one ab run.
run_ab() {
    ab -q -r -s 60 -n "$2" -c "$concurrency" "$1" >"$work/ab.out" 2>&1 || true
    # What failed, when something did: ab's own breakdown.
    grep -E '^ *\(Connect' "$work/ab.out" >&2 || true
    awk '/^Requests per second/ { rps = $4 } /^Failed requests/ { failed = $3 }
             /^Non-2xx responses/ { non2xx = $3 }
             END { print rps + 0, failed + non2xx + 0 }' "$work/ab.out"
}

: >"$work/pairs"
i=1
while [ "$i" -le "$pairs" ]; do
    o=$(run_ab "$ours$page" "$requests")
    t=$(run_ab "${theirs}rounds/2.html" $((requests / 10)))
    echo "pair $i: ours $o, python $t (requests/s failed)"
    echo "$o $t" >>"$work/pairs"
    i=$((i + 1))
done

python3 - "$work/pairs" <<'EOF'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
ours = [r[0] for r in rows]
theirs = [r[2] for r in rows]
failed = sum(r[1] for r in rows), sum(r[3] for r in rows)
ratios = [o / t for o, t in zip(ours, theirs) if t > 0]
def spread(values):
    q = statistics.quantiles(values, n=4) if len(values) > 1 else values * 3
    return "median %.0f (quartiles %.0f to %.0f)" % (statistics.median(values), q[0], q[2])
print("ours:   requests/s " + spread(ours) + ", failed %d" % failed[0])
print("python: requests/s " + spread(theirs) + ", failed %d" % failed[1])
q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else ratios * 3
print("ratio ours/python: median %.2f (quartiles %.2f to %.2f) over %d pairs"
      % (statistics.median(ratios), q[0], q[2], len(ratios)))
EOF
