#!/usr/bin/env bash
# Gateway benchmark: the same local upstream reached directly, through the
# Claude Desktop gateway and through nginx (one worker, the same cores as
# the gateway's one event loop) as a reverse proxy.
#
#   bench/run.sh [BUILD_DIR]      (default: build; builds the benchmark's
#                                  programs there: bench_gateway, bench_upstream,
#                                  bench_sse, which the test command builds too)
#
# Two tables. First the path users take: the upstream is a TLS relay
# stand-in with a certificate from a throw-away authority made for the run,
# which only the benchmark's programs trust (the gateway through the client
# policy's test-only setting; nginx with proxy_ssl_verify, keepalive and
# TLS session reuse); "direct" is a client that opens its own TLS
# connection per stream. Then the same over plain HTTP. SCHEME=https or
# SCHEME=http runs one table alone.
#
# Measures, in one run:
#   - small JSON POSTs with wrk: latency p50/p99 at one connection, and
#     requests per second with p50/p99 at 64 connections;
#   - streamed answers of small server-sent events: the time to the first
#     event (the median of 15 short streams a round), and, over 1000 events,
#     the delay between the upstream writing each event and the client
#     reading it (p50/p99), through the gateway and through nginx with
#     buffering off;
#   - on the wire (bench/wire.py, from a loopback capture with tcpdump): the
#     proxy's own time from the segment it received to the one it sent, for
#     requests and answers at one connection, streamed events and the
#     requests of new streams, without the client's and the upstream's
#     wake-ups (WIRE=0 leaves it out; needs tcpdump and root);
#   - resident memory of the gateway and of nginx with 200 open streams;
#   - hostile requests (bench/probes.py: endless bodies, oversized lines,
#     header floods, malformed framing, 200 slow heads) against both, with
#     each one's answer and its resident memory and open descriptors after
#     every probe: a flat line is the goal (PROBES=0 leaves them out).
# Needs Debian's nginx and wrk, and tcpdump for the figures on the wire
# (apt-get install nginx wrk tcpdump). Figures vary with
# the machine's load: compare the ratios, not the absolute numbers, and
# the "gw ahead" column (the paired rounds each proxy won) to tell a line
# that is won from one that is level.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
for tool in nginx wrk g++ python3 openssl; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install nginx wrk openssl)" >&2; exit 2; }
done
# The cores this run may use (taskset's choice, or all). With three or more,
# the two proxies take the first one (each measured alone, so each has one
# core to itself: nginx's one worker and the gateway's one loop alike), the
# upstream the second, and the load generators (wrk, the stream clients,
# the probes) the rest, so that neither proxy shares its core with the load
# it is measured under. With fewer, nothing is pinned.
read -r -a cpus <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
on_proxy=() on_upstream=() on_load=()
if [ "${#cpus[@]}" -ge 3 ]; then
  on_proxy=(taskset -c "${cpus[0]}")
  on_upstream=(taskset -c "${cpus[1]}")
  on_load=(taskset -c "$(IFS=,; echo "${cpus[*]:2}")")
fi
if [ -z "${SCHEME:-}" ]; then
  echo "Machine: $(nproc --all) cores ($(nproc) for this run; $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)), load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
  if [ "${#on_proxy[@]}" -gt 0 ]; then
    echo "Cores: proxies on ${cpus[0]}, upstream on ${cpus[1]}, load on $(IFS=,; echo "${cpus[*]:2}")"
  else
    echo "Cores: ${#cpus[@]} available, none pinned (three or more pin the proxies, the upstream and the load apart)"
  fi
  SCHEME=https "$0" "$build"
  # The hostile probes speak to the gateway's loopback side, the same in both.
  SCHEME=http PROBES=0 "$0" "$build"
  exit 0
fi
scheme=$SCHEME
[ -f "$build/build.ninja" ] || { echo "no $build/build.ninja: configure the build first (README)" >&2; exit 2; }

