#!/usr/bin/env bash
# Start-up benchmark: `qorvane-assistant call GetAppVersion` (the command
# line: no window, no gateway) against `curl --version`, the smallest
# program that loads libcurl. Each is run ROUNDS times in turn after one
# warm-up; the figures are the medians of /usr/bin/time's wall time and peak
# resident memory, with the ratio of the medians.
#
#   bench/start.sh [BUILD_DIR]      (default: build; ROUNDS=20)
#
# Needs /usr/bin/time (Debian package "time"). Figures vary with the
# machine's load: compare the ratios, not the absolute numbers.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
exe="$build/qorvane-assistant"
[ -x "$exe" ] || { echo "no $exe: build it first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 2; }
rounds=${ROUNDS:-20}

work=$(mktemp -d /tmp/qv-start-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The command line reads the data folder; an empty home keeps the user's out.
export HOME="$work/home"
mkdir -p "$HOME"

# One run: "<wall seconds> <peak KiB>" appended to the file.
run() {
  local out=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/one" "$@" >/dev/null 2>&1 || true
  tail -1 "$work/one" >>"$out"
}

run "$work/warm" "$exe" call GetAppVersion
run "$work/warm" curl --version
for _ in $(seq "$rounds"); do
  run "$work/app" "$exe" call GetAppVersion
  run "$work/curl" curl --version
done

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
app_s=$(awk '{print $1}' "$work/app" | median)
curl_s=$(awk '{print $1}' "$work/curl" | median)
app_kib=$(awk '{print $2}' "$work/app" | median)
curl_kib=$(awk '{print $2}' "$work/curl" | median)
libs=$(HOME="$HOME" LD_DEBUG=files "$exe" call GetAppVersion 2>&1 >/dev/null | grep -c "calling init:" || true)

echo "Start-up on $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), medians of $rounds runs"
printf "%-34s %12s %12s %8s\n" "figure" "call" "curl" "ratio"
printf "%-34s %12s %12s %8s\n" "wall time (s)" "$app_s" "$curl_s" "$(awk -v a="$app_s" -v b="$curl_s" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
printf "%-34s %12s %12s %8s\n" "peak resident memory (KiB)" "$app_kib" "$curl_kib" "$(awk -v a="$app_kib" -v b="$curl_kib" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
printf "%-34s %12s\n" "shared objects initialised by call" "$libs"
