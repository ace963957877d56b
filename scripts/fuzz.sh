#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (seconds, default 30),
# starting from its checked-in seeds (fuzz/corpus/<target>) with its dictionary
# (fuzz/<target>.dict). Any crash, sanitizer report or failed assertion fails the run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/quiet.sh"
seconds="${1:-30}"
build="$top/build-fuzz"
"$top/scripts/install-deps.sh" test
quiet cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DSTYLARA_FUZZ=ON -DSTYLARA_TESTS=OFF -DSTYLARA_BENCH=OFF
targets=(fuzz_command_line fuzz_decode_map fuzz_hid_descriptor fuzz_learn fuzz_pointer_record)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
for target in "${targets[@]}"; do
  corpus="$build/corpus-$target"
  mkdir -p "$corpus"
  # New inputs go to the build's corpus; the target's seeds (fuzz/corpus/<target>/) and its
  # dictionary (fuzz/<target>.dict), where they exist, are only read.
  seeds=()
  [ -d "$top/fuzz/corpus/$target" ] && seeds=("$top/fuzz/corpus/$target")
  dictionary=()
  [ -f "$top/fuzz/$target.dict" ] && dictionary=(-dict="$top/fuzz/$target.dict")
  log="$build/$target.log"
  echo "== $target for ${seconds}s"
  # -error_exitcode: a finding must not look like a skipped test (libFuzzer's own code is 77).
  if ! (cd "$build" && "./fuzz/$target" -max_total_time="$seconds" -error_exitcode=1 \
          -print_final_stats=1 "${dictionary[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1); then
    tail -n 60 "$log"
    echo "$target found a problem; its log is $log" >&2
    exit 1
  fi
  grep -E "^(Done|stat::number_of_executed_units)" "$log" || tail -n 3 "$log"
done
