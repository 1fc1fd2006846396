#!/usr/bin/env bash
# Builds vorlink and vorlview and starts vorlink with run/ as its working directory (set
# VORLINK_HOME to choose another); the help file and the manual come from the build, and
# the built-in modem is on COM1. Arguments are passed on to vorlink.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the build needs: a C++20 compiler, CMake, Ninja or make, and ncurses' terminfo.
missing=""
command -v cmake >/dev/null || missing="$missing cmake"
CXX_FOUND=""
for c in "${CXX:-}" c++ g++ clang++; do
  [ -n "$c" ] && command -v "$c" >/dev/null && { CXX_FOUND=$c; break; }
done
[ -n "$CXX_FOUND" ] || missing="$missing g++"
if [ -n "$CXX_FOUND" ] && ! echo '#include <term.h>' | "$CXX_FOUND" -E -x c++ - >/dev/null 2>&1; then
  missing="$missing libncurses-dev"
fi
command -v ninja >/dev/null || command -v make >/dev/null || missing="$missing ninja-build"

if [ -n "$missing" ]; then
  if command -v apt-get >/dev/null; then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    echo "tools/start.sh: installing with apt-get:$missing"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
  else
    echo "tools/start.sh: the build needs:$missing (Debian package names); install them and run this again" >&2
    exit 1
  fi
fi

# A build directory made earlier keeps its generator.
GENERATOR=()
if [ ! -e build/CMakeCache.txt ]; then
  if command -v ninja >/dev/null; then GENERATOR=(-G Ninja); else GENERATOR=(-G "Unix Makefiles"); fi
fi
cmake -S . -B build "${GENERATOR[@]}" -DVORL_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target vorlink vorlview
export VORLINK_HOME="${VORLINK_HOME:-$PWD/run}"
exec build/vorlink "$@"
