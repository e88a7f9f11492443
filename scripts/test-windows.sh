#!/usr/bin/env bash
# Runs the Windows build under Wine: the C++ test suites built for Windows
# (support, platform, relay, configurator, gateway, updater), then
# end-to-end runs of qorvane-assistant.exe in a fresh Wine prefix (under
# build-windows/), against the fake relay on 127.0.0.1, with
# stand-ins of ours for powershell.exe and timeout.exe on the search path, a
# helper that holds a file open (tests/windows/hold_file.c) and a small
# CONNECT-capable proxy (tests/windows/connect_proxy.py).
# Build first with scripts/build-windows.sh; the Linux build in ./build is
# the reference for byte comparisons.
#
# This file sets the stage and keeps the count; the scenario groups are the
# scripts in scripts/test-windows/, run in the order below in this shell, so
# a later group sees what an earlier one left (the session, the gateway).
#
# Ends with the line "N passed, N failed"; exits non-zero when any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/build-windows
EXE=$OUT/app/qorvane-assistant.exe
LINUX_EXE=$ROOT/build/qorvane-assistant
TRIPLE=x86_64-w64-mingw32

export WINEPREFIX=$OUT/wine-prefix
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY

passed=0
failed=0
server_lines_shown=0
pass() { passed=$((passed + 1)); printf 'PASS %s\n' "$1"; }
failure() {
  failed=$((failed + 1))
  printf 'FAIL %s: %s\n' "$1" "$2"
  # What Wine's server said since the last failure. It ends a process it
  # cannot pass a file or socket to (a failed sendmsg) with exit code 1,
  # and says why only on its own output.
  local lines
  lines=$(wc -l <"${WINESERVER_LOG:-/dev/null}" 2>/dev/null || echo 0)
  if [ "$lines" -gt "$server_lines_shown" ]; then
    sed -n "$((server_lines_shown + 1)),\$p" "$WINESERVER_LOG" | tail -5 | sed 's/^/  wineserver: /'
    server_lines_shown=$lines
  fi
}

# --- a fresh prefix -----------------------------------------------------------
wineserver -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w
# One server for the whole run (ended by the clean-up), its output kept.
WINESERVER_LOG=$OUT/wineserver.log
: >"$WINESERVER_LOG"
wineserver -p 2>>"$WINESERVER_LOG"
WIN_USER=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r\n')
PROFILE=$WINEPREFIX/drive_c/users/$WIN_USER
[ -d "$PROFILE" ] || { echo "no Wine profile at $PROFILE"; exit 1; }

# --- stand-ins, in a folder at the front of Wine's search path ----------------
STANDINS=$WINEPREFIX/drive_c/qv-standins
mkdir -p "$STANDINS"
$TRIPLE-gcc-posix -O2 -municode -static -o "$STANDINS/powershell.exe" tests/windows/fake_powershell.c
$TRIPLE-gcc-posix -O2 -static -o "$STANDINS/timeout.exe" tests/windows/fake_timeout.c
$TRIPLE-gcc-posix -O2 -static -o "$OUT/fake_tool.exe" tests/windows/fake_tool.c
$TRIPLE-gcc-posix -O2 -municode -static -o "$OUT/hold_file.exe" tests/windows/hold_file.c
export WINEPATH='C:\qv-standins'
export QV_FAKE_PS_LOG='C:\qv-standins\powershell.log'
export QV_FAKE_PS_ANSWERS='C:\qv-standins\answers.txt'
export QV_FAKE_TOOL_LOG='C:\qv-standins\tools.log'
PS_LOG=$STANDINS/powershell.log
PS_ANSWERS=$STANDINS/answers.txt
TOOL_LOG=$STANDINS/tools.log
: >"$PS_ANSWERS"

# --- the fake relay ------------------------------------------------------------
RELAY_DIR=$(mktemp -d)
cleanup() {
  [ -n "${RELAY_PID:-}" ] && kill "$RELAY_PID" 2>/dev/null
  [ -n "${TLS_FRONT_PID:-}" ] && kill "$TLS_FRONT_PID" 2>/dev/null
  wineserver -k >/dev/null 2>&1
  rm -rf "$RELAY_DIR"
}
trap cleanup EXIT
node --input-type=module -e "
  import { startFakeRelay } from '$ROOT/tests/e2e/fake_relay.mjs';
  const relay = await startFakeRelay();
  console.log(relay.origin);
