#!/usr/bin/env bash
# Prints how many compile or test jobs this machine takes at once: one per
# core, but no more than one per 2 GB of available memory (a unity-built
# translation unit of the gateway or the tests peaks near that), and at
# least one. QV_JOBS, when set, wins.
set -euo pipefail
if [ -n "${QV_JOBS:-}" ]; then echo "$QV_JOBS"; exit 0; fi
cores=$(nproc 2>/dev/null || echo 2)
mem_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || echo 0)
by_memory=$(( mem_kb / (2 * 1024 * 1024) ))
jobs=$cores
if [ "$by_memory" -gt 0 ] && [ "$by_memory" -lt "$jobs" ]; then jobs=$by_memory; fi
[ "$jobs" -ge 1 ] || jobs=1
echo "$jobs"
