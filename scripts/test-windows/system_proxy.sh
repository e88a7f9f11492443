#!/usr/bin/env bash
# Sourced by scripts/test-windows.sh, in its shell: the user's system proxy.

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