work=$(mktemp -d /tmp/qv-gateway-bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "building the benchmark programs..." >&2
ninja -C "$build" bench_gateway bench_upstream bench_sse >&2
for program in bench_gateway bench_upstream bench_sse; do cp "$build/bench/$program" "$work/$program"; done

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Starts a program that prints its port on the first line; sets $started_port.
start_printing_port() {
  local log=$1; shift
  "$@" >"$log" 2>&1 &
  pids+=($!)
  started_pid=$!
  for _ in $(seq 200); do
    started_port=$(head -1 "$log" 2>/dev/null || true)
    [[ "$started_port" =~ ^[0-9]+$ ]] && return 0
    sleep 0.05
  done
  echo "did not start: $*" >&2; cat "$log" >&2; exit 1
}

if [ "$scheme" = https ]; then
  # A throw-away authority and the stand-in's certificate from it, for this
  # run only; its key is deleted at the end with the rest of $work.
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" \
    -days 2 -subj "/CN=bench authority" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/relay.key" -out "$work/relay.csr" \
    -subj "/CN=localhost" 2>/dev/null
  printf "subjectAltName=IP:127.0.0.1,DNS:localhost\n" >"$work/relay.ext"
  openssl x509 -req -in "$work/relay.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -out "$work/relay.pem" \
    -days 2 -extfile "$work/relay.ext" 2>/dev/null
  export BENCH_CA=$work/ca.pem  # bench_sse's direct streams
  start_printing_port "$work/upstream.log" "${on_upstream[@]}" "$work/bench_upstream" 0 "$work/relay.pem" "$work/relay.key"
  up_port=$started_port
  start_printing_port "$work/gateway.log" "${on_proxy[@]}" "$work/bench_gateway" "https://127.0.0.1:$up_port" 0 "$work/ca.pem"
else
  start_printing_port "$work/upstream.log" "${on_upstream[@]}" "$work/bench_upstream" 0
  up_port=$started_port
  start_printing_port "$work/gateway.log" "${on_proxy[@]}" "$work/bench_gateway" "http://127.0.0.1:$up_port" 0
fi
gw_port=$started_port
gw_pid=$started_pid
# nginx's way to the upstream.
if [ "$scheme" = https ]; then
  ng_upstream="proxy_pass https://relay;
      proxy_ssl_verify on;
      proxy_ssl_trusted_certificate $work/ca.pem;
      proxy_ssl_name localhost;
      proxy_ssl_session_reuse on;"
else
  ng_upstream="proxy_pass http://relay;"
fi

ng_port=$(free_port)
mkdir -p "$work/nginx-tmp"
chmod 0777 "$work/nginx-tmp"
cat >"$work/nginx.conf" <<EOF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx-tmp/body;
  proxy_temp_path $work/nginx-tmp/proxy;
  fastcgi_temp_path $work/nginx-tmp/fastcgi;
  uwsgi_temp_path $work/nginx-tmp/uwsgi;
  scgi_temp_path $work/nginx-tmp/scgi;
  upstream relay { server 127.0.0.1:$up_port; keepalive 256; }
  server {
    listen 127.0.0.1:$ng_port;
    location / {
      $ng_upstream
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Accept-Encoding "";
    }
    location /v1/stream {
      $ng_upstream
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Accept-Encoding "";
      proxy_buffering off;
    }
  }
}
EOF
"${on_proxy[@]}" nginx -p "$work" -e "$work/nginx-error.log" -c "$work/nginx.conf"
for _ in $(seq 100); do [ -s "$work/nginx.pid" ] && break; sleep 0.05; done
ng_pid=$(cat "$work/nginx.pid")

declare -A target=(
  [direct]="$scheme://127.0.0.1:$up_port"
  [gateway]="http://127.0.0.1:$gw_port"
  [nginx]="http://127.0.0.1:$ng_port"
)
paths=(direct gateway nginx)

