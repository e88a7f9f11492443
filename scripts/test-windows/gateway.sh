#!/usr/bin/env bash
# Sourced by scripts/test-windows.sh, in its shell: Claude Desktop's background gateway.

# --- Claude Desktop's background gateway: outlives the configuring process --------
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
