#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12: the
# compiler, the libraries, Chromium and Xvfb for the browser and window
# tests, clang with its sanitizer and libFuzzer runtimes for the fuzz
# targets, mingw-w64 and Wine for the Windows build, and Node.js/npm from
# apt only when they are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev
  libtomlplusplus-dev libyaml-cpp-dev libsqlite3-dev libssl-dev
  libboost1.81-dev libwebkit2gtk-4.1-dev libgtest-dev libgmock-dev
  chromium xvfb xauth fonts-noto-cjk fonts-noto-color-emoji sqlite3 ca-certificates
  clang libclang-rt-14-dev
  # The Windows build and its tests (scripts/build-windows.sh, test-windows.sh).
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 dpkg-dev tcl python3 googletest
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
