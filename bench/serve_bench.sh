#!/bin/sh
# zentrav serve against nginx serving the same round page saved as a file, one load tool
# for both: wrk (Debian's package), PAIRS paired runs interleaved (ours first in odd pairs,
# nginx first in even ones, so that a drift of the machine lands on both). Each pair runs
# wrk at 64 connections for the throughput and at 256 for the latency, then ab (Debian
# apache2-utils: one request a connection, HTTP/1.0) at 64 clients as a second figure.
# Prints each pair, then the medians with their quartiles and the median of the pairwise
# ratios (ours / nginx).
#
#   bench/serve_bench.sh [build-folder] [pairs] [seconds-per-run]
#
# or, for a build folder's own programs, its target: cmake --build build --target
# bench_serve_bench, then build/bench/bench_serve_bench [pairs] [seconds-per-run].
#
# Defaults: build-release, 5 pairs, 5 seconds a wrk run. nginx runs with a private
# configuration on a free loopback port (its files, logs and temporary folders in a
# scratch folder): NGINX_WORKERS worker processes (default 1, nginx's own default and one
# event loop, as serve's front is), sendfile on, no access log, keep-alive as nginx's
# defaults have it (1000 requests a connection). AB_REQUESTS (default 20000; 0 leaves ab
# out) requests for each ab run. The build folder needs zentrav and zentrav-sim (a Release
# build: cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-release}
pairs=${2:-5}
seconds=${3:-5}
workers=${NGINX_WORKERS:-1}
ab_requests=${AB_REQUESTS:-20000}
zentrav=$build/tools/zentrav/zentrav
nginx=$(command -v nginx || echo /usr/sbin/nginx)

for tool in wrk python3 curl; do
    command -v "$tool" >/dev/null 2>&1 || { echo "serve_bench: $tool missing (apt-get install wrk)"; exit 77; }
done
[ -x "$nginx" ] || { echo "serve_bench: nginx missing (apt-get install nginx-light)"; exit 77; }
if [ "$ab_requests" -gt 0 ] && ! command -v ab >/dev/null 2>&1; then
    echo "serve_bench: ab missing (apt-get install apache2-utils); AB_REQUESTS=0 leaves it out"
    exit 77
fi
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

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

"$zentrav" sync --port sim --sim-state "$work/device" --store "$work/rounds.db" -q
"$zentrav" serve --store "$work/rounds.db" --listen 127.0.0.1:0 >"$work/serve.out" &
ours_pid=$!
for _ in $(seq 100); do
    grep -q serving "$work/serve.out" 2>/dev/null && break
    sleep 0.1
done
ours=$(sed -n 's|.*serving \(http://[^ ]*\) .*|\1|p' "$work/serve.out")rounds/2

# The same page, saved as a file, served by nginx from a configuration of its own.
mkdir -p "$work/site/rounds" "$work/nginx/temp"
curl -sf "$ours" -o "$work/site/rounds/2.html"
port=$(free_port)
# As root, nginx would run its workers as nobody, who may not read the scratch folder.
user=
[ "$(id -u)" -eq 0 ] && user="user $(id -un);"
cat >"$work/nginx/nginx.conf" <<EOF
$user
worker_processes $workers;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    types { text/html html; }
    client_body_temp_path $work/nginx/temp/body;
    proxy_temp_path $work/nginx/temp/proxy;
    fastcgi_temp_path $work/nginx/temp/fastcgi;
    uwsgi_temp_path $work/nginx/temp/uwsgi;
    scgi_temp_path $work/nginx/temp/scgi;
    server {
        listen 127.0.0.1:$port;
        root $work/site;
    }
}
EOF
"$nginx" -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
theirs_pid=$!
theirs="http://127.0.0.1:$port/rounds/2.html"
for _ in $(seq 100); do
    curl -sf "$theirs" -o /dev/null && break
    sleep 0.1
done
curl -sf "$theirs" -o /dev/null || { echo "serve_bench: nginx did not start"; cat "$work/nginx/error.log"; exit 1; }
bytes=$(wc -c <"$work/site/rounds/2.html")
echo "serve_bench: $ours vs $theirs ($bytes bytes; nginx $workers worker(s)), $pairs pairs," \
    "wrk $seconds s at 64 and 256 connections, ab $ab_requests requests at 64 clients"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# "requests-per-second p99-ms failed" of one wrk run: failed counts socket errors and