# wrk's latency figure in microseconds.
to_us() { awk '{v=$1; u=v; sub(/[0-9.]+/,"",u); sub(/[a-z]+$/,"",v); m=(u=="us")?1:(u=="ms")?1000:(u=="s")?1000000:1; printf "%.0f", v*m}'; }

declare -A fig

# The median of the numbers given.
median() { printf "%s\n" "$@" | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }

# One wrk run; appends "rps p50 p99" (µs) to the list named $key.$name.
declare -A runs
measure_wrk() {
  local name=$1 conns=$2 secs=$3 key=$4 out
  out=$("${on_load[@]}" wrk -t"$(( conns < 2 ? 1 : 2 ))" -c"$conns" -d"${secs}s" --latency -s "$here/post.lua" "${target[$name]}/v1/small")
  runs[$key.rps.$name]+=" $(awk '/^Requests\/sec:/ {printf "%.0f", $2}' <<<"$out")"
  runs[$key.p50.$name]+=" $(awk '$1=="50%" {print $2}' <<<"$out" | to_us)"
  runs[$key.p99.$name]+=" $(awk '$1=="99%" {print $2}' <<<"$out" | to_us)"
  local errors
  errors=$(awk '/Non-2xx|Socket errors/ {print}' <<<"$out" | tr '\n' ' ')
  [ -n "$errors" ] && fig[$key.err.$name]+="$errors"
  return 0
}

echo "warming up..." >&2
for p in "${paths[@]}"; do "${on_load[@]}" wrk -t1 -c8 -d2s -s "$here/post.lua" "${target[$p]}/v1/small" >/dev/null; done

# Rounds alternate between the paths, so a change in the machine's load
# touches all of them alike; each figure is the median of its rounds. The
# figures at one connection and of the streams are tails of a few hundred
# microseconds, which a stall of the virtual machine's host moves by half
# in one short run: they take three times the rounds (those at one
# connection run 2 s instead of 4).
rounds=${ROUNDS:-3}
for r in $(seq "$rounds"); do
  for p in "${paths[@]}"; do
    echo "round $r/$rounds: small JSON through $p, 64 connections" >&2
    measure_wrk "$p" 64 5 many
  done
done
for r in $(seq $(( 3 * rounds ))); do
  for p in "${paths[@]}"; do
    echo "round $r/$(( 3 * rounds )): small JSON through $p, 1 connection" >&2
    measure_wrk "$p" 1 2 one
  done
done
for r in $(seq $(( 3 * rounds ))); do
  for p in "${paths[@]}"; do
    out=$("${on_load[@]}" "$work/bench_sse" first "${target[$p]}/v1/stream?n=2&gap_us=1000" 15)
    runs[sse.first.$p]+=" $(sed -E 's/.*first_us=([0-9-]+).*/\1/' <<<"$out")"
    out=$("${on_load[@]}" "$work/bench_sse" delay "${target[$p]}/v1/stream?n=1000&gap_us=1000")
    runs[sse.p50.$p]+=" $(sed -E 's/.*p50_us=([0-9-]+).*/\1/' <<<"$out")"
    runs[sse.p99.$p]+=" $(sed -E 's/.*p99_us=([0-9-]+).*/\1/' <<<"$out")"
    runs[sse.events.$p]+=" $(sed -E 's/.*events=([0-9]+).*/\1/' <<<"$out")"
  done
done

