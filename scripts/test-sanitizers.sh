#!/usr/bin/env bash
# Builds the program and its C++ tests once more with AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-asan and runs the suite there; any
# report of either fails the run. The window shell is left out (GTK and
# WebKit are not built with the sanitizers), and so are the tests that bound
# the servers' resident memory: the sanitizer's own quarantine makes those
# figures meaningless here (the ordinary build checks them). The tree is a
# unity build: each target's sources are compiled a few at a time in one
# file, so the heavy Boost.Beast/Asio and JSON headers are parsed and
# instrumented far fewer times: a fresh build of the tree took 15 CPU-minutes
# instead of 28 (8 minutes instead of 15 on two cores).
set -euo pipefail
cd "$(dirname "$0")/.."
# GCC 12 with the sanitizers' instrumentation at -O1 reports "may be used
# uninitialized" inside libstdc++'s <regex> (the tests' patterns), where
# nothing is; the ordinary build keeps the warning for our own code.
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -Wno-maybe-uninitialized"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" -DQV_BUILD_WINDOW=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
jobs=$(bash scripts/jobs.sh)
ninja -C build-asan -j"$jobs"
cd build-asan
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest -j"$jobs" --output-on-failure -E 'FlatMemory'
