#!/usr/bin/env bash
# Sourced by scripts/test-windows.sh, in its shell: the C++ test suites built for Windows, and
# the gateway's once more over TLS.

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
