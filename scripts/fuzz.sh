#!/usr/bin/env bash
# Builds every fuzz target (tests/fuzz/<name>_fuzz.cpp) with clang's
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-fuzz, then runs each for a bounded time on its seed corpus
# (tests/fuzz/corpus/<name>/). Any crash fails the script; the crashing input
# is left in build-fuzz/crashes/<name>/ (add it to the seed corpus with the
# fix, as a regression case).
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET]     (default 30, at most 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
if (( seconds > 60 )); then seconds=60; fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DQV_BUILD_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_PAGE=OFF -DQV_BUILD_WINDOW=OFF >/dev/null
ninja -C build-fuzz -j"$(bash scripts/jobs.sh)" fuzz_targets

# The targets run side by side, one per core (QV_JOBS, default: the number
# of cores): each still has a core of its own for its whole time.
parallel=$(bash scripts/jobs.sh)
run_target() {
  local source=$1 target name work crashes log
  target=$(basename "$source" .cpp)
  name=${target%_fuzz}
  # New inputs go to a working corpus; the committed seeds stay as they are.
  work=build-fuzz/corpus/$name
  crashes=build-fuzz/crashes/$name
  log=build-fuzz/$target.log
  mkdir -p "$work" "$crashes"
  if "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz $name: ${runs:-?} executions in ${seconds}s, no crash" >"build-fuzz/$target.result"
  else
    { echo "fuzz $name: FAILED (inputs in $crashes)"; tail -40 "$log"; } >"build-fuzz/$target.result"
    return 1
  fi
}

status=0
targets=(tests/fuzz/*_fuzz.cpp)
rm -f build-fuzz/*.result
for source in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= parallel )); do wait -n || true; done
  run_target "$source" &
done
wait
# Each target's result file says how it ended; one without a file ended
# before it could say.
for source in "${targets[@]}"; do
  target=$(basename "$source" .cpp)
  result=build-fuzz/$target.result
  if [ ! -f "$result" ]; then echo "fuzz ${target%_fuzz}: no result"; status=1; continue; fi
  cat "$result"
  head -n1 "$result" | grep -q ': FAILED' && status=1
done
exit $status
