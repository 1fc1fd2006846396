#!/usr/bin/env bash
# Prints the include graph between the source folders: each folder, then the folders its
# files include and how many times. Each subfolder of platform/ counts as a folder of its
# own (platform/line, platform/pc, ...). With --check it also fails when a folder includes
# one that its library does not name (the VORL_USES_ lists in CMakeLists.txt).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=0
[[ ${1:-} == --check ]] && check=1

cd "$root/src"
folder='(platform/[^/"]+|[^/"]+)'
edges=$(grep -rHoE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$folder/" --include='*.cpp' --include='*.h' . |
  sed -E "s#^\./(platform/[^/]+|[^/]+)/[^:]*:.*\"$folder/\$#\1 \2#" | awk '$1 != $2' | sort | uniq -c |
  awk '{print $2, $3, $1}')

awk '{ line[$1] = line[$1] sep[$1] $2 "(" $3 ")"; sep[$1] = " " } END { for (f in line) print f " -> " line[f] }' \
  <<<"$edges" | sort

((check)) || exit 0
status=0
while read -r from to _; do
  uses=$(sed -nE "s#^set\(VORL_USES_${from}( (.*))?\)\$#\2#p" "$root/CMakeLists.txt")
  if [[ " $uses " != *" $to "* ]]; then
    echo "src/$from includes $to/, which its library does not use (CMakeLists.txt: VORL_USES_$from)" >&2
    status=1
  fi
done <<<"$edges"
exit $status
