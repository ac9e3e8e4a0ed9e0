# shellcheck shell=bash
# The one AddressSanitizer + UBSan build, shared by the asan stage (its tests) and scripts/fuzz
# (its libFuzzer targets): clang, coverage for libFuzzer on the whole tree, the Qt window and
# the tests included. Whichever runs first builds it; the other finds it built.
# Source it from the repository's root, then: build_asan
asan_build_dir=build/asan

build_asan() {
    # clang comes with scripts/setup's packages; its sanitizer and libFuzzer runtimes are only a
    # recommendation of clang, which scripts/setup does not install.
    . scripts/lib/packages.sh
    need_packages "${asan_packages[@]}"
    # A folder configured earlier with another compiler (gcc) is made again: CMake cannot switch
    # the compiler of a configured folder.
    if [ -f "$asan_build_dir/CMakeCache.txt" ] &&
        ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$asan_build_dir/CMakeCache.txt"; then
        rm -rf "$asan_build_dir"
    fi
    CC=clang CXX=clang++ scripts/setup "$asan_build_dir" -DMENDRIX_SANITIZE=address \
        -DMENDRIX_BUILD_FUZZERS=ON -DMENDRIX_BUILD_BENCHMARKS=OFF
}
