#!/bin/bash
# Installs what is missing, builds every deliverable (release, 32-bit,
# address/undefined and thread sanitizers, Windows, fuzz targets) and runs
# all tests, stage by stage; the first failure ends the run.
#   scripts/test.sh            every stage
#   scripts/test.sh --quick    the release build and its unit and protocol tests
set -e
cd "$(dirname "$0")/.."
QUICK=0
case "$1" in
  "") ;;
  --quick) QUICK=1 ;;
  *) echo "usage: scripts/test.sh [--quick]"; exit 2 ;;
esac
JOBS=$(nproc)
# Dialogue tests spend much of their time waiting for the engine's clock or
# for input: twice as many as there are cores keep the cores busy. Games
# under XBoard run one at a time, since they play on the clock.
TEST_JOBS=$((JOBS * 2))
if [ $QUICK = 1 ]; then scripts/install_deps.sh --quick-tests; else scripts/install_deps.sh --tests; fi

STARTED=$SECONDS
STAGE_STARTED=$SECONDS
section() {
    [ -n "$STAGE" ] && echo "--- $STAGE: $((SECONDS - STAGE_STARTED)) s"
    STAGE="$*"
    STAGE_STARTED=$SECONDS
    echo; echo "=== $* ==="
}

# ---- the stages, in the order they run; a new build gets a stage function
# ---- of its own here and a line in the list at the end.

release_build() {
    section "release build"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build -j"$JOBS"
}

quick_tests() {
    section "release unit and protocol tests"
    (cd build && ctest --output-on-failure -j"$TEST_JOBS" -L "unit|protocol")
}

release_tests() {
    section "release tests"
    # everything but the games under XBoard, which then run one at a time
    (cd build && ctest --output-on-failure -j"$TEST_JOBS" -LE xboard)
    (cd build && ctest --output-on-failure -j1 -L xboard)
}

sanitizer_tests() {
    section "address and undefined-behaviour sanitizer build"
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORLEN_SANITIZE=ON -DQUORLEN_FAST_TESTS=ON >/dev/null
    cmake --build build-asan -j"$JOBS" --target quorlen unit_tests fake_endprobe endprobe64 egbbgen datagen
    section "sanitizer tests (fast subset)"
    (cd build-asan && QUORLEN_FAST=1 ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
       ctest --output-on-failure -j"$TEST_JOBS" -L "unit|protocol")
}

thread_sanitizer_tests() {
    section "thread sanitizer build"
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLEN_TSAN=ON -DQUORLEN_FAST_TESTS=ON >/dev/null
    cmake --build build-tsan -j"$JOBS" --target quorlen
    section "thread sanitizer tests"
    (cd build-tsan && QUORLEN_FAST=1 TSAN_OPTIONS="suppressions=$(pwd)/../tests/tsan.supp halt_on_error=1" \
       ctest --output-on-failure -L threads)
}

windows_tests() {
    section "Windows build (mingw-w64) and its tests under Wine"
    # The folder for Windows, by its one command; this run's 3- and 4-men
    # bitbases from the release tests (the Windows library's tables) are
    # linked into it first, so that it generates none again, and its two
    # 5-men files are taken in.
    mkdir -p build-win/folder/egbb
    for t in build/egbb/tests/files/???.qbb build/egbb/tests/files/????.qbb; do
      [ -e "$t" ] && ln -f "$t" build-win/folder/egbb/
    done
    scripts/setup.sh --windows build-win/folder --five-men-from build/egbb/tests/files
    cmake --build build-win -j"$JOBS"
    (cd build-win && ctest --output-on-failure -j"$JOBS" -L wine)
}

web_tests() {
    section "browser build (emscripten) and its tests under node and headless Chromium"
    # The browser folder by its one command, with the Windows folder's 3- and
    # 4-men bitbases linked in first, so that it generates none again.
    mkdir -p build-web/folder/egbb
    ln -f build-win/folder/egbb/*.qbb build-web/folder/egbb/ 2>/dev/null || true
    scripts/setup.sh --web build-web/folder
    (cd build-web && ctest --output-on-failure -j"$JOBS" -L web)
}

arm64_tests() {
    section "ARM64 build (static aarch64) and its tests under qemu-user"
    # The folder for ARM by its one command, with this run's bitbases (the
    # 5-men test files too, read by the linked library's own decoder) linked in first.
    mkdir -p build-arm64/folder/egbb
    for t in build/egbb/tests/files/*.qbb; do
      [ -e "$t" ] && ln -f "$t" build-arm64/folder/egbb/
    done
    scripts/setup.sh --arm64 build-arm64/folder
    (cd build-arm64 && ctest --output-on-failure -L arm64)
}

fuzz_tests() {
    section "fuzz regression (clang, address and undefined-behaviour checks)"
    cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    cmake --build build-fuzz -j"$JOBS"
    (cd build-fuzz && ctest --output-on-failure -j"$JOBS" -L fuzz)
}

if [ $QUICK = 1 ]; then
    STAGES="release_build quick_tests"
else
    STAGES="release_build release_tests sanitizer_tests thread_sanitizer_tests windows_tests web_tests arm64_tests fuzz_tests"
fi
for stage in $STAGES; do $stage; done

section "done"
echo "All test stages passed in $((SECONDS - STARTED)) s."
