# Sourced by scripts/test-sanitizers.sh and scripts/fuzz.sh: both use one
# clang tree, build-asan/, in which every source file is compiled once with
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage hooks
# (the QV_BUILD_FUZZ block of CMakeLists.txt). The C++ test suite and the
# fuzz targets link the same objects, so the program is compiled once for
# both instead of once per tool.
configure_clang_tree() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="-O1 -fno-omit-frame-pointer" \
    -DQV_BUILD_FUZZ=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_WINDOW=OFF >/dev/null
}
