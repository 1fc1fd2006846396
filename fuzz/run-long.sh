#!/usr/bin/env bash
# Long fuzzing runs: builds the libFuzzer targets (clang, ASan + UBSan) and runs the named
# targets (all *_fuzz.cpp when none are named) in parallel for SECONDS each, starting from
# the corpus in the repository. New inputs go to build-fuzz/corpus/<name>; a finding is
# written to build-fuzz/findings/<name>/ and the script exits non-zero.
#   bash fuzz/run-long.sh 600 zmodem_header_fuzz zmodem_subpacket_fuzz zmodem_zfile_fuzz
set -uo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-600}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

# Each target is built from its own source and the sources it needs (listed in a
# "// fuzz-sources:" line of the target and the "// src/..." lines that continue it), so
# that the rest of the program does not have to build under clang for a fuzzing run.
mkdir -p build-fuzz
for t in "${targets[@]}"; do
  srcs=$(awk '/^\/\/ fuzz-sources:/ { on = 1; sub(/^\/\/ fuzz-sources: */, ""); print; next }
              on && /^\/\/ src\// { sub(/^\/\/ */, ""); print; next }
              { on = 0 }' "fuzz/$t.cpp")
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc -Ifuzz "fuzz/$t.cpp" $srcs -o "build-fuzz/$t" || exit 2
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
