#!/usr/bin/env bash
# Sourced by scripts/test-windows.sh, in its shell: the self-update, with and without the
# gateway running.

# --- self-update: a checked copy beside the .exe, swapped in by the old .exe -----------
# The "new version" is the fake tool, which records where it was started
# from, stays past the hand-over's 5 s start grace as an open window would
# (QV_FAKE_TOOL_STAY_MS) and exits with QV_FAKE_TOOL_EXIT. After a failed hand-over the old
# program starts again as a window: the Edge stand-in records that, and the
# test then closes its page.
EDGE_DIR="$WINEPREFIX/drive_c/Program Files (x86)/Microsoft/Edge/Application"
mkdir -p "$EDGE_DIR" "$RELAY_DIR/www"
cp "$OUT/fake_tool.exe" "$EDGE_DIR/msedge.exe"
cp "$OUT/fake_tool.exe" "$RELAY_DIR/www/new.exe"
python3 -c '
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
class Server(http.server.ThreadingHTTPServer):
    def server_bind(self):  # without the slow look-up of the host name
        http.server.socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = "127.0.0.1", self.server_address[1]
server = Server(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()
' "$RELAY_DIR/www" >"$RELAY_DIR/www-port" 2>/dev/null &
WWW_PID=$!
for _ in $(seq 50); do [ -s "$RELAY_DIR/www-port" ] && break; sleep 0.1; done
NEW_URL="http://127.0.0.1:$(cat "$RELAY_DIR/www-port")/new.exe"
SHA=$(sha256sum "$RELAY_DIR/www/new.exe" | cut -d' ' -f1)
TEMP_DIR=$PROFILE/AppData/Local/Temp
OUTCOME=$PROFILE/.qorvane-ai-assistant/update_outcome.json

# Installs the real program in a folder of its own.
install_in() {  # unix folder
  rm -rf "$1"
  mkdir -p "$1"
  cp "$EXE" "$1/qorvane-assistant.exe"
}
# Installs the real program in a folder and updates it; UPDATE_CODE is the
# update call's exit code. Extra arguments are environment settings for it.
update_in() {  # unix folder, [VAR=value...]
  install_in "$1"
  update_installed "$@"
}
# The same for the program already installed there (and maybe running).
update_installed() {  # unix folder, [VAR=value...]
  local dir=$1
  shift
  rm -f "$OUTCOME"
  : >"$TOOL_LOG"
  env QV_FAKE_TOOL_STAY_MS=7000 "$@" wine "$dir/qorvane-assistant.exe" call StartSelfUpdate "[\"$NEW_URL\",\"$SHA\"]" >"$RUN_OUT" 2>"$RUN_ERR" </dev/null
  UPDATE_CODE=$?
  cp "$RUN_ERR" "$RELAY_DIR/update-err"
}
# Closes the page of a window program that the Edge stand-in recorded, so
# that the program ends.
close_window() {
  local url
  url=$(grep -o -- '--app=http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$TOOL_LOG" | head -1 | sed 's/^--app=//')
  [ -n "$url" ] && curl -sN --max-time 2 "${url%%/\?*}/events?token=${url##*token=}" >/dev/null 2>&1
}
updated() {  # name, unix folder: the new version in place and started from there
  local dir=$2 win
  win=$(winepath -w "$dir" 2>/dev/null | tr -d '\r')
  for _ in $(seq 100); do grep -qF "$win\\qorvane-assistant.exe" "$TOOL_LOG" 2>/dev/null && break; sleep 0.2; done
  if [ "$UPDATE_CODE" = 0 ] && cmp -s "$OUT/fake_tool.exe" "$dir/qorvane-assistant.exe" &&
     grep -qF "$win\\qorvane-assistant.exe" "$TOOL_LOG" && ! ls "$dir" | grep -q '\.update-'; then
    pass "$1"
  else
    failure "$1" "exit $UPDATE_CODE, err '$(tail -3 "$RUN_ERR")', folder: $(ls "$dir" | tr '\n' ' '), tool log '$(cat "$TOOL_LOG" 2>&1)'"
  fi
}
restored() {  # name, unix folder, expected message start
  local dir=$2
  for _ in $(seq 150); do [ -f "$OUTCOME" ] && grep -q -- '--app=' "$TOOL_LOG" 2>/dev/null && break; sleep 0.2; done
  close_window
  run_exe call TakeUpdateOutcome
  if [ "$UPDATE_CODE" = 0 ] && cmp -s "$EXE" "$dir/qorvane-assistant.exe" && grep -q -- '--app=' "$TOOL_LOG" &&
     grep -qF "\"$3" "$RUN_OUT" && grep -qF '，已恢复原版本"' "$RUN_OUT" && ! ls "$dir" | grep -q '\.update-'; then
    pass "$1"
  else
    failure "$1" "exit $UPDATE_CODE, update err '$(tail -3 "$RELAY_DIR/update-err" 2>/dev/null)', outcome '$(cat "$RUN_OUT")', folder: $(ls "$dir" | tr '\n' ' '), tool log '$(cat "$TOOL_LOG" 2>&1)'"
  fi
}

update_in "$WINEPREFIX/drive_c/qv-app"
updated "self-update: the new version replaces the executable and starts" "$WINEPREFIX/drive_c/qv-app"
sleep 1
if ! ls "$TEMP_DIR"/qorvane-ai-update-*.exe "$TEMP_DIR"/qorvane-ai-apply-* >/dev/null 2>&1; then
  pass "self-update: nothing is left in the temporary folder"
else
  failure "self-update: nothing is left in the temporary folder" "$(ls "$TEMP_DIR")"
fi

ODD_DIR="$PROFILE/Desktop/QorvaneAPI 小助理 100% & (x) ^ !a!"
update_in "$ODD_DIR"
updated "self-update: in a folder named with blanks, Chinese, %, &, ^, (, ) and !" "$ODD_DIR"

# The .exe held (no delete sharing) while the helper swaps: it waits. The
# hold (2 s from before the update starts) ends well inside the helper's
# 3 s of retries, however fast the steps before the swap are.
HELD_DIR=$WINEPREFIX/drive_c/qv-held
rm -rf "$HELD_DIR"
mkdir -p "$HELD_DIR"
cp "$EXE" "$HELD_DIR/qorvane-assistant.exe"
hold 'C:\qv-held\qorvane-assistant.exe' r 2000
: >"$TOOL_LOG"
QV_FAKE_TOOL_STAY_MS=7000 wine "$HELD_DIR/qorvane-assistant.exe" call StartSelfUpdate "[\"$NEW_URL\",\"$SHA\"]" >"$RUN_OUT" 2>"$RUN_ERR" </dev/null
UPDATE_CODE=$?
wait "$HOLD_PID"
updated "self-update: the .exe held for a moment during the swap" "$HELD_DIR"

# Held for longer than the helper waits: the old program stays and says so.
rm -rf "$HELD_DIR"
mkdir -p "$HELD_DIR"
cp "$EXE" "$HELD_DIR/qorvane-assistant.exe"
rm -f "$OUTCOME"
hold 'C:\qv-held\qorvane-assistant.exe' r 12000
: >"$TOOL_LOG"
wine "$HELD_DIR/qorvane-assistant.exe" call StartSelfUpdate "[\"$NEW_URL\",\"$SHA\"]" >"$RUN_OUT" 2>"$RUN_ERR" </dev/null
UPDATE_CODE=$?
wait "$HOLD_PID"
restored "self-update: the .exe held too long: the old version is back and says so" "$HELD_DIR" "更新失败：无法替换程序文件"

update_in "$WINEPREFIX/drive_c/qv-broken" QV_FAKE_TOOL_EXIT=3 QV_FAKE_TOOL_STAY_MS=0
restored "self-update: a new version that exits at once: the old version is back and says so" \
  "$WINEPREFIX/drive_c/qv-broken" "更新失败：新版程序启动后立即退出（退出码 3）"
# Exit code 0 within the grace is no start either: its window is not open.
update_in "$WINEPREFIX/drive_c/qv-quits" QV_FAKE_TOOL_STAY_MS=0
restored "self-update: a new version that ends at once with code 0: the old version is back" \
  "$WINEPREFIX/drive_c/qv-quits" "更新失败：新版程序启动后立即退出（退出码 0）"
# The gateway across a self-update: the hand-over ends the running gateway
# before the swap (a running .exe cannot be renamed) and starts it again
# from the new version; a failed update brings the old gateway back.
# The gateway runs from the very file being updated: each case installs the
# program in a folder of its own and starts the gateway from it, ending the
# one that serves. (Once the first hand-over above has ended the gateway
# started earlier, its process id may belong to any later process, so the
# one to end is asked for each time.) The folder is never deleted or
# replaced under a program still running from it: the hand-over of the
# first case still waits for its gateway, and its new version stays open
# for seconds, after that case's checks.
start_gateway_in() {  # unix folder: OLD_GW, the process id of the gateway started from it
  local serving
  serving=$(gateway_pid)
  [ -n "$serving" ] && wine taskkill /f /pid "$serving" >/dev/null 2>&1 </dev/null
  for _ in $(seq 50); do [ -z "$(gateway_pid)" ] && break; sleep 0.2; done
  install_in "$1"
  wine "$1/qorvane-assistant.exe" call StartGateway >/dev/null 2>&1 </dev/null
  OLD_GW=$(gateway_pid)
}
if [ -n "${GW_PID:-}" ]; then
  GW_DIR=$WINEPREFIX/drive_c/qv-gateway
  start_gateway_in "$GW_DIR"
  update_installed "$GW_DIR"
  updated "self-update with the gateway running: the new version replaces the executable" "$GW_DIR"
  for _ in $(seq 50); do grep -q 'qv-gateway\\qorvane-assistant.exe"\? gateway' "$TOOL_LOG" && break; sleep 0.2; done
  if [ -n "$OLD_GW" ] && [ -z "$(gateway_pid)" ] && grep -q 'qv-gateway\\qorvane-assistant.exe"\? gateway' "$TOOL_LOG"; then
    pass "self-update with the gateway running: the old gateway ended, the new version's gateway was started"
  else
    failure "self-update with the gateway running: the old gateway ended, the new version's gateway was started" \
      "before: '$OLD_GW', now: '$(gateway_pid)', tool log '$(cat "$TOOL_LOG")'"
  fi

  GW_BACK_DIR=$WINEPREFIX/drive_c/qv-gateway-back
  start_gateway_in "$GW_BACK_DIR"
  update_installed "$GW_BACK_DIR" QV_FAKE_TOOL_EXIT=3 QV_FAKE_TOOL_STAY_MS=0
  restored "self-update with the gateway running: a new version that exits at once: the old version is back" \
    "$GW_BACK_DIR" "更新失败：新版程序启动后立即退出（退出码 3）"
  NEW_GW=$(wait_for_gateway "$OLD_GW")
  if [ -n "$OLD_GW" ] && [ -n "$NEW_GW" ]; then
    pass "self-update with the gateway running: after a failed update the old version's gateway serves again"
  else failure "self-update with the gateway running: after a failed update the old version's gateway serves again" \
    "before: '$OLD_GW', now: '$NEW_GW'"; fi

  # The undo of Claude Desktop ends the gateway and removes its log-in entry.
  run_exe call RestoreApp '["claude_desktop",false]'
  sleep 0.5
  if [ ! -e "$DESKTOP_LIBRARY/00000000-0000-4000-8000-0000000000cc.json" ]; then
    pass "Claude Desktop: the undo takes the library entry out of AppData\\Local\\Claude-3p"
  else failure "Claude Desktop: the undo takes the library entry out of AppData\\Local\\Claude-3p" "$(ls "$DESKTOP_LIBRARY")"; fi
  if [ "$RUN_CODE" = 0 ] && [ -z "$(gateway_pid)" ] && [ -z "$(run_value)" ]; then
    pass "background gateway: the undo of Claude Desktop ends it and removes the Run value"
  else
    failure "background gateway: the undo of Claude Desktop ends it and removes the Run value" \
      "exit $RUN_CODE, err '$(cat "$RUN_ERR")', health '$(gateway_pid)', Run value '$(run_value)'"
  fi
fi
kill "$WWW_PID" 2>/dev/null
sleep 6  # the restarted windows end once their pages are gone
