#!/usr/bin/env bash
# Sourced by scripts/test-windows.sh, in its shell: signing in, finding the tools and
# configuring them, with the Linux build as the reference for the bytes.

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
cherry_schema="$(sed -n '/kCherrySchema = R"(/,/)";/p' tests/testing/cherry_database.h | sed '1d;$d')"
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
