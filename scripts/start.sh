#!/usr/bin/env bash
# Installs what building and running need (not the test tools), builds the
# program without its tests, and starts the assistant.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DQV_BUILD_TESTS=OFF
exec ./build/qorvane-assistant "$@"