" >"$RELAY_DIR/origin" &
RELAY_PID=$!
for _ in $(seq 50); do [ -s "$RELAY_DIR/origin" ] && break; sleep 0.1; done
RELAY=$(cat "$RELAY_DIR/origin")
KEY=sk-e2e-first-key-000001

# Runs the .exe under Wine; standard output in $RUN_OUT, standard error in
# $RUN_ERR, exit code in $RUN_CODE.
RUN_OUT=$RELAY_DIR/out
RUN_ERR=$RELAY_DIR/err
run_exe() {
  wine "$EXE" "$@" >"$RUN_OUT" 2>"$RUN_ERR" </dev/null
  RUN_CODE=$?
}
# The same with the Linux build in a home laid out like the Windows profile:
# the same tools are found there (codex through APPDATA\npm, Cherry Studio
# through its program folder, as the registry has no Linux side).
LINUX_HOME=$RELAY_DIR/linux-home
mkdir -p "$LINUX_HOME/AppData/Roaming/npm" "$LINUX_HOME/AppData/Local" "$LINUX_HOME/Program Files/Cherry Studio"
touch "$LINUX_HOME/AppData/Roaming/npm/codex.cmd"
run_linux() {
  HOME=$LINUX_HOME APPDATA=$LINUX_HOME/AppData/Roaming LOCALAPPDATA=$LINUX_HOME/AppData/Local \
    ProgramFiles="$LINUX_HOME/Program Files" "$LINUX_EXE" "$@" >"$RUN_OUT" 2>"$RUN_ERR" </dev/null
  RUN_CODE=$?
}

expect_same_file() {  # name, expected file, actual file
  if ! [ -f "$3" ]; then failure "$1" "missing $3"; return; fi
  if cmp -s "$2" "$3"; then pass "$1"; else failure "$1" "$(diff <(cat "$2") <(cat "$3") | head -20)"; fi
}

# --- helpers of more than one group ----------------------------------------------
# hold_file holds a file with a chosen share mode for a chosen time, as an
# editor or a scanner does; Wine refuses a rename over it as Windows does.
hold() {  # Windows path, share letters, milliseconds: returns once the file is held
  rm -f "$STANDINS/held.ready"
  wine "$OUT/hold_file.exe" "$1" "$2" "$3" 'C:\qv-standins\held.ready' >/dev/null 2>&1 </dev/null &
  HOLD_PID=$!
  for _ in $(seq 150); do [ -f "$STANDINS/held.ready" ] && break; sleep 0.1; done
}
# The shipped program serves Claude Desktop on 127.0.0.1:47232; under Wine
# the test uses that port too, so it must be free on this machine.
GW_PORT=47232
GW_HEALTH="http://127.0.0.1:$GW_PORT/.qorvane-gateway/health"
RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
gateway_pid() {  # the process id our gateway's health answer names, or nothing
  curl -s --max-time 3 "$GW_HEALTH" 2>/dev/null | python3 -c '
import json, sys
try:
    body = json.load(sys.stdin)
    if body.get("service") == "qorvane-assistant-gateway": print(body["pid"])
except Exception: pass'
}
run_value() {  # the log-in entry's data, or nothing
  wine reg query "$RUN_KEY" /v qorvane-assistant-gateway 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *qorvane-assistant-gateway *REG_SZ *//p'
}
wait_for_gateway() {  # until a gateway other than the one named answers (at most 20 s)
  local pid
  for _ in $(seq 100); do
    pid=$(gateway_pid)
    [ -n "$pid" ] && [ "$pid" != "${1:-}" ] && { printf '%s' "$pid"; return; }
    sleep 0.2
  done
}

# --- the scenario groups, in this order, each in this shell ----------------------
for group in unit_suites executable tools held_files system_proxy gateway self_update window; do
  source "$ROOT/scripts/test-windows/$group.sh"
done

printf '\n%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
