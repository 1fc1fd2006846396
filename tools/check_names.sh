#!/usr/bin/env bash
# Lists data members that break the naming rule of the README (public fields PascalCase,
# private and protected state snake_case_), across src/, tests/, bench/ and fuzz/.
# Needs clang-tidy-14 (apt-get install clang-tidy-14). Prints one line per member and the
# count; exits 1 when there is any.
#   bash tools/check_names.sh [BUILD_DIR]   (default build-names/, configured here)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-names}
cmake -S "$root" -B "$build" -G Ninja -DVORL_BENCH=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

# The layer folders in the build are views (links) of src/: clang-tidy must see the real
# paths, or a header is checked under two names. clang-tidy-14 also crashes on one test
# (a user-defined literal inside a lambda), which is left out of the run.
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
python3 - "$build/compile_commands.json" "$db/compile_commands.json" "$root" <<'EOF'
import json, re, sys
entries = json.load(open(sys.argv[1]))
keep = []
for e in entries:
    if e['file'].endswith(('terminal_extras_test.cpp', 'opening_picture_data.cpp')):
        continue
    e['command'] = re.sub(r'-I\S*/layers/\S+', '-I' + sys.argv[3] + '/src', e['command'])
    keep.append(e)
json.dump(keep, open(sys.argv[2], 'w'))
EOF
config="{Checks: '-*,readability-identifier-naming', CheckOptions: [
  {key: readability-identifier-naming.PublicMemberCase, value: CamelCase},
  {key: readability-identifier-naming.PrivateMemberCase, value: lower_case},
  {key: readability-identifier-naming.PrivateMemberSuffix, value: _},
  {key: readability-identifier-naming.ProtectedMemberCase, value: lower_case},
  {key: readability-identifier-naming.ProtectedMemberSuffix, value: _}]}"
files=$(python3 -c "import json,sys; print(' '.join(e['file'] for e in json.load(open(sys.argv[1]))))" \
  "$db/compile_commands.json")
# shellcheck disable=SC2086
run-clang-tidy-14 -p "$db" -config="$config" -header-filter="$root/(src|tests|bench|fuzz|tools)/" \
  -extra-arg=-w -j "$(nproc)" -quiet $files 2>/dev/null |
  sed 's/\x1b\[[0-9;]*m//g' | grep "invalid case style for .*member" | sed "s|$root/||" | sort -u >"$db/found" || true
cat "$db/found"
count=$(wc -l <"$db/found")
echo "$count members break the naming rule"
[ "$count" -eq 0 ]
