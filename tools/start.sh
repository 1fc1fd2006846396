#!/usr/bin/env bash
# Builds vorlink and starts it in a ready working directory (run/) with its help file
# and manual in place and the built-in modem on COM1.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! dpkg-query -W libncurses-dev >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq cmake ninja-build g++ libgtest-dev libncurses-dev
fi
cmake -S . -B build -G Ninja -DVORL_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target vorlink vorlview
mkdir -p run
cp -f build/data/vl.hlp build/data/vorli.doc run/ 2>/dev/null || true
cd run
exec ../build/vorlink "$@"
