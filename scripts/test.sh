#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests
# through CTest, then the page's tests (unit and end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure)
if [ -f frontend/package.json ] && grep -q '"test"' frontend/package.json; then
  (cd frontend && npm test)
fi