# On the wire: the proxy's own time, without the client's and the upstream's
# wake-ups (bench/wire.py). A loopback capture of the gateway and of nginx,
# alternating, of small JSON at one connection, of a stream of 1000 events
# and of 15 new streams; medians of the rounds. Needs tcpdump, run as root;
# WIRE=0 leaves it out.
# (Plain HTTP only: wire.py reads the upstream's HTTP, which TLS hides.)
wire=0
if [ "$scheme" = http ] && [ "${WIRE:-1}" != 0 ] && command -v tcpdump >/dev/null && [ "$(id -u)" = 0 ]; then wire=1; fi
# Runs the command given while capturing the proxy's and the upstream's
# segments into $work/wire.pcap.
capture() {
  local port=$1; shift
  rm -f "$work/wire.pcap"
  tcpdump -i lo -n -s 96 -Z root -w "$work/wire.pcap" "tcp port $port or tcp port $up_port" 2>"$work/tcpdump.log" &
  local dump=$!
  for _ in $(seq 100); do grep -q "listening on" "$work/tcpdump.log" && break; sleep 0.05; done
  "$@" >/dev/null
  sleep 1.2  # tcpdump hands over what it holds within a second
  kill -INT "$dump"
  wait "$dump" 2>/dev/null || true
}
if [ "$wire" = 1 ]; then
  for r in $(seq "$rounds"); do
    for p in gateway nginx; do
      echo "round $r/$rounds: on the wire through $p" >&2
      port=$gw_port; [ "$p" = nginx ] && port=$ng_port
      capture "$port" "${on_load[@]}" wrk -t1 -c1 -d3s -s "$here/post.lua" "${target[$p]}/v1/small"
      read -r q50 q99 a50 a99 _ < <(python3 "$here/wire.py" "$work/wire.pcap" "$port" "$up_port")
      runs[wire.req50.$p]+=" $q50"; runs[wire.req99.$p]+=" $q99"; runs[wire.ans50.$p]+=" $a50"; runs[wire.ans99.$p]+=" $a99"
      capture "$port" "${on_load[@]}" "$work/bench_sse" delay "${target[$p]}/v1/stream?n=1000&gap_us=1000"
      read -r _ _ a50 a99 _ < <(python3 "$here/wire.py" "$work/wire.pcap" "$port" "$up_port")
      runs[wire.ev50.$p]+=" $a50"; runs[wire.ev99.$p]+=" $a99"
      capture "$port" "${on_load[@]}" "$work/bench_sse" first "${target[$p]}/v1/stream?n=2&gap_us=1000" 15
      read -r q50 _ < <(python3 "$here/wire.py" "$work/wire.pcap" "$port" "$up_port")
      runs[wire.new50.$p]+=" $q50"
    done
  done
fi
for key in "${!runs[@]}"; do
  # shellcheck disable=SC2086
  fig[$key]=$(median ${runs[$key]})
done

rss_kb() { local total=0; for p in "$@"; do total=$(( total + $(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0) )); done; echo "$total"; }
nginx_pids() { echo "$ng_pid" $(pgrep -P "$ng_pid" || true); }

fig[mem.idle.gateway]=$(rss_kb "$gw_pid")
fig[mem.idle.nginx]=$(rss_kb $(nginx_pids))
# Memory with 200 open streams, alternating between the two like the rounds
# above; the median of the rounds.
for r in $(seq "$rounds"); do
  for p in gateway nginx; do
    echo "round $r/$rounds: 200 open streams through $p" >&2
    "${on_load[@]}" "$work/bench_sse" hold "${target[$p]}/v1/stream?n=100000&gap_us=500000" 200 >"$work/hold.log" 2>&1 &
    hold=$!
    for _ in $(seq 1200); do grep -q ready "$work/hold.log" && break; sleep 0.05; done
    grep -q "ready open=200" "$work/hold.log" || { echo "not all 200 streams opened through $p:" >&2; cat "$work/hold.log" >&2; }
    sleep 1
    if [ "$p" = gateway ]; then runs[mem200.$p]+=" $(rss_kb "$gw_pid")"; else runs[mem200.$p]+=" $(rss_kb $(nginx_pids))"; fi
    kill "$hold" 2>/dev/null || true
    wait "$hold" 2>/dev/null || true
    sleep 2  # the upstream ends the streams left behind
  done
done
for p in gateway nginx; do
  # shellcheck disable=SC2086
  fig[mem.200.$p]=$(median ${runs[mem200.$p]})
done
fig[mem.peak.gateway]=$(awk '/^VmHWM:/ {print $2}' "/proc/$gw_pid/status")

