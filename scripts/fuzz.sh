#!/usr/bin/env bash
# Builds every fuzz target (tests/fuzz/<name>_fuzz.cpp) with clang's
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in the clang
# tree ./build-asan (shared with the sanitizer suite, see
# scripts/clang_tree.sh), then runs each for a bounded time on its seed
# corpus (tests/fuzz/corpus/<name>/). Any crash fails the script; the
# crashing input is left in build-asan/crashes/<name>/ (add it to the seed
# corpus with the fix, as a regression case).
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET]     (default 30, at most 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
if (( seconds > 60 )); then seconds=60; fi

source scripts/clang_tree.sh
configure_clang_tree
ninja -C build-asan -j"${QV_JOBS:-2}" fuzz_targets

status=0
for source in tests/fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  name=${target%_fuzz}
  # New inputs go to a working corpus; the committed seeds stay as they are.
  work=build-asan/corpus/$name
  crashes=build-asan/crashes/$name
  log=build-asan/$target.log
  mkdir -p "$work" "$crashes"
  if "build-asan/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz $name: ${runs:-?} executions in ${seconds}s, no crash"
  else
    echo "fuzz $name: FAILED (inputs in $crashes)"
    tail -40 "$log"
    status=1
  fi
done
exit $status
