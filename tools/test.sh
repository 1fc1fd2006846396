#!/usr/bin/env bash
# Installs what the build and the tests need, builds twice (plain and with ASan+UBSan)
# and runs every test in both builds; then checks that the programs build without
# GoogleTest.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES="cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
          lrzsz socat tmux inetutils-telnetd openssh-client openssh-server python3 locales
          lintian dpkg-dev file clang-format-14"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi

JOBS=$(nproc)
# Tests with real peers (lrzsz, telnetd, tmux) keep to their peers' pace: run at most 8 at
# once so that a many-core machine does not starve them.
TEST_JOBS=$(( JOBS > 8 ? 8 : JOBS ))
cmake -S . -B build -G Ninja -DVORL_WERROR=ON
cmake --build build -j "$JOBS"
cmake -S . -B build-asan -G Ninja -DVORL_WERROR=ON -DVORL_SANITIZE=ON -DVORL_BENCH=OFF
cmake --build build-asan -j "$JOBS"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
# The programs need only a compiler, CMake and ncurses: GoogleTest hidden from the configure,
# which must say so and leave the tests out. Unoptimised, since only the build is checked.
NOTESTS_LOG=$(mktemp)
build_without_gtest() {
  cmake -S . -B build-notests -G Ninja -DVORL_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 > "$NOTESTS_LOG" 2>&1 || return 1
  grep -q "GoogleTest not found" "$NOTESTS_LOG" || { echo "no message about GoogleTest"; return 1; }
  cmake --build build-notests -j "$JOBS" >> "$NOTESTS_LOG" 2>&1 || return 1
  [ -x build-notests/vorlink ] && [ -x build-notests/vorlview ] || { echo "a program is missing"; return 1; }
  [ ! -e build-notests/test_app ] || { echo "tests were built"; return 1; }
  build-notests/vorlink --version
}
echo "== build without GoogleTest"
if build_without_gtest; then
  echo "built without GoogleTest"
else
  tail -20 "$NOTESTS_LOG"
  echo "FAIL: the build without GoogleTest"
  status=1
fi
rm -f "$NOTESTS_LOG"

echo "== tests (plain build)"
# No second runs: a test that fails once shows a fault (the end-to-end scripts wait for each
# screen up to a deadline instead of looking once).
ctest --test-dir build -j "$TEST_JOBS" --output-on-failure --timeout 600 || status=1
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
# The programs run several times slower under the sanitizers: a longer time-out.
ctest --test-dir build-asan -j "$TEST_JOBS" --output-on-failure --timeout 900 || status=1

exit $status