fds() { local total=0; for p in "$@"; do total=$(( total + $(ls "/proc/$p/fd" 2>/dev/null | wc -l) )); done; echo "$total"; }
probes=(chunked-200MiB-no-key chunked-80MiB-key header-line-256MiB headers-2000000 request-line-128MiB
        length-over-cap duplicate-host conflicting-lengths absolute-form pipelined-4 slow-heads)
# PROBES=0 leaves the hostile probes out (a quicker run of the figures).
[ "${PROBES:-1}" = 0 ] && probes=()
declare -A probe_out
for p in gateway nginx; do
  port=$gw_port; [ "$p" = nginx ] && port=$ng_port
  for probe in "${probes[@]}"; do
    echo "probe $probe: $p" >&2
    probe_out[$p.$probe]=$(timeout 120 "${on_load[@]}" python3 "$here/probes.py" "$port" "$probe" sk-bench 2>&1 | tail -1)
    sleep 3  # lingering closes end
    if [ "$p" = gateway ]; then
      probe_out[$p.$probe.rss]=$(rss_kb "$gw_pid"); probe_out[$p.$probe.fds]=$(fds "$gw_pid")
    else
      probe_out[$p.$probe.rss]=$(rss_kb $(nginx_pids)); probe_out[$p.$probe.fds]=$(fds $(nginx_pids))
    fi
  done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