# answers other than 2xx.
run_wrk() {
    wrk -t2 -c"$2" -d"${seconds}s" --latency "$1" >"$work/wrk.out" 2>&1 || true
    awk 'function ms(text) {
             if (text ~ /us$/) return substr(text, 1, length(text) - 2) / 1000
             if (text ~ /ms$/) return substr(text, 1, length(text) - 2) + 0
             if (text ~ /s$/) return substr(text, 1, length(text) - 1) * 1000
             return text + 0
         }
         /^Requests\/sec:/ { rps = $2 }
         $1 == "99%" { p99 = ms($2) }
         /Socket errors:/ { gsub(",", ""); failed += $4 + $6 + $8 + $10 }
         /Non-2xx/ { failed += $NF }
         END { printf "%.0f %.3f %d\n", rps, p99, failed }' "$work/wrk.out"
}

# "requests-per-second failed" of one ab run.
run_ab() {
    ab -q -r -s 60 -n "$ab_requests" -c 64 "$1" >"$work/ab.out" 2>&1 || true
    awk '/^Requests per second/ { rps = $4 } /^Failed requests/ { failed = $3 }
         /^Non-2xx responses/ { non2xx = $3 }
         END { print rps + 0, failed + non2xx + 0 }' "$work/ab.out"
}

# One measurement of both, in the pair's order: "ours... theirs...".
measure() {
    if [ $(($1 % 2)) -eq 1 ]; then
        o=$($2 "$ours" ${3:-})
        t=$($2 "$theirs" ${3:-})
    else
        t=$($2 "$theirs" ${3:-})
        o=$($2 "$ours" ${3:-})
    fi
    echo "$o $t"
}

: >"$work/pairs"
i=1
while [ "$i" -le "$pairs" ]; do
    at64=$(measure "$i" run_wrk 64)
    at256=$(measure "$i" run_wrk 256)
    ab="0 0 0 0"
    [ "$ab_requests" -gt 0 ] && ab=$(measure "$i" run_ab)
    echo "pair $i: wrk 64 $at64, wrk 256 $at256 (ours then nginx: requests/s p99-ms failed); ab $ab"
    echo "$at64 $at256 $ab" >>"$work/pairs"
    i=$((i + 1))
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work/pairs" "$ab_requests" <<'EOF'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
with_ab = int(sys.argv[2]) > 0
def quartiles(values):
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]
def spread(values, digits=0):
    low, high = quartiles(values)
    f = "%%.%df" % digits
    return ("median " + f + " (quartiles " + f + " to " + f + ")") % (
        statistics.median(values), low, high)
def ratio(label, ours, theirs):
    ratios = [o / t for o, t in zip(ours, theirs) if t > 0]
    if ratios:
        print("%s: pairwise ratios %s over %d pairs" % (label, spread(ratios, 3), len(ratios)))
# wrk 64: columns 0-5, wrk 256: 6-11, ab: 12-15
col = lambda n: [r[n] for r in rows]
print("wrk, 64 connections:  ours %s requests/s, nginx %s" % (spread(col(0)), spread(col(3))))
ratio("  ours/nginx requests/s (target at least 1.0)", col(0), col(3))
print("  p99: ours %s ms, nginx %s ms" % (spread(col(1), 2), spread(col(4), 2)))
print("  failed: ours %d, nginx %d" % (sum(col(2)), sum(col(5))))
print("wrk, 256 connections: ours %s requests/s, nginx %s" % (spread(col(6)), spread(col(9))))
ratio("  ours/nginx requests/s", col(6), col(9))
print("  p99: ours %s ms (target at most 5), nginx %s ms" % (spread(col(7), 2), spread(col(10), 2)))
print("  failed: ours %d, nginx %d" % (sum(col(8)), sum(col(11))))
if with_ab:
    print("ab, 64 clients, one request a connection: ours %s requests/s, nginx %s"
          % (spread(col(12)), spread(col(14))))
    ratio("  ours/nginx requests/s", col(12), col(14))
    print("  failed: ours %d, nginx %d" % (sum(col(13)), sum(col(15))))
EOF
