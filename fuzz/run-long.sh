#!/usr/bin/env bash
# Long fuzzing runs: builds the libFuzzer targets (clang, ASan + UBSan) and runs the named
# targets (all *_fuzz.cpp when none are named) in parallel for SECONDS each, starting from
# the corpus in the repository. New inputs go to build-fuzz/corpus/<name>; a finding is
# written to build-fuzz/findings/<name>/ and the script exits non-zero.
#   bash fuzz/run-long.sh 600 zmodem_header_fuzz zmodem_subpacket_fuzz zmodem_zfile_fuzz
# With --check BUILD it only links each target from its list and the objects of that build
# (the corpus replay's main in place of libFuzzer's), so that a list gone stale fails the
# tests rather than a night's run.
set -uo pipefail
cd "$(dirname "$0")/.."

# Each target is built from its own source and the sources it needs (listed in a
# "// fuzz-sources:" line of the target and the "// src/..." lines that continue it), so
# that the rest of the program does not have to build under clang for a fuzzing run.
sources_of() {
  awk '/^\/\/ fuzz-sources:/ { on = 1; sub(/^\/\/ fuzz-sources: */, ""); print; next }
       on && /^\/\/ src\// { sub(/^\/\/ */, ""); print; next }
       { on = 0 }' "fuzz/$1.cpp"
}
# What the program links besides its sources: libutil for the ptys, terminfo for the console.
LIBS=(-lutil -ltinfo)

# The build's compile command of a source (empty when the build does not compile it).
command_of() { grep -F -- "-c $PWD/$2\"" "$1/compile_commands.json" | head -1; }

check_lists() {
  local build=$1 status=0 t src obj cmd cxx san objs
  [ -f "$build/compile_commands.json" ] || { echo "$build/compile_commands.json: no compile database" >&2; return 2; }
  local out
  out=$(mktemp -d) || return 2
  for f in fuzz/*_fuzz.cpp; do
    t=$(basename "$f" .cpp)
    if ! grep -q '^// fuzz-sources:' "$f"; then
      echo "$f: no \"// fuzz-sources:\" line (the sources the fuzz run builds it from)" >&2
      status=1
      continue
    fi
    objs=()
    for src in "$f" fuzz/replay_main.cpp $(sources_of "$t"); do
      obj=$(command_of "$build" "$src" | sed -n 's/.* -o \([^ ]*\) -c .*/\1/p')
      if [ -z "$obj" ]; then
        if [ -e "$src" ]; then echo "$f lists $src, which the build does not compile" >&2
        else echo "$f lists $src, which does not exist" >&2; fi
        status=1
        continue 2
      fi
      objs+=("$build/$obj")
    done
    # The compiler and the sanitizers the objects were built with.
    cmd=$(command_of "$build" "$f")
    cxx=$(sed -n 's/^ *"command": "\([^ ]*\) .*/\1/p' <<<"$cmd")
    san=$(grep -o -- '-f\(no-\)\{0,1\}sanitize[^ ]*' <<<"$cmd" | tr '\n' ' ')
    if ! "$cxx" $san -o "$out/$t" "${objs[@]}" "${LIBS[@]}" 2>"$out/$t.log"; then
      echo "$f: its \"// fuzz-sources:\" list does not link; it is missing what defines:" >&2
      grep -o "undefined reference to \`[^']*'" "$out/$t.log" | sort -u | head -10 | sed 's/^/  /' >&2
      grep -q 'undefined reference' "$out/$t.log" || head -10 "$out/$t.log" >&2
      status=1
    fi
  done
  rm -rf "$out"
  return $status
}

if [ "${1:-}" = "--check" ]; then
  check_lists "${2:?usage: run-long.sh --check BUILD_DIR}"
  exit
fi

SECONDS_EACH=${1:-600}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

mkdir -p build-fuzz
# The headers the build generates (where the installed data lives) come from a configure alone.
cmake -S . -B build-fuzz/tree -DVORL_TESTS=OFF -DVORL_BENCH=OFF >build-fuzz/tree.log 2>&1 ||
  { cat build-fuzz/tree.log; exit 2; }
for t in "${targets[@]}"; do
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc -Ifuzz -Ibuild-fuzz/tree/generated "fuzz/$t.cpp" $(sources_of "$t") "${LIBS[@]}" -o "build-fuzz/$t" || exit 2
done

pids=()
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/findings/$t"
  (
    cd "build-fuzz/findings/$t" &&
      "../../$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -rss_limit_mb=2048 \
        "../../corpus/$t" "../../../fuzz/corpus/$t" >"../../$t.log" 2>&1
  ) &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result="no finding"; else result="FINDING (see build-fuzz/findings/$t)"; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$t.log" | grep -o '[0-9]*$')
  cov=$(grep -o 'cov: [0-9]*' "build-fuzz/$t.log" | tail -1)
  echo "$t: ${SECONDS_EACH}s, ${runs:-?} runs, ${cov:-cov ?}: $result"
done
exit $status
