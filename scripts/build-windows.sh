#!/usr/bin/env bash
# Cross-builds qorvane-assistant.exe for 64-bit Windows with Debian's
# mingw-w64 into ./build-windows, together with its C++ test suites.
#
# The libraries that Debian ships only for Linux are built for Windows from
# Debian's own source packages, once, into build-windows/deps; a later run
# reuses them. Header-only libraries (nlohmann-json, toml++, Boost) come from
# the host's -dev packages through folders that hold them alone, so no Linux
# header from /usr/include is ever seen by the cross compiler.
#
# Usage: scripts/build-windows.sh [extra CMake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/build-windows
DEPS=$OUT/deps
SRC=$DEPS/src
PREFIX=$DEPS/prefix
JOBS=$(bash "$ROOT/scripts/jobs.sh")
TRIPLE=x86_64-w64-mingw32
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

log() { printf '[build-windows] %s\n' "$*" >&2; }

# --- host packages -----------------------------------------------------------
packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 dpkg-dev tcl cmake ninja-build python3
  nlohmann-json3-dev libtomlplusplus-dev libboost1.81-dev googletest
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

mkdir -p "$SRC" "$PREFIX/include" "$PREFIX/lib"

# --- Debian source packages --------------------------------------------------
# `apt-get source` needs a deb-src entry; it is added once, beside the
# machine's own sources, for the same archive.
ensure_deb_src() {
  if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then return; fi
  log "adding a deb-src entry for Debian 12"
  $SUDO tee /etc/apt/sources.list.d/qorvane-deb-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  $SUDO apt-get update -qq
}

# Unpacks Debian's source of `package` into $SRC/<package> (once).
fetch_source() {
  local package=$1
  [ -f "$SRC/$package/.unpacked" ] && return
  ensure_deb_src
  log "fetching the source of $package"
  rm -rf "$SRC/$package" "$SRC/$package.tmp"
  mkdir -p "$SRC/$package.tmp"
  (cd "$SRC/$package.tmp" && apt-get source -qq "$package" >/dev/null 2>&1 ||
     (cd "$SRC/$package.tmp" && apt-get source "$package"))
  local dir
  dir=$(find "$SRC/$package.tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)
  mv "$dir" "$SRC/$package"
  rm -rf "$SRC/$package.tmp"
  touch "$SRC/$package/.unpacked"
}

cross_cmake() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
}

# Each library is built once; its stamp records that it was installed.
stamp() { echo "$DEPS/.$1.done"; }

build_curl() {
  [ -f "$(stamp curl)" ] && return
  fetch_source curl
  log "building curl (Schannel) for Windows"
  rm -rf "$DEPS/build/curl"
  cross_cmake -S "$SRC/curl" -B "$DEPS/build/curl" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_MANUAL=OFF \
    -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none
  ninja -C "$DEPS/build/curl" -j"$JOBS" install >/dev/null
  touch "$(stamp curl)"
}

build_yaml_cpp() {
  [ -f "$(stamp yaml-cpp)" ] && return
  fetch_source yaml-cpp
  log "building yaml-cpp for Windows"
  rm -rf "$DEPS/build/yaml-cpp"
  cross_cmake -S "$SRC/yaml-cpp" -B "$DEPS/build/yaml-cpp" \
    -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF -DYAML_CPP_BUILD_CONTRIB=OFF -DYAML_BUILD_SHARED_LIBS=OFF
  ninja -C "$DEPS/build/yaml-cpp" -j"$JOBS" install >/dev/null
  touch "$(stamp yaml-cpp)"
}

# SQLite's single-file source is generated on the host (it needs tclsh), then
# compiled for Windows.
build_sqlite() {
  [ -f "$(stamp sqlite)" ] && return
  fetch_source sqlite3
  log "building SQLite for Windows"
  local b=$DEPS/build/sqlite
  rm -rf "$b" && mkdir -p "$b"
  (cd "$b" && "$SRC/sqlite3/configure" >/dev/null && make -j"$JOBS" sqlite3.c >/dev/null)
  ${CMAKE_C_COMPILER_LAUNCHER:-} $TRIPLE-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 -DSQLITE_OMIT_LOAD_EXTENSION \
    -c "$b/sqlite3.c" -o "$b/sqlite3.o"
  rm -f "$PREFIX/lib/libsqlite3.a"
  $TRIPLE-ar rcs "$PREFIX/lib/libsqlite3.a" "$b/sqlite3.o"
  cp "$b/sqlite3.h" "$b/sqlite3ext.h" "$PREFIX/include/"
  touch "$(stamp sqlite)"
}

