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
# Then the window: the time from the process start until the page's tools
# screen has painted its tool cards, for the program's window (the test
# twin, which alone may be told to report that moment) against a plain
# WebKitGTK window of ours showing the same built page from disk
# (bench_plain_window, built with the tests). Both run under a virtual X
# server (one is started when there is no DISPLAY), WINDOW_ROUNDS times
# each, alternating, after one warm-up each; medians and their ratio.
#
#   bench/start.sh [BUILD_DIR]      (default: build; ROUNDS=20, WINDOW_ROUNDS=9)
#
# Needs /usr/bin/time (Debian package "time") and, for the window, Xvfb.
# Figures vary with the machine's load: compare the ratios, not the absolute
# numbers.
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

# --- the window ------------------------------------------------------------------
# The program's window is the test twin (the shipped program has no switch to
# report the moment); the plain window is bench_plain_window. Both show the
# page in frontend/dist, which the build embeds into the program.
twin="$build/qorvane-assistant-e2e"
plain="$build/bench/bench_plain_window"
dist="$repo/frontend/dist"
window_rounds=${WINDOW_ROUNDS:-9}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The stand-in of the bound operations for the plain window, which has no
# program behind it: the answers the real program gives in the same home,
# recorded through `call` for every operation the page calls until its tools
# screen shows. The page renders the same tool cards from them; only the
# work of the operations themselves is left out, which is part of what the
# window's figure measures.
write_stand_in() {
  HOME="$1" python3 - "$exe" "$2" <<'PY'
import json, subprocess, sys
exe, out = sys.argv[1], sys.argv[2]
answers = {}
for name in ["GetAppVersion", "CheckRemoteConfig", "GetLowBalanceThreshold", "TakeUpdateOutcome", "GetSession",
             "GetKeyUsageSummary", "GetModelPlaza", "ScanApps", "GetGatewayState"]:
    run = subprocess.run([exe, "call", name], capture_output=True, text=True, timeout=60)
    if run.returncode == 0:
        answers[name] = {"ok": True, "value": json.loads(run.stdout or "null")}
    else:
        answers[name] = {"ok": False, "value": run.stderr.strip()}
with open(out, "w") as f:
    f.write("(() => {\n  const answers = %s;\n" % json.dumps(answers, ensure_ascii=False))
    f.write("""  window.__qvStandIn = (message) => {
    const answer = answers[message.name] || { ok: false, value: 'no stand-in answer for ' + message.name };
    if (window.__qorvane) window.__qorvane.resolve(message.id, answer.ok, answer.value);
  };
})();
""")
PY
}

# One start: milliseconds from just before the process starts until it
# reports the painted tools screen, appended to the file; a start that
# reports nothing within 60 s counts in "$work/window-missed".
window_once() {
  local out=$1 t0 mark; shift
  t0=$(date +%s%N)
  timeout 60 env "$@" >"$work/window.out" 2>"$work/window.err" || true
  mark=$(awk '/^start-mark [0-9]+$/ {print $2; exit}' "$work/window.out")
  if [ -n "$mark" ]; then echo $(( (mark - t0) / 1000000 )) >>"$out"; else echo "$*" >>"$work/window-missed"; fi
  # The web view's helper processes end with their window; let them go.
  sleep 0.3
}

window_figures() {
  if [ ! -x "$twin" ] || [ ! -x "$plain" ] || [ ! -f "$dist/index.html" ]; then
    echo "window figures left out: build qorvane-assistant-e2e and bench_plain_window first" >&2
    return 0
  fi
  local display=${DISPLAY:-}
  if [ -z "$display" ]; then
    command -v Xvfb >/dev/null || { echo "window figures left out: no DISPLAY and no Xvfb (apt-get install xvfb)" >&2; return 0; }
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/xvfb.display" 2>/dev/null &
    gateway_pids+=($!)
    for _ in $(seq 100); do display=$(head -1 "$work/xvfb.display" 2>/dev/null || true); [[ "$display" =~ ^[0-9]+$ ]] && break; sleep 0.05; done
    [[ "$display" =~ ^[0-9]+$ ]] || { echo "window figures left out: Xvfb did not start" >&2; return 0; }
    display=":$display"
  fi
  # A signed-in home (a key session whose relay port is closed: its reads
  # fail at once, as a fast network would answer) with no tool installed.
  local home="$work/window-home"
  mkdir -p "$home/.qorvane-ai-assistant"
  printf '{"base_url":"http://127.0.0.1:%s","mode":"key","selected_key":"sk-start-bench-0001"}' "$(free_port)" \
    >"$home/.qorvane-ai-assistant/session.json"
  write_stand_in "$home" "$work/stand-in.js"
  # Both windows paint through the same shared-memory path (there is no GPU
  # under Xvfb; the program picks it by itself there, the plain window not).
  local common=(HOME="$home" DISPLAY="$display" WAYLAND_DISPLAY= WEBKIT_DISABLE_DMABUF_RENDERER=1)
  local app_cmd=("${common[@]}" QV_E2E_START_MARK=1 "$twin")
  local plain_cmd=("${common[@]}" "$plain" "$dist" "$work/stand-in.js")
  window_once "$work/window-warm" "${app_cmd[@]}"
  window_once "$work/window-warm" "${plain_cmd[@]}"
  for _ in $(seq "$window_rounds"); do
    window_once "$work/window-app" "${app_cmd[@]}"
    window_once "$work/window-plain" "${plain_cmd[@]}"
  done
  local app_ms plain_ms
  app_ms=$(median <"$work/window-app" 2>/dev/null || true)
  plain_ms=$(median <"$work/window-plain" 2>/dev/null || true)
  echo
  echo "Window until the tools screen has painted, medians of $window_rounds starts each, alternating"
  printf "%-34s %12s %12s %8s\n" "figure" "window" "plain" "ratio"
  printf "%-34s %12s %12s %8s\n" "start to painted tools (ms)" "${app_ms:--}" "${plain_ms:--}" \
    "$(awk -v a="${app_ms:-0}" -v b="${plain_ms:-0}" 'BEGIN { if (a > 0 && b > 0) printf "%.2f", a / b; else print "-" }')"
  if [ -s "$work/window-missed" ]; then
    echo "starts that reported nothing within 60 s: $(wc -l <"$work/window-missed")" >&2
    tail -5 "$work/window.err" >&2
  fi
}
window_figures

# --- the background gateway ---------------------------------------------------
if [ ! -x "$twin" ] || [ ! -x "$build/bench/bench_upstream" ] || [ ! -x "$build/bench/bench_sse" ]; then
  echo "gateway figures left out: build qorvane-assistant-e2e bench_upstream bench_sse first" >&2
  exit 0
fi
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
