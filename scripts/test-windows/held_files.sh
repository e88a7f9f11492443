#!/usr/bin/env bash
# Sourced by scripts/test-windows.sh, in its shell: settings files that
# another program holds open or that the user marked read-only.

# --- a file held open by another program: tried again, then a clear error ----------
SETTINGS_WIN="C:\\users\\$WIN_USER\\.claude\\settings.json"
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