# Debian's libcpp-httplib-dev holds only the declaration half of a split
# header; the source package's single header holds both.
build_httplib() {
  [ -f "$(stamp httplib)" ] && return
  fetch_source cpp-httplib
  cp "$SRC/cpp-httplib/httplib.h" "$PREFIX/include/httplib.h"
  touch "$(stamp httplib)"
}

build_googletest() {
  [ -f "$(stamp googletest)" ] && return
  log "building GoogleTest for Windows"
  rm -rf "$DEPS/build/googletest"
  cross_cmake -S /usr/src/googletest -B "$DEPS/build/googletest" -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON
  ninja -C "$DEPS/build/googletest" -j"$JOBS" install >/dev/null
  touch "$(stamp googletest)"
}

# Header-only libraries: a folder per library that holds a link to it alone.
link_headers() {
  local inc=$DEPS/host-headers
  mkdir -p "$inc"
  ln -sfn /usr/include/boost "$inc/boost"
  ln -sfn /usr/include/nlohmann "$inc/nlohmann"
  ln -sfn /usr/include/toml++ "$inc/toml++"
}

# The built libraries are also kept in the user's cache folder, under a key
# made of everything that shapes them: this script, the toolchain file, the
# cross compiler's version and the versions of the sources. A new checkout on
# this machine (a CI run, say) copies them instead of building them again;
# CMake's package files in the prefix hold no absolute path.
SOURCE_PACKAGES=(curl yaml-cpp sqlite3 cpp-httplib)
LIBRARIES=(curl yaml-cpp sqlite httplib googletest)  # their stamps
deps_key() {
  ensure_deb_src
  {
    sha256sum "$ROOT/scripts/build-windows.sh" "$TOOLCHAIN" | cut -d' ' -f1
    $TRIPLE-gcc-posix --version | head -n1
    for package in "${SOURCE_PACKAGES[@]}"; do
      apt-cache showsrc --only-source "$package" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -n1
    done
    dpkg-query -W -f='${Version}\n' googletest
  } | sha256sum | cut -c1-16
}
all_built() { for lib in "${LIBRARIES[@]}"; do [ -f "$(stamp "$lib")" ] || return 1; done; }

CACHED=""
if ! all_built; then
  CACHED=${XDG_CACHE_HOME:-$HOME/.cache}/qorvane-assistant/windows-deps-$(deps_key)
  if [ -f "$CACHED/.complete" ]; then
    log "copying the libraries built for Windows from $CACHED"
    rm -rf "$PREFIX" && cp -a "$CACHED/prefix" "$PREFIX"
    for lib in "${LIBRARIES[@]}"; do touch "$(stamp "$lib")"; done
  fi
fi

if ! all_built; then
  # Sources first, one at a time (the first may add the deb-src entry and
  # update apt's lists); then the libraries side by side: curl's configure
  # step and SQLite's one large file each keep a single core busy.
  for package in "${SOURCE_PACKAGES[@]}"; do fetch_source "$package"; done
  pids=()
  build_curl & pids+=($!)
  build_sqlite & pids+=($!)
  (build_yaml_cpp && build_httplib && build_googletest) & pids+=($!)
  failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [ "$failed" = 0 ] || { log "building the libraries for Windows failed"; exit 1; }
  if [ -n "$CACHED" ]; then
    rm -rf "$CACHED.tmp" && mkdir -p "$CACHED.tmp" && cp -a "$PREFIX" "$CACHED.tmp/prefix" &&
      touch "$CACHED.tmp/.complete" && rm -rf "$CACHED" && mv "$CACHED.tmp" "$CACHED" ||
      log "could not keep the libraries in $CACHED (they are rebuilt next time)"
  fi
fi
link_headers

# --- the program and its test suites ------------------------------------------
log "building qorvane-assistant.exe"
# -Os: the smallest download, and the quickest to compile. A unity build:
# each target's sources are compiled a few at a time in one file, so the
# heavy Asio/Beast and JSON headers are parsed far fewer times (a fresh
# build of the tree on two cores: 3 minutes instead of 7).
cmake -S . -B "$OUT/app" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_UNITY_BUILD=ON -DQV_WINDOWS_DEPS="$PREFIX" -DQV_HOST_HEADERS="$DEPS/host-headers" -DQV_BUILD_TESTS=ON \
  "$@" >/dev/null
ninja -C "$OUT/app" -j"$JOBS"
log "built $OUT/app/qorvane-assistant.exe"
