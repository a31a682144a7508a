#!/usr/bin/env bash
# `make fuzz`: builds the fuzz targets (fuzz/) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, every library instrumented for coverage, writes their seed corpora
# and runs each target for FUZZ_SECONDS (60 by default), then prints runs, coverage and crashes
# per target.
#
#   FUZZ_SECONDS   how long each target runs (seconds)
#   FUZZ_PARALLEL  how many targets run at once (1)
#   FUZZ_TARGETS   which targets, blank-separated (all)
#   FUZZ_BUILD_DIR the build folder (build-fuzz)
#   JOBS           compile jobs (all cores)
#
# The corpus of each target grows in <build>/fuzz/corpus/<target> from run to run; inputs that
# break a rule or crash are kept in <build>/fuzz/crashes/<target>/ and named in the summary (those
# of earlier runs move to crashes/earlier/<target>/).
# Turn each into a test of the ordinary suite before mending what it shows.
set -euo pipefail
cd "$(dirname "$0")/.."

OSTREL_FUZZING=1 bash scripts/install-deps.sh

BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
PARALLEL=${FUZZ_PARALLEL:-1}
JOBS=${JOBS:-$(nproc)}
# The unity batches silence a GCC-only warning that clang does not know.
SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer -g -Wno-unknown-warning-option"
# Library code UndefinedBehaviorSanitizer leaves unchecked, each with its reason in the file.
SANITIZE="$SANITIZE -fsanitize-ignorelist=$PWD/scripts/sanitizers/ubsan-ignore.txt"

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$SANITIZE" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  ${OSTREL_LAUNCHER_PREFIX:+-DOSTREL_LAUNCHER_PREFIX=$OSTREL_LAUNCHER_PREFIX} >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target fuzzers

# Absolute: the targets change their working folder.
FUZZ="$(cd "$BUILD" && pwd)/fuzz"
"$BUILD/bin/ostrel_fuzz_seeds" "$FUZZ/seeds"
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a TARGETS <<<"$FUZZ_TARGETS"
else
  TARGETS=()
  for t in "$FUZZ"/fuzz_*; do
    if [ -f "$t" ] && [ -x "$t" ]; then TARGETS+=("$(basename "$t" | sed 's/^fuzz_//')"); fi
  done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

run_one() {
  local name=$1
  # Findings of earlier runs stay until someone looks at them; this run's are counted alone.
  mkdir -p "$FUZZ/corpus/$name" "$FUZZ/crashes/$name" "$FUZZ/logs"
  mkdir -p "$FUZZ/crashes/earlier/$name"
  find "$FUZZ/crashes/$name" -maxdepth 1 -type f -exec mv -t "$FUZZ/crashes/earlier/$name" {} +
  # -timeout: an input that takes this long is a hang; -rss_limit_mb keeps a runaway in check.
  "$FUZZ/fuzz_$name" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$FUZZ/crashes/$name/" "$FUZZ/corpus/$name" "$FUZZ/seeds/$name" \
    >"$FUZZ/logs/$name.log" 2>&1 || true
}

running=0
for name in "${TARGETS[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$PARALLEL" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

printf '%-20s %12s %8s %8s %8s\n' target runs cov features crashes
status=0
for name in "${TARGETS[@]}"; do
  log="$FUZZ/logs/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  last=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: [0-9]+' | tail -n1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$last")
  # Inputs that crashed, broke a rule, leaked, hung or ran out of memory; slow ones are only noted.
  crashes=$(find "$FUZZ/crashes/$name" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  printf '%-20s %12s %8s %8s %8s\n' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$crashes"
  if [ "$crashes" -gt 0 ] || grep -q -E 'ERROR: (AddressSanitizer|libFuzzer)|rule broken|runtime error' "$log"; then
    status=1
    find "$FUZZ/crashes/$name" -type f ! -name 'slow-unit-*' | sed 's/^/    /'
  fi
done
exit $status
