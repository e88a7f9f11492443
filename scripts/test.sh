#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests
# through CTest, then the page's tests (unit and end-to-end), then the fuzz
# targets for a bounded time, the C++ suite under the sanitizers, then the
# Windows program cross-built and tested under Wine. Ends with a table of
# each stage's wall-clock and CPU time (printed on failure too).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh

stage "install packages" bash scripts/install-deps.sh --tests
# Builds and test runs take one job per core, capped by memory at about
# 2 GB a job (scripts/jobs.sh); the stage table names the count.
export QV_JOBS=$(bash scripts/jobs.sh)
QV_STAGE_NOTE="jobs: $QV_JOBS (cores: $(nproc))"
# Every build below compiles through ccache (installed with the test
# packages): objects an earlier run compiled, from any checkout on this
# machine, are reused; a fresh machine simply compiles everything. CMake
# takes the launcher from these variables when it first configures a tree.
export CCACHE_BASEDIR=$PWD CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
stage "build (program, tests)" bash scripts/build.sh -DQV_BUILD_TESTS=ON
# QV_JOBS at a time, except the tests that bound the servers' resident memory,
# which run alone afterwards so no other test's load touches their figures.
stage "C++ tests (CTest)" bash -c 'cd build && ctest -j"$QV_JOBS" --output-on-failure -E FlatMemory &&
  ctest --output-on-failure -R FlatMemory'
# The page: its unit tests, then the browser tests, which drive
# build/qorvane-assistant in serve mode with Chromium (screenshots land in
# test-artifacts/e2e/). The build above installed the page's npm packages.
stage "page unit tests" bash -c 'cd frontend && npm test'
stage "page browser tests" bash -c 'cd frontend && npm run test:e2e'
# Fuzzing: every tests/fuzz target, built with clang, libFuzzer, ASan and
# UBSan into build-fuzz/, runs 30 seconds on its seed corpus; a crash fails.
stage "fuzz targets (build, 30 s each)" bash scripts/fuzz.sh 30
# The C++ suite once more under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/).
stage "sanitizer suite (build, run)" bash scripts/test-sanitizers.sh
# The Windows program: cross-built with mingw-w64, its C++ test suites and
# end-to-end runs under Wine (QV_SKIP_WINDOWS=1 leaves them out).
if [ "${QV_SKIP_WINDOWS:-}" != 1 ]; then
  stage "Windows build" bash scripts/build-windows.sh
  stage "Windows tests (Wine)" bash scripts/test-windows.sh
fi
