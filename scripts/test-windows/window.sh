#!/usr/bin/env bash
# Sourced by scripts/test-windows.sh, in its shell: the window.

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
