#!/usr/bin/env bash
# Installs what is missing on Debian 12.
#
#   scripts/install-deps.sh           what building and running the program
#                                     needs: the compiler, CMake and Ninja,
#                                     the libraries, WebKitGTK for the window,
#                                     Chinese fonts, and Node.js/npm for the
#                                     page (from apt only when node or npm is
#                                     missing, so a newer one is kept)
#   scripts/install-deps.sh --tests   that, and what the tests add:
#                                     GoogleTest, cpp-httplib for the fakes,
#                                     Chromium and Xvfb for the browser and
#                                     window tests, clang with its sanitizer
#                                     and libFuzzer runtimes, the sqlite3
#                                     command, and mingw-w64 and Wine for the
#                                     Windows build and its tests
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  nlohmann-json3-dev libcurl4-openssl-dev
  libtomlplusplus-dev libyaml-cpp-dev libsqlite3-dev libssl-dev
  libboost1.81-dev libwebkit2gtk-4.1-dev fonts-noto-cjk fonts-noto-color-emoji
)
if [ "${1:-}" = --tests ]; then
  packages+=(
    libgtest-dev libgmock-dev libcpp-httplib-dev sqlite3 ccache
    # Commands the test scripts run: curl and python3 (the Windows
    # end-to-end checks), ss (iproute2) to name a port's holder.
    curl iproute2
    chromium xvfb xauth
    clang libclang-rt-14-dev
    # The Windows build and its tests (scripts/build-windows.sh, test-windows.sh).
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
    wine wine64 dpkg-dev tcl python3 googletest
  )
fi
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
