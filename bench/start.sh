#!/usr/bin/env bash
# Start-up benchmark: `qorvane-assistant call GetAppVersion` (the command
# line: no window, no gateway) against `curl --version`, the smallest
# program that loads libcurl. Each is run ROUNDS times in turn after one
# warm-up; the figures are the medians of /usr/bin/time's wall time and peak
# resident memory, with the ratio of the medians.
#
# Then the background gateway (`qorvane-assistant gateway`, run by the test
# twin so it listens on a free port instead of 47232): the time from its
# start until it answers its health request, and its resident memory idle
# and with 200 open streams to a local upstream (the gateway benchmark's
# programs, built with the tests).
#
#   bench/start.sh [BUILD_DIR]      (default: build; ROUNDS=20)
#
# Needs /usr/bin/time (Debian package "time"). Figures vary with the
# machine's load: compare the ratios, not the absolute numbers.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
exe="$build/qorvane-assistant"
[ -x "$exe" ] || { echo "no $exe: build it first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 2; }
rounds=${ROUNDS:-20}

work=$(mktemp -d /tmp/qv-start-bench-XXXXXX)
gateway_pids=()
trap 'for p in "${gateway_pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
# The command line reads the data folder; an empty home keeps the user's out.
export HOME="$work/home"
mkdir -p "$HOME"

# One run: "<wall seconds> <peak KiB>" appended to the file.
run() {
  local out=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/one" "$@" >/dev/null 2>&1 || true
  tail -1 "$work/one" >>"$out"
}

run "$work/warm" "$exe" call GetAppVersion
run "$work/warm" curl --version
for _ in $(seq "$rounds"); do
  run "$work/app" "$exe" call GetAppVersion
  run "$work/curl" curl --version
done

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
app_s=$(awk '{print $1}' "$work/app" | median)
curl_s=$(awk '{print $1}' "$work/curl" | median)
app_kib=$(awk '{print $2}' "$work/app" | median)
curl_kib=$(awk '{print $2}' "$work/curl" | median)
libs=$(HOME="$HOME" LD_DEBUG=files "$exe" call GetAppVersion 2>&1 >/dev/null | grep -c "calling init:" || true)

echo "Start-up on $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), medians of $rounds runs"
printf "%-34s %12s %12s %8s\n" "figure" "call" "curl" "ratio"
printf "%-34s %12s %12s %8s\n" "wall time (s)" "$app_s" "$curl_s" "$(awk -v a="$app_s" -v b="$curl_s" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
printf "%-34s %12s %12s %8s\n" "peak resident memory (KiB)" "$app_kib" "$curl_kib" "$(awk -v a="$app_kib" -v b="$curl_kib" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
printf "%-34s %12s\n" "shared objects initialised by call" "$libs"

# --- the background gateway ---------------------------------------------------
twin="$build/qorvane-assistant-e2e"
if [ ! -x "$twin" ] || [ ! -x "$build/bench/bench_upstream" ] || [ ! -x "$build/bench/bench_sse" ]; then
  echo "gateway figures left out: build qorvane-assistant-e2e bench_upstream bench_sse first" >&2
  exit 0
fi
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
"$build/bench/bench_upstream" 0 >"$work/upstream.log" 2>&1 &
gateway_pids+=($!)
for _ in $(seq 100); do up_port=$(head -1 "$work/upstream.log" 2>/dev/null || true); [[ "$up_port" =~ ^[0-9]+$ ]] && break; sleep 0.05; done
mkdir -p "$HOME/.qorvane-ai-assistant"
printf '{\n  "target_base_url": "http://127.0.0.1:%s",\n  "api_key": "",\n  "model_map": {}\n}' "$up_port" \
  >"$HOME/.qorvane-ai-assistant/claude_desktop_proxy.json"
export QV_E2E_GATEWAY_PORT=$(free_port)
health="http://127.0.0.1:$QV_E2E_GATEWAY_PORT/.qorvane-gateway/health"
lock="$HOME/.qorvane-ai-assistant/gateway.lock"

# One start: milliseconds until the health answer, appended to the file; the
# gateway is left running (its id in $gw_pid).
start_gateway() {
  local t0 t1
  t0=$(date +%s%N)
  "$twin" gateway >/dev/null 2>&1 &
  gw_pid=$!
  gateway_pids+=($gw_pid)
  until curl -sf -o /dev/null "$health"; do sleep 0.002; done
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 )) >>"$1"
}
for _ in $(seq 5); do
  start_gateway "$work/gw-start"
  kill "$gw_pid"; wait "$gw_pid" 2>/dev/null || true
done
start_gateway "$work/gw-start"
sleep 0.5
gw_idle=$(awk '/^VmRSS:/ {print $2}' "/proc/$gw_pid/status")
"$build/bench/bench_sse" hold "http://127.0.0.1:$QV_E2E_GATEWAY_PORT/v1/stream?n=100000&gap_us=500000" 200 \
  >"$work/hold.log" 2>&1 &
hold=$!
gateway_pids+=($hold)
for _ in $(seq 600); do grep -q ready "$work/hold.log" && break; sleep 0.05; done
sleep 1
gw_200=$(awk '/^VmRSS:/ {print $2}' "/proc/$gw_pid/status")
gw_ms=$(median <"$work/gw-start")

echo
echo "Background gateway (the test twin), median of 6 starts"
printf "%-34s %12s\n" "start until it answers (ms)" "$gw_ms"
printf "%-34s %12s\n" "resident memory, idle (KiB)" "$gw_idle"
printf "%-34s %12s\n" "resident memory, 200 streams (KiB)" "$gw_200"
