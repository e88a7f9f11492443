#!/usr/bin/env bash
# Configures and builds everything (page included) into ./build.
#
# A unity build: each target's sources are compiled a few at a time in one
# file, so the heavy Asio/Beast and JSON headers are parsed far fewer times
# (a fresh build of the tree with its tests on two cores: 5 minutes instead
# of 11). -DCMAKE_UNITY_BUILD=OFF builds one file at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON "$@" >/dev/null
ninja -C build -j"$(bash scripts/jobs.sh)"
