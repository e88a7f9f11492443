#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests
# through CTest, then the page's tests (unit and end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure)
# The page: its unit tests, then the browser tests, which drive
# build/qorvane-assistant in serve mode with Chromium (screenshots land in
# test-artifacts/e2e/). The build above installed the page's npm packages.
(cd frontend && npm test && npm run test:e2e)