# In how many rounds the gateway's figure was at or below nginx's in the
# same round (at or above for "higher"), as "k/n": the ratio of medians
# alone does not tell a line that is won from one that is level and fell
# to either side in this run. (An added latency compares alike: both have
# the same round's direct figure taken off.)
ahead() { # key [higher]
  local -a g n
  read -r -a g <<<"${runs[$1.gateway]:-}"
  read -r -a n <<<"${runs[$1.nginx]:-}"
  local k=0 i
  [ ${#g[@]} -gt 0 ] && [ ${#g[@]} -eq ${#n[@]} ] || { echo -; return; }
  for i in "${!g[@]}"; do
    awk -v a="${g[$i]}" -v b="${n[$i]}" -v h="${2:-}" 'BEGIN { exit !(h == "higher" ? a >= b : a <= b) }' && k=$((k + 1))
  done
  echo "$k/${#g[@]}"
}
row() { # label unit key [higher]
  local label=$1 unit=$2 key=$3
  printf "%-44s %10s %10s %10s %8s %8s\n" "$label ($unit)" "${fig[$key.direct]:--}" "${fig[$key.gateway]:--}" \
    "${fig[$key.nginx]:--}" "$(ratio "${fig[$key.gateway]:-0}" "${fig[$key.nginx]:-0}")" "$(ahead "$key" "${4:-}")"
}
added() { # label key: latency added over direct
  local label=$1 key=$2 g n
  g=$(( ${fig[$key.gateway]} - ${fig[$key.direct]} ))
  n=$(( ${fig[$key.nginx]} - ${fig[$key.direct]} ))
  printf "%-44s %10s %10s %10s %8s %8s\n" "$label (µs)" "-" "$g" "$n" "$(ratio "$g" "$n")" "$(ahead "$key")"
}

echo
label="HTTPS: a TLS relay stand-in (TLS session reuse and kept connections in both proxies; direct: a TLS connection per client)"
[ "$scheme" = http ] && label="Plain HTTP: the upstream reached without TLS"
echo "$label"
echo "Gateway benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc --all) cores ($(nproc) for this run; $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)),"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end, medians of rounds alternating between the paths:"
echo "$rounds at 64 connections and of memory, $(( 3 * rounds )) at one connection and of the streams"
echo "gw/nginx: at or below 1.00 the gateway is as fast or as lean as nginx; for req/s, higher is better"
echo "gw ahead: the rounds in which the gateway was at least as fast or lean as nginx in the same round"
printf "%-44s %10s %10s %10s %8s %8s\n" "figure" "direct" "gateway" "nginx" "gw/nginx" "gw ahead"
row "small JSON, 1 conn: latency p50" µs one.p50
row "small JSON, 1 conn: latency p99" µs one.p99
added "small JSON, 1 conn: added p50 latency" one.p50
added "small JSON, 1 conn: added p99 latency" one.p99
row "small JSON, 64 conns, higher is better" req/s many.rps higher
row "small JSON, 64 conns: latency p50" µs many.p50
row "small JSON, 64 conns: latency p99" µs many.p99
row "SSE: time to first event (median of 15 streams)" µs sse.first
row "SSE 1000 events: per-event delay p50" µs sse.p50
row "SSE 1000 events: per-event delay p99" µs sse.p99
row "SSE events received" count sse.events higher
if [ "$scheme" = https ]; then
  printf "%-44s %10s %10s %10s %8s\n" "first event: own TLS connection vs gw (µs)" "${fig[sse.first.direct]}" \
    "${fig[sse.first.gateway]}" "-" "$(ratio "${fig[sse.first.gateway]}" "${fig[sse.first.direct]}")"
  echo "  (a client that opens its own TLS connection per stream, against the gateway's warm one; the ratio is gw/direct)"
fi
printf "%-44s %10s %10s %10s %8s\n" "resident memory, idle (KiB)" "-" "${fig[mem.idle.gateway]}" "${fig[mem.idle.nginx]}" \
  "$(ratio "${fig[mem.idle.gateway]}" "${fig[mem.idle.nginx]}")"
printf "%-44s %10s %10s %10s %8s %8s\n" "resident memory, 200 open streams (KiB)" "-" "${fig[mem.200.gateway]}" \
  "${fig[mem.200.nginx]}" "$(ratio "${fig[mem.200.gateway]}" "${fig[mem.200.nginx]}")" "$(ahead mem200)"
printf "%-44s %10s %10s\n" "gateway peak resident memory (KiB)" "-" "${fig[mem.peak.gateway]}"
if [ "$wire" = 1 ]; then
  echo
  echo "On the wire: the proxy's own time, from the segment it received to the one it sent (bench/wire.py)"
  wrow() { printf "%-44s %10s %10s %10s %8s %8s\n" "$1 (µs)" "-" "${fig[wire.$2.gateway]}" "${fig[wire.$2.nginx]}" \
    "$(ratio "${fig[wire.$2.gateway]}" "${fig[wire.$2.nginx]}")" "$(ahead "wire.$2")"; }
  wrow "small JSON, 1 conn: request hop p50" req50
  wrow "small JSON, 1 conn: request hop p99" req99
  wrow "small JSON, 1 conn: answer hop p50" ans50
  wrow "small JSON, 1 conn: answer hop p99" ans99
  wrow "SSE 1000 events: event hop p50" ev50
  wrow "SSE 1000 events: event hop p99" ev99
  wrow "SSE new streams: request hop p50" new50
else
  echo "(on the wire: left out; needs tcpdump, run as root)"
fi
for p in "${paths[@]}"; do
  for k in one many; do [ -n "${fig[$k.err.$p]:-}" ] && echo "note: $p ($k): ${fig[$k.err.$p]}"; done
done

echo
echo "Hostile probes: the answer, then resident memory (KiB) and open descriptors after the probe"
printf "%-24s %-42s %8s %4s | %-42s %8s %4s\n" "probe" "gateway" "RSS" "fds" "nginx" "RSS" "fds"
for probe in "${probes[@]}"; do
  printf "%-24s %-42.42s %8s %4s | %-42.42s %8s %4s\n" "$probe" \
    "${probe_out[gateway.$probe]}" "${probe_out[gateway.$probe.rss]}" "${probe_out[gateway.$probe.fds]}" \
    "${probe_out[nginx.$probe]}" "${probe_out[nginx.$probe.rss]}" "${probe_out[nginx.$probe.fds]}"
done
exit 0
