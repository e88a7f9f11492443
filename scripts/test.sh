#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests
# through CTest, then the page's tests (unit and end-to-end), then the fuzz
# targets for a bounded time, the C++ suite under the sanitizers, then the
# Windows program cross-built and tested under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure)
# The page: its unit tests, then the browser tests, which drive
# build/qorvane-assistant in serve mode with Chromium (screenshots land in
# test-artifacts/e2e/). The build above installed the page's npm packages.
(cd frontend && npm test && npm run test:e2e)
# Fuzzing: every tests/fuzz target, built with clang, libFuzzer, ASan and
# UBSan into build-fuzz/, runs 30 seconds on its seed corpus; a crash fails.
bash scripts/fuzz.sh 30
# The C++ suite once more under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/).
bash scripts/test-sanitizers.sh
# The Windows program: cross-built with mingw-w64, its C++ test suites and
# end-to-end runs under Wine (QV_SKIP_WINDOWS=1 leaves them out).
if [ "${QV_SKIP_WINDOWS:-}" != 1 ]; then
  bash scripts/build-windows.sh
  bash scripts/test-windows.sh
fi
