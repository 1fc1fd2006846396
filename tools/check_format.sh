#!/usr/bin/env bash
# Checks that every C++ source follows .clang-format; lists the files that do not.
#   bash tools/check_format.sh         # exit 1 when a file is off the layout
#   bash tools/check_format.sh --fix   # rewrite those files in place
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Version 14 only: other versions lay out some lines differently.
format=$(command -v clang-format-14 || true)
if [ -z "$format" ]; then
  echo "clang-format-14 is not installed (apt-get install clang-format-14)" >&2
  exit 77  # the test reports itself skipped
fi
cd "$root"
# One clang-format a file, as many at once as there are cores.
off_files=$(find src tests bench fuzz tools \( -name '*.cpp' -o -name '*.h' \) -type f -print0 |
  xargs -0 -P "$(nproc)" -n 1 sh -c '"$0" --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' "$format" | sort)
[ -z "$off_files" ] && exit 0
if [ "${1:-}" = "--fix" ]; then
  for f in $off_files; do "$format" -i "$f" && echo "formatted $f"; done
  exit 0
fi
for f in $off_files; do echo "$f does not follow .clang-format (bash tools/check_format.sh --fix)"; done
exit 1
