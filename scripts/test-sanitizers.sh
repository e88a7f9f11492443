#!/usr/bin/env bash
# Builds the program and its C++ tests once more with AddressSanitizer and
# UndefinedBehaviorSanitizer in the clang tree build-asan/ (shared with the
# fuzz targets, see scripts/clang_tree.sh) and runs the suite there; any
# report of either fails the run. The window shell is left out (GTK and
# WebKit are not built with the sanitizers), and so are the tests that bound
# the servers' resident memory: the sanitizer's own quarantine makes those
# figures meaningless here (the ordinary build checks them).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/clang_tree.sh
configure_clang_tree
ninja -C build-asan -j"${QV_JOBS:-2}"
cd build-asan
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest -j2 --output-on-failure -E 'FlatMemory'
