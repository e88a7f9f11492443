# Sourced by the test command: `stage NAME COMMAND...` runs one stage and
# notes its wall-clock and CPU time (user + system of everything it ran);
# the table of all stages is printed when the script ends, failed or not.
QV_STAGE_ROWS=()

QV_STAGE_TIMES=$(mktemp)

# Prints the finished children's user + system seconds. `times` must run in
# this shell (a command substitution would report its own children), so its
# second line, e.g. "1m2.500s 0m3.250s", goes through a file.
_qv_children_cpu() {
  times >"$QV_STAGE_TIMES"
  sed -n 2p "$QV_STAGE_TIMES" | awk '{
    t = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
    printf "%.1f", t }'
}

stage() {
  local name=$1
  shift
  local start cpu0 status=0
  start=$(date +%s.%N)
  _qv_children_cpu >"$QV_STAGE_TIMES.cpu"
  cpu0=$(cat "$QV_STAGE_TIMES.cpu")
  printf '\n=== %s ===\n' "$name"
  "$@" || status=$?
  local wall cpu
  wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  _qv_children_cpu >"$QV_STAGE_TIMES.cpu"
  cpu=$(awk -v a="$cpu0" -v b="$(cat "$QV_STAGE_TIMES.cpu")" 'BEGIN { printf "%.1f", b - a }')
  QV_STAGE_ROWS+=("$name|$wall|$cpu|$([ $status = 0 ] && echo ok || echo "FAILED ($status)")")
  return $status
}

_qv_stage_table() {
  local status=$?
  [ ${#QV_STAGE_ROWS[@]} -eq 0 ] && return $status
  printf '\n%-36s %10s %10s  %s\n' "stage" "wall s" "cpu s" "result"
  local row total=0
  for row in "${QV_STAGE_ROWS[@]}"; do
    IFS='|' read -r n w c r <<<"$row"
    printf '%-36s %10s %10s  %s\n' "$n" "$w" "$c" "$r"
    total=$(awk -v a="$total" -v b="$w" 'BEGIN { printf "%.1f", a + b }')
  done
  printf '%-36s %10s\n' "total" "$total"
  [ -n "${QV_STAGE_NOTE:-}" ] && printf '%s\n' "$QV_STAGE_NOTE"
  rm -f "$QV_STAGE_TIMES" "$QV_STAGE_TIMES.cpu"
  return $status
}
trap _qv_stage_table EXIT
