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
pass() { passed=$((passed + 1)); printf 'PASS %s\n' "$1"; }
failure() { failed=$((failed + 1)); printf 'FAIL %s: %s\n' "$1" "$2"; }

# --- a fresh prefix -----------------------------------------------------------
wineserver -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w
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

# --- the unit and loopback suites, built for Windows -----------------------------
# Each suite runs in its own temporary homes under Wine's %TEMP%; a suite that
# hangs is stopped after 15 minutes and counts as failed.
for t in "$OUT"/app/tests/*_tests.exe; do
  [ -f "$t" ] || continue
  name=$(basename "$t" .exe)
  if timeout 900 wine "$t" --gtest_brief=1 >"$RELAY_DIR/$name.log" 2>&1 </dev/null; then
    pass "unit tests: $name ($(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$RELAY_DIR/$name.log" | head -1))"
  else
    failure "unit tests: $name" "$(tail -30 "$RELAY_DIR/$name.log")"
  fi
done
# The gateway's suite once more with its fake relays over TLS, as real relays
# are: the Windows build of the tests has no TLS server, so a helper on this
# side makes the fronts (tests/windows/tls_front.py). Left out: the four
# framing tests whose relay ends the connection inside or right after an
# answer; over Wine's Schannel such a close is not seen and the transfer
# waits (they pass in plain text above and over TLS on Linux).
python3 "$ROOT/tests/windows/tls_front.py" "$RELAY_DIR/tls-front-port" &
TLS_FRONT_PID=$!
for _ in $(seq 100); do [ -s "$RELAY_DIR/tls-front-port" ] && break; sleep 0.05; done
if [ -s "$RELAY_DIR/tls-front-port" ]; then
  closes='RelayFramingTest.EachFramingOfTheRelaysAnswerReachesTheClientAsTheSameMessage'
  closes+=':RelayFramingTest.AnAnswerThatIsNotHttpBecomesBadGateway'
  closes+=':RelayFramingTest.ABodyTheRelayBreaksOffEndsTheClientsAnswerBroken'
  closes+=':RelayFramingTest.ARequestTheRelayClosesAKeptConnectionOnIsSentAgainOnANewOne'
  if QV_TEST_TLS_FRONT_PORT=$(cat "$RELAY_DIR/tls-front-port") timeout 900 wine "$OUT/app/tests/gateway_tests.exe" \
      --gtest_brief=1 --gtest_filter="-$closes" >"$RELAY_DIR/gateway_tests_tls.log" 2>&1 </dev/null; then
    pass "unit tests: gateway_tests over TLS ($(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$RELAY_DIR/gateway_tests_tls.log" | head -1))"
  else
    failure "unit tests: gateway_tests over TLS" "$(tail -30 "$RELAY_DIR/gateway_tests_tls.log")"
  fi
else
  failure "unit tests: gateway_tests over TLS" "tests/windows/tls_front.py did not start"
fi
kill "$TLS_FRONT_PID" 2>/dev/null || true
TLS_FRONT_PID=

# --- the executable: one file, Windows' own DLLs only, its resources --------------------
dlls=$($TRIPLE-objdump -p "$EXE" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
if [ -n "$dlls" ] && ! printf '%s' "$dlls" | grep -qE 'libstdc|libgcc|winpthread|libcurl|sqlite|yaml'; then
  pass "self-contained executable ($(du -k "$EXE" | cut -f1) KiB; imports: $dlls)"
else failure "self-contained executable" "imports: $dlls"; fi
if python3 - "$EXE" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
wide = lambda s: s.encode("utf-16-le")
need = [b"PerMonitorV2, System", b'level="asInvoker"', b'<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>', b"Microsoft.Windows.Common-Controls",
        wide("QorvaneAPI小助理"), wide("CompanyName") + b"\0\0\0\0" + wide("QorvaneAPI\0"), wide("1.0.0.0"), wide("1.0.0")]
sys.exit(0 if all(n in data for n in need) else 1)
PY
then pass "manifest and version resource"
else failure "manifest and version resource" "missing from the executable"; fi

# --- call GetAppVersion; a wrong operation exits 2 ----------------------------------
run_exe call GetAppVersion
if [ "$RUN_CODE" = 0 ] && [ "$(tr -d '\r' <"$RUN_OUT")" = '"1.0.0"' ]; then pass "call GetAppVersion"
else failure "call GetAppVersion" "exit $RUN_CODE, out '$(cat "$RUN_OUT")', err '$(cat "$RUN_ERR")'"; fi
run_exe call NoSuchOperation
if [ "$RUN_CODE" = 2 ]; then pass "unknown operation exits 2"; else failure "unknown operation exits 2" "exit $RUN_CODE"; fi
# The README's cmd form of the arguments: double quotes, inner ones as \".
printf '@"%s" call RestartApp "[\\"claude_cli\\"]"\r\n' "$(winepath -w "$EXE" 2>/dev/null | tr -d '\r')" >"$STANDINS/cmd-form.bat"
wine cmd /c 'C:\qv-standins\cmd-form.bat' >"$RUN_OUT" 2>"$RUN_ERR" </dev/null
if grep -q '该工具为命令行工具' "$RUN_ERR"; then pass "cmd form of call's arguments from the README"
else failure "cmd form of call's arguments from the README" "out '$(cat "$RUN_OUT")', err '$(cat "$RUN_ERR")', bat '$(cat "$STANDINS/cmd-form.bat")'"; fi

# --- LoginWithKey against the fake relay; the session lands in the profile ----------
run_exe call LoginWithKey "[\"$RELAY\",\"$KEY\"]"
if [ "$RUN_CODE" = 0 ] && grep -q '"remaining"' "$RUN_OUT" && grep -q "$KEY" "$PROFILE/.qorvane-ai-assistant/session.json"; then
  pass "call LoginWithKey"
else
  failure "call LoginWithKey" "exit $RUN_CODE, out '$(cat "$RUN_OUT")', err '$(cat "$RUN_ERR")'"
fi
run_linux call LoginWithKey "[\"$RELAY\",\"$KEY\"]"
[ "$RUN_CODE" = 0 ] || failure "Linux reference LoginWithKey" "$(cat "$RUN_ERR")"

# --- ScanApps: uninstall entries in the registry, fake installs in the profile -------
mkdir -p "$WINEPREFIX/drive_c/Program Files/Cherry Studio" "$PROFILE/AppData/Roaming/npm" "$PROFILE/.local/bin"
touch "$PROFILE/AppData/Roaming/npm/codex.cmd"
cp "$OUT/fake_tool.exe" "$PROFILE/.local/bin/claude.exe"
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\CherryStudio' /v DisplayName /d 'Cherry Studio' /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\CherryStudio' /v InstallLocation /d 'C:\Program Files\Cherry Studio' /f >/dev/null 2>&1
wine reg add 'HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\ZCode' /v DisplayName /d 'ZCode 1.2' /f >/dev/null 2>&1
# An entry whose folder no longer exists does not count.
wine reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Qoder' /v DisplayName /d 'Qoder' /f >/dev/null 2>&1
wine reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Qoder' /v InstallLocation /d 'C:\Gone\Qoder' /f >/dev/null 2>&1
run_exe call ScanApps
scan=$(node -e '
  const list = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  console.log(list.length + " " + list.filter((s) => s.detected).map((s) => s.id).join(","));
' "$RUN_OUT" 2>&1)
if [ "$RUN_CODE" = 0 ] && [ "$scan" = "10 claude_cli,codex,cherry_studio,zcode" ]; then pass "call ScanApps"
else failure "call ScanApps" "exit $RUN_CODE, got '$scan', err '$(cat "$RUN_ERR")'"; fi

# --- ConfigureApp claude_cli: the same bytes as the Linux build, and the .bak --------
mkdir -p "$PROFILE/.claude" "$LINUX_HOME/.claude"
printf '{\n  "theme": "dark"\n}\n' >"$PROFILE/.claude/settings.json"
cp "$PROFILE/.claude/settings.json" "$LINUX_HOME/.claude/settings.json"
cp "$PROFILE/.claude/settings.json" "$RELAY_DIR/claude-before.json"
run_exe call ConfigureApp '["claude_cli","",false]'
if [ "$RUN_CODE" = 0 ] && grep -q '"check_status": *"ok"' "$RUN_OUT"; then pass "call ConfigureApp claude_cli"
else failure "call ConfigureApp claude_cli" "exit $RUN_CODE, out '$(cat "$RUN_OUT")', err '$(cat "$RUN_ERR")'"; fi
run_linux call ConfigureApp '["claude_cli","",false]'
expect_same_file "claude_cli settings.json equals the Linux build's" "$LINUX_HOME/.claude/settings.json" "$PROFILE/.claude/settings.json"
expect_same_file "claude_cli settings.json.bak holds the old file" "$RELAY_DIR/claude-before.json" "$PROFILE/.claude/settings.json.bak"

# --- TestAppConnection claude_cli: the streamed request, and a variable of the user's
# environment in the registry that Claude Code would send next to our key ------------
run_exe call TestAppConnection '["claude_cli"]'
if [ "$RUN_CODE" = 0 ] && grep -q '"status":"ok"' "$RUN_OUT"; then pass "call TestAppConnection claude_cli"
else failure "call TestAppConnection claude_cli" "exit $RUN_CODE, out '$(cat "$RUN_OUT")', err '$(cat "$RUN_ERR")'"; fi
wine reg add 'HKCU\Environment' /v ANTHROPIC_API_KEY /d 'sk-ant-from-the-registry-0001' /f >/dev/null 2>&1
run_exe call TestAppConnection '["claude_cli"]'
if [ "$RUN_CODE" = 0 ] && grep -q '"status":"overridden"' "$RUN_OUT" && grep -q 'HKCU\\\\Environment' "$RUN_OUT" &&
  ! grep -q 'sk-ant-from-the-registry-0001' "$RUN_OUT"; then
  pass "call TestAppConnection reports ANTHROPIC_API_KEY in HKCU\\Environment, masked"
else
  failure "call TestAppConnection reports ANTHROPIC_API_KEY in HKCU\\Environment" "exit $RUN_CODE, out '$(cat "$RUN_OUT")'"
fi
wine reg delete 'HKCU\Environment' /v ANTHROPIC_API_KEY /f >/dev/null 2>&1

# --- ConfigureApp codex: stop-before-write through PowerShell, restart, same bytes ---
mkdir -p "$WINEPREFIX/drive_c/Program Files/Codex" "$PROFILE/.codex" "$LINUX_HOME/.codex"
cp "$OUT/fake_tool.exe" "$WINEPREFIX/drive_c/Program Files/Codex/Codex.exe"
printf 'model = "old"\n' >"$PROFILE/.codex/config.toml"
cp "$PROFILE/.codex/config.toml" "$LINUX_HOME/.codex/config.toml"
printf 'ForEach-Object\t4301\tC:\\Program Files\\Codex\\Codex.exe\n' >"$PS_ANSWERS"
: >"$PS_LOG"
: >"$TOOL_LOG"
run_exe call ConfigureApp '["codex","",true]'
if [ "$RUN_CODE" = 0 ]; then pass "call ConfigureApp codex with restart"
else failure "call ConfigureApp codex with restart" "exit $RUN_CODE, out '$(cat "$RUN_OUT")', err '$(cat "$RUN_ERR")'"; fi
: >"$PS_ANSWERS"
run_linux call ConfigureApp '["codex","",false]'
[ "$RUN_CODE" = 0 ] || failure "Linux reference ConfigureApp codex" "$(cat "$RUN_ERR")"
# config.toml names the model catalogue by its full path, which differs.
grep -v '^model_catalog_json' "$LINUX_HOME/.codex/config.toml" >"$RELAY_DIR/codex-linux.toml"
grep -v '^model_catalog_json' "$PROFILE/.codex/config.toml" >"$RELAY_DIR/codex-windows.toml" 2>/dev/null
expect_same_file "codex config.toml equals the Linux build's" "$RELAY_DIR/codex-linux.toml" "$RELAY_DIR/codex-windows.toml"
if grep -q "^model_catalog_json = .*C:.*users.*$WIN_USER.*\.codex.*qorvane-model-catalog\.json" "$PROFILE/.codex/config.toml"; then
  pass "codex config.toml names the catalogue by its Windows path"
else
  failure "codex config.toml names the catalogue by its Windows path" "$(grep '^model_catalog_json' "$PROFILE/.codex/config.toml")"
fi
expect_same_file "codex model catalogue equals the Linux build's" "$LINUX_HOME/.codex/qorvane-model-catalog.json" "$PROFILE/.codex/qorvane-model-catalog.json"
expect_same_file "codex auth.json equals the Linux build's" "$LINUX_HOME/.codex/auth.json" "$PROFILE/.codex/auth.json"
first_call=$(head -1 "$PS_LOG" 2>/dev/null)
if node -e '
  const args = JSON.parse(process.argv[1]);
  const want = ["-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command"];
  const ok = args.length === 6 && want.every((w, i) => args[i] === w) &&
    args[5].startsWith("Get-Process") && args[5].includes("@('"'"'ChatGPT'"'"','"'"'Codex'"'"')");
  process.exit(ok ? 0 : 1);
' "$first_call"; then pass "PowerShell gets its arguments and the script intact"
else failure "PowerShell gets its arguments and the script intact" "$first_call"; fi
if grep -q 'Stop-Process -Id 4301 ' "$PS_LOG"; then pass "Codex's process is stopped by its id"
else failure "Codex's process is stopped by its id" "$(cat "$PS_LOG")"; fi
if grep -q 'Codex.exe' "$PROFILE/.qorvane-ai-assistant/app_exe_paths.json" 2>/dev/null; then pass "stopped tool's path is cached"
else failure "stopped tool's path is cached" "$(cat "$PROFILE/.qorvane-ai-assistant/app_exe_paths.json" 2>&1)"; fi
for _ in $(seq 30); do [ -s "$TOOL_LOG" ] && break; sleep 0.2; done
if grep -qi 'Program Files\\Codex\\Codex.exe' "$TOOL_LOG" 2>/dev/null; then pass "restart starts the stopped tool's executable"
else failure "restart starts the stopped tool's executable" "tool log: '$(cat "$TOOL_LOG" 2>&1)'"; fi

# --- RestartApp claude_desktop: a command-line claude.exe elsewhere is never stopped ---
# The stand-in lists two running claude.exe: Claude Code's in .local\bin and
# Claude Desktop's in its install folder; only the second may be asked to stop.
mkdir -p "$PROFILE/AppData/Local/AnthropicClaude/app-1.0.0" "$PROFILE/.local/bin"
cp "$OUT/fake_tool.exe" "$PROFILE/AppData/Local/AnthropicClaude/app-1.0.0/claude.exe"
cp "$OUT/fake_tool.exe" "$PROFILE/.local/bin/claude.exe"
printf 'ForEach-Object\t4101\tC:\\users\\%s\\.local\\bin\\claude.exe\\n4202\tC:\\users\\%s\\AppData\\Local\\AnthropicClaude\\app-1.0.0\\claude.exe\n' \
  "$WIN_USER" "$WIN_USER" >"$PS_ANSWERS"
: >"$PS_LOG"
: >"$TOOL_LOG"
run_exe call RestartApp '["claude_desktop"]'
: >"$PS_ANSWERS"
if grep -q 'Stop-Process -Id 4202 ' "$PS_LOG" && ! grep -q '4101' "$PS_LOG"; then
  pass "Claude Desktop's stop leaves a command-line claude.exe running"
else
  failure "Claude Desktop's stop leaves a command-line claude.exe running" "exit $RUN_CODE, log '$(cat "$PS_LOG" 2>&1)'"
fi
if grep -q 'AnthropicClaude' "$PROFILE/.qorvane-ai-assistant/app_exe_paths.json" 2>/dev/null &&
  ! grep -q 'local\\\\bin' "$PROFILE/.qorvane-ai-assistant/app_exe_paths.json"; then
  pass "only Claude Desktop's own executable is cached"
else
  failure "only Claude Desktop's own executable is cached" "$(cat "$PROFILE/.qorvane-ai-assistant/app_exe_paths.json" 2>&1)"
fi
for _ in $(seq 30); do [ -s "$TOOL_LOG" ] && break; sleep 0.2; done
if grep -qi 'AnthropicClaude' "$TOOL_LOG" 2>/dev/null && ! grep -qi 'local.bin' "$TOOL_LOG"; then
  pass "restart starts Claude Desktop, not the command-line claude.exe"
else
  failure "restart starts Claude Desktop, not the command-line claude.exe" "exit $RUN_CODE, tool log '$(cat "$TOOL_LOG" 2>&1)'"
fi

# --- ConfigureApp cherry_studio: the database row, and the .bak copy ------------------
cherry_schema="$(sed -n '/kCherrySchema = R"(/,/)";/p' tests/support/cherry_database.h | sed '1d;$d')"
for db in "$PROFILE/AppData/Roaming/CherryStudio/Data/cherrystudio.sqlite" "$LINUX_HOME/AppData/Roaming/CherryStudio/Data/cherrystudio.sqlite"; do
  mkdir -p "$(dirname "$db")"
  sqlite3 "$db" "$cherry_schema"
done
run_exe call ConfigureApp '["cherry_studio","",false]'
if [ "$RUN_CODE" = 0 ]; then pass "call ConfigureApp cherry_studio"
else failure "call ConfigureApp cherry_studio" "exit $RUN_CODE, err '$(cat "$RUN_ERR")'"; fi
run_linux call ConfigureApp '["cherry_studio","",false]'
[ "$RUN_CODE" = 0 ] || failure "Linux reference ConfigureApp cherry_studio" "$(cat "$RUN_ERR")"
rows() {
  sqlite3 "$1" "SELECT provider_id, name, endpoint_configs, default_chat_endpoint, api_keys, is_enabled FROM user_provider ORDER BY provider_id;
                SELECT provider_id, model_id, name, \"group\", endpoint_types, order_key FROM user_model ORDER BY order_key, model_id;"
}
rows "$LINUX_HOME/AppData/Roaming/CherryStudio/Data/cherrystudio.sqlite" >"$RELAY_DIR/cherry-linux"
rows "$PROFILE/AppData/Roaming/CherryStudio/Data/cherrystudio.sqlite" >"$RELAY_DIR/cherry-windows"
if [ -s "$RELAY_DIR/cherry-windows" ] && grep -q "$KEY" "$RELAY_DIR/cherry-windows"; then
  expect_same_file "cherry_studio rows equal the Linux build's" "$RELAY_DIR/cherry-linux" "$RELAY_DIR/cherry-windows"
else
  failure "cherry_studio rows equal the Linux build's" "no provider row: $(cat "$RELAY_DIR/cherry-windows")"
fi
if [ "$(sqlite3 "$PROFILE/AppData/Roaming/CherryStudio/Data/cherrystudio.sqlite.bak" 'SELECT count(*) FROM user_provider' 2>&1)" = 0 ]; then
  pass "cherry_studio .bak is the database before the change"
else failure "cherry_studio .bak is the database before the change" "missing or different"; fi

# --- a Chinese user name: the profile folder C:\users\张三 -------------------------------
CN_PROFILE=$WINEPREFIX/drive_c/users/张三
mkdir -p "$CN_PROFILE/.qorvane-ai-assistant" "$CN_PROFILE/.claude" "$CN_PROFILE/.local/bin"
cp "$OUT/fake_tool.exe" "$CN_PROFILE/.local/bin/claude.exe"
cp "$RELAY_DIR/claude-before.json" "$CN_PROFILE/.claude/settings.json"
cp "$PROFILE/.qorvane-ai-assistant/session.json" "$CN_PROFILE/.qorvane-ai-assistant/session.json"
# Wine sets these from the registry at every start, so they are changed there.
set_profile() {  # user name
  local v
  for v in USERPROFILE:'' APPDATA:'\AppData\Roaming' LOCALAPPDATA:'\AppData\Local'; do
    LC_ALL=C.UTF-8 wine reg add 'HKCU\Volatile Environment' /v "${v%%:*}" /d 'C:\users\'"$1${v#*:}" /f >/dev/null 2>&1
  done
}
set_profile 张三
run_exe call ConfigureApp '["claude_cli","",false]'
set_profile "$WIN_USER"
if [ "$RUN_CODE" = 0 ] && grep -q '~\\\\.claude\\\\settings.json' "$RUN_OUT"; then
  expect_same_file "Chinese profile path: settings.json written there" "$LINUX_HOME/.claude/settings.json" "$CN_PROFILE/.claude/settings.json"
else
  failure "Chinese profile path: settings.json written there" "exit $RUN_CODE, out '$(cat "$RUN_OUT")', err '$(cat "$RUN_ERR")'"
fi

# --- a file held open by another program: tried again, then a clear error ----------
# hold_file holds a file with a chosen share mode for a chosen time, as an
# editor or a scanner does; Wine refuses a rename over it as Windows does.
SETTINGS_WIN="C:\\users\\$WIN_USER\\.claude\\settings.json"
hold() {  # Windows path, share letters, milliseconds: returns once the file is held
  rm -f "$STANDINS/held.ready"
  wine "$OUT/hold_file.exe" "$1" "$2" "$3" 'C:\qv-standins\held.ready' >/dev/null 2>&1 </dev/null &
  HOLD_PID=$!
  for _ in $(seq 150); do [ -f "$STANDINS/held.ready" ] && break; sleep 0.1; done
}
hold "$SETTINGS_WIN" rw 1000
started=$(date +%s%N)
run_exe call ConfigureApp '["claude_cli","",false]'
took=$(( ($(date +%s%N) - started) / 1000000 ))
wait "$HOLD_PID"
if [ "$RUN_CODE" = 0 ] && grep -q '"check_status": *"ok"' "$RUN_OUT"; then pass "held settings.json: the configure passes once it is let go (${took} ms)"
else failure "held settings.json: the configure passes once it is let go" "exit $RUN_CODE, err '$(cat "$RUN_ERR")'"; fi
cp "$PROFILE/.claude/settings.json" "$RELAY_DIR/settings-held"
cp "$PROFILE/.qorvane-ai-assistant/originals.json" "$RELAY_DIR/originals-held" 2>/dev/null
hold "$SETTINGS_WIN" rw 8000
run_exe call ConfigureApp '["claude_cli","",false]'
wait "$HOLD_PID"
if [ "$RUN_CODE" = 1 ] && grep -qF "文件正被其他程序占用：$SETTINGS_WIN。" "$RUN_ERR" &&
   cmp -s "$RELAY_DIR/settings-held" "$PROFILE/.claude/settings.json" &&
   cmp -s "$RELAY_DIR/originals-held" "$PROFILE/.qorvane-ai-assistant/originals.json" &&
   ! ls "$PROFILE/.claude/" | grep -q '\.tmp-'; then
  pass "held settings.json: a clear error after the retries, nothing changed, no temporary file"
else
  failure "held settings.json: a clear error after the retries" "exit $RUN_CODE, err '$(cat "$RUN_ERR")', files: $(ls "$PROFILE/.claude/" | tr '\n' ' ')"
fi

# --- a read-only file stays as the user marked it ------------------------------------
wine attrib +r "$SETTINGS_WIN" >/dev/null 2>&1
run_exe call ConfigureApp '["claude_cli","",false]'
attributes=$(wine attrib "$SETTINGS_WIN" 2>/dev/null | tr -d '\r')
if [ "$RUN_CODE" = 1 ] && grep -qF "配置文件是只读的：$SETTINGS_WIN，取消只读后重试" "$RUN_ERR" &&
   cmp -s "$RELAY_DIR/settings-held" "$PROFILE/.claude/settings.json" && [[ "${attributes%%C:*}" == *R* ]]; then
  pass "read-only settings.json: refused, unchanged, still read-only"
else
  failure "read-only settings.json: refused, unchanged, still read-only" "exit $RUN_CODE, err '$(cat "$RUN_ERR")', attrib '$attributes'"
fi
wine attrib -r "$SETTINGS_WIN" >/dev/null 2>&1

# --- the user's system proxy: taken for the relay, never for loopback, the environment first
start_proxy() {  # log file; sets PROXY_PORT
  : >"$1"
  python3 tests/windows/connect_proxy.py "$1" >"$1.port" 2>/dev/null &
  PROXY_PIDS="${PROXY_PIDS:-} $!"
  for _ in $(seq 200); do [ -s "$1.port" ] && break; sleep 0.1; done
  PROXY_PORT=$(head -1 "$1.port")
  [ -n "$PROXY_PORT" ] || failure "proxy stand-in" "no port after 20 s"
}
start_proxy "$RELAY_DIR/proxy.log"
SYSTEM_PROXY_PORT=$PROXY_PORT
start_proxy "$RELAY_DIR/env-proxy.log"
ENV_PROXY_PORT=$PROXY_PORT
# A name that is not loopback, resolved by the proxies to the fake relay.
NAMED_RELAY="http://qv-relay.test:${RELAY##*:}"
INET='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
wine reg add "$INET" /v ProxyEnable /t REG_DWORD /d 1 /f >/dev/null 2>&1
wine reg add "$INET" /v ProxyServer /d "127.0.0.1:$SYSTEM_PROXY_PORT" /f >/dev/null 2>&1
wine reg add "$INET" /v ProxyOverride /d '<local>;*.corp.example' /f >/dev/null 2>&1
run_exe call LoginWithKey "[\"$NAMED_RELAY\",\"$KEY\"]"
if [ "$RUN_CODE" = 0 ] && grep -q "qv-relay.test:${RELAY##*:}/v1/" "$RELAY_DIR/proxy.log"; then
  pass "system proxy: the sign-in goes through it"
else failure "system proxy: the sign-in goes through it" "exit $RUN_CODE, err '$(cat "$RUN_ERR")', proxy port '$SYSTEM_PROXY_PORT', settings '$(wine reg query "$INET" 2>/dev/null | tr -d '\r' | grep -i proxy | tr '\n' ' ')', log '$(cat "$RELAY_DIR/proxy.log")'"; fi
run_exe call BuildDiagnosticReport
if grep -qF "网络代理: 127.0.0.1:$SYSTEM_PROXY_PORT（系统代理设置）" "$RUN_OUT"; then pass "system proxy: the diagnostic report names it"
else failure "system proxy: the diagnostic report names it" "$(grep -a '网络代理' "$RUN_OUT")"; fi
: >"$RELAY_DIR/proxy.log"
HTTP_PROXY="http://127.0.0.1:$ENV_PROXY_PORT" run_exe call LoginWithKey "[\"$NAMED_RELAY\",\"$KEY\"]"
if [ "$RUN_CODE" = 0 ] && grep -q "qv-relay.test" "$RELAY_DIR/env-proxy.log" && ! [ -s "$RELAY_DIR/proxy.log" ]; then
  pass "system proxy: the environment variable wins over it"
else failure "system proxy: the environment variable wins over it" "exit $RUN_CODE, err '$(cat "$RUN_ERR")'"; fi
: >"$RELAY_DIR/env-proxy.log"
HTTP_PROXY="http://127.0.0.1:$ENV_PROXY_PORT" run_exe call LoginWithKey "[\"$RELAY\",\"$KEY\"]"
if [ "$RUN_CODE" = 0 ] && ! [ -s "$RELAY_DIR/proxy.log" ] && ! [ -s "$RELAY_DIR/env-proxy.log" ]; then
  pass "system proxy: loopback never goes through a proxy"
else failure "system proxy: loopback never goes through a proxy" "exit $RUN_CODE, err '$(cat "$RUN_ERR")'"; fi
wine reg delete "$INET" /v ProxyEnable /f >/dev/null 2>&1
wine reg delete "$INET" /v ProxyServer /f >/dev/null 2>&1
wine reg delete "$INET" /v ProxyOverride /f >/dev/null 2>&1
for p in $PROXY_PIDS; do kill "$p" 2>/dev/null; done

# --- Claude Desktop's background gateway: outlives the configuring process --------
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
gateway_request() {  # key: a streamed request through the gateway; its answer in $RUN_OUT
  curl -s --max-time 10 "http://127.0.0.1:$GW_PORT/v1/messages" -H "x-api-key: $1" \
    -H 'content-type: application/json' -d '{"model":"claude-sonnet-4-5","stream":true,"max_tokens":16}' >"$RUN_OUT" 2>&1
}
if (exec 3<>"/dev/tcp/127.0.0.1/$GW_PORT") 2>/dev/null; then
  failure "background gateway" "port $GW_PORT is already taken on this machine: $(ss -ltnp "sport = :$GW_PORT" 2>/dev/null | tail -n +2)"
else
  mkdir -p "$PROFILE/AppData/Local/Programs/Claude"
  run_exe call LoginWithKey "[\"$RELAY\",\"$KEY\"]"
  run_exe call ConfigureApp '["claude_desktop","",false]'
  GW_PID=$(wait_for_gateway)
  if [ "$RUN_CODE" = 0 ] && grep -q '"check_status":"ok"' "$RUN_OUT" && [ -n "$GW_PID" ]; then
    pass "background gateway: configuring Claude Desktop starts it; it answers after the configuring process ended"
  else
    failure "background gateway: configuring Claude Desktop starts it; it answers after the configuring process ended" \
      "exit $RUN_CODE, err '$(cat "$RUN_ERR")', health '$(curl -s --max-time 3 "$GW_HEALTH")'"
  fi
  # Claude Desktop reads its library from the profile's AppData\Local\Claude-3p
  # (for the Store edition too); nothing is started at the older Roaming place.
  DESKTOP_LIBRARY="$PROFILE/AppData/Local/Claude-3p/configLibrary"
  if grep -q "$KEY" "$DESKTOP_LIBRARY/00000000-0000-4000-8000-0000000000cc.json" 2>/dev/null &&
    grep -q '"appliedId": "00000000-0000-4000-8000-0000000000cc"' "$DESKTOP_LIBRARY/_meta.json" 2>/dev/null &&
    [ ! -e "$PROFILE/AppData/Roaming/Claude-3p" ]; then
    pass "Claude Desktop: the library lands under the profile's AppData\\Local\\Claude-3p"
  else
    failure "Claude Desktop: the library lands under the profile's AppData\\Local\\Claude-3p" \
      "$(ls -R "$PROFILE/AppData/Local/Claude-3p" "$PROFILE/AppData/Roaming/Claude-3p" 2>&1 | head -20)"
  fi
  EXPECTED_RUN="\"$(winepath -w "$EXE" 2>/dev/null | tr -d '\r')\" gateway"
  if [ "$(run_value)" = "$EXPECTED_RUN" ]; then pass "background gateway: the Run value names the .exe with gateway"
  else failure "background gateway: the Run value names the .exe with gateway" "got '$(run_value)', expected '$EXPECTED_RUN'"; fi

  gateway_request "$KEY"
  if grep -q '"text":"pong"' "$RUN_OUT"; then pass "background gateway: a streamed request reaches the relay with the key"
  else failure "background gateway: a streamed request reaches the relay with the key" "answer '$(head -c 300 "$RUN_OUT")'"; fi
  # Another process switches to the second key: the same gateway uses it
  # at the next request, and refuses the first.
  run_exe call LoginWithKey "[\"$RELAY\",\"sk-e2e-second-key-00002\"]"
  run_exe call ConfigureApp '["claude_desktop","",false]'
  gateway_request sk-e2e-second-key-00002
  second_ok=$(grep -c '"text":"pong"' "$RUN_OUT")
  gateway_request "$KEY"
  if [ "$second_ok" = 1 ] && ! grep -q pong "$RUN_OUT" && [ "$(gateway_pid)" = "$GW_PID" ]; then
    pass "background gateway: a key configured by another process is used at the next request"
  else
    failure "background gateway: a key configured by another process is used at the next request" \
      "second key answered: $second_ok, first key now '$(head -c 200 "$RUN_OUT")', pid $(gateway_pid) (was $GW_PID)"
  fi
  run_exe call LoginWithKey "[\"$RELAY\",\"$KEY\"]"
  run_exe call ConfigureApp '["claude_desktop","",false]'

  timeout 20 wine "$EXE" gateway >"$RUN_OUT" 2>"$RUN_ERR" </dev/null
  RUN_CODE=$?
  if [ "$RUN_CODE" = 1 ] && [ "$(tr -d '\r' <"$RUN_ERR")" = "本地网关已在运行（进程 $GW_PID）" ]; then
    pass "background gateway: a second start exits at once, naming the one that serves"
  else failure "background gateway: a second start exits at once, naming the one that serves" "exit $RUN_CODE, err '$(cat "$RUN_ERR")'"; fi
fi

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

# Installs the real program in a folder and updates it; UPDATE_CODE is the
# update call's exit code. Extra arguments are environment settings for it.
update_in() {  # unix folder, [VAR=value...]
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$EXE" "$dir/qorvane-assistant.exe"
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
if [ -n "${GW_PID:-}" ]; then
  GW_DIR=$WINEPREFIX/drive_c/qv-gateway
  rm -rf "$GW_DIR"
  mkdir -p "$GW_DIR"
  cp "$EXE" "$GW_DIR/qorvane-assistant.exe"
  # The gateway runs from the executable being updated.
  wine taskkill /f /pid "$GW_PID" >/dev/null 2>&1 </dev/null
  for _ in $(seq 50); do [ -z "$(gateway_pid)" ] && break; sleep 0.2; done
  wine "$GW_DIR/qorvane-assistant.exe" call StartGateway >/dev/null 2>&1 </dev/null
  OLD_GW=$(gateway_pid)
  update_in "$GW_DIR"
  updated "self-update with the gateway running: the new version replaces the executable" "$GW_DIR"
  for _ in $(seq 50); do grep -q 'qv-gateway\\qorvane-assistant.exe"\? gateway' "$TOOL_LOG" && break; sleep 0.2; done
  if [ -n "$OLD_GW" ] && [ -z "$(gateway_pid)" ] && grep -q 'qv-gateway\\qorvane-assistant.exe"\? gateway' "$TOOL_LOG"; then
    pass "self-update with the gateway running: the old gateway ended, the new version's gateway was started"
  else
    failure "self-update with the gateway running: the old gateway ended, the new version's gateway was started" \
      "before: '$OLD_GW', now: '$(gateway_pid)', tool log '$(cat "$TOOL_LOG")'"
  fi

  rm -rf "$GW_DIR"
  mkdir -p "$GW_DIR"
  cp "$EXE" "$GW_DIR/qorvane-assistant.exe"
  wine "$GW_DIR/qorvane-assistant.exe" call StartGateway >/dev/null 2>&1 </dev/null
  OLD_GW=$(gateway_pid)
  update_in "$GW_DIR" QV_FAKE_TOOL_EXIT=3 QV_FAKE_TOOL_STAY_MS=0
  restored "self-update with the gateway running: a new version that exits at once: the old version is back" \
    "$GW_DIR" "更新失败：新版程序启动后立即退出（退出码 3）"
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

# --- the window: the served page in Edge's app mode, ending with the page ------------
# A stand-in msedge.exe in Edge's install folder records how it was started;
# the test then plays the page: it opens the event stream and closes it.
: >"$TOOL_LOG"
wine "$EXE" >/dev/null 2>&1 </dev/null &
WINDOW_PID=$!
for _ in $(seq 100); do grep -q -- '--app=' "$TOOL_LOG" 2>/dev/null && break; sleep 0.2; done
edge_line=$(grep -- '--app=' "$TOOL_LOG" | head -1)
page_url=$(printf '%s' "$edge_line" | grep -o -- '--app=http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' | sed 's/^--app=//')
if [ -n "$page_url" ] && [[ "$edge_line" == *"--window-size=1180,780"* ]] &&
   [[ "$edge_line" == *"--user-data-dir=C:\\users\\$WIN_USER\\.qorvane-ai-assistant\\browser-window"* ]]; then
  pass "window: Edge is started in app mode on the served page"
else
  failure "window: Edge is started in app mode on the served page" "edge log: '$edge_line'"
fi
if [ -n "$page_url" ] && curl -fsS "$page_url" | grep -qi '<html'; then pass "window: the page is served"
else failure "window: the page is served" "from '$page_url'"; fi
events_url="${page_url%%/\?*}/events?token=${page_url##*token=}"
curl -sN --max-time 3 "$events_url" >"$RELAY_DIR/events" 2>/dev/null
ended=no
for _ in $(seq 150); do kill -0 "$WINDOW_PID" 2>/dev/null || { ended=yes; break; }; sleep 0.2; done
if [ "$ended" = yes ] && grep -q '^: open' "$RELAY_DIR/events"; then pass "window: the program ends once the page has closed"
else
  failure "window: the program ends once the page has closed" "ended=$ended, events '$(head -c 200 "$RELAY_DIR/events")'"
  kill "$WINDOW_PID" 2>/dev/null
fi

printf '\n%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
