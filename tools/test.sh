#!/usr/bin/env bash
# Installs what the build and the tests need, builds twice (plain and with ASan+UBSan)
# and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES="cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
          lrzsz socat tmux inetutils-telnetd openssh-client openssh-server python3 locales"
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
echo "== tests (plain build)"
ctest --test-dir build -j "$TEST_JOBS" --output-on-failure --timeout 600 || status=1
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
ctest --test-dir build-asan -j "$TEST_JOBS" --output-on-failure --timeout 900 || status=1
exit $status
