#!/usr/bin/env bash
# Runs every benchmark program of a build and fails when one of them does: a program that exits
# with an error or dies, or a case that stops with an error (SkipWithError), which Google
# Benchmark reports among the figures and still exits 0 for.
#
#   bash bench/run-all.sh [--quick] [benchmark options...]
#
# Without --quick the programs run one after the other, for their figures: on a quiet machine.
# --quick asks whether every benchmark still runs, not for its figures: each case once, for a
# short minimum time (cases that fix their own iterations keep them), the streams watched for a
# given time a second long, a bar of speed missed without an error, and BENCH_JOBS programs at
# once (half the processors by default), each one's output shown once it has ended. BUILD_DIR names the build (build). The options go
# to every program, after the quick ones.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
quick=()
jobs=1
if [[ "${1:-}" == --quick ]]; then
  shift
  quick=(--benchmark_min_time=0.01 --benchmark_repetitions=1)
  # Several programs share the machine: a case misses its bar of speed without stopping.
  export OSTREL_BENCH_RUNS_ONLY=1
  export OSTREL_NOTIFY_SECONDS="${OSTREL_NOTIFY_SECONDS:-1}" OSTREL_SCAN_SECONDS="${OSTREL_SCAN_SECONDS:-1}"
  jobs="${BENCH_JOBS:-$(( $(nproc) / 2 > 1 ? $(nproc) / 2 : 1 ))}"
fi
results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT

programs=()
for program in "$build"/bench/bench_*; do
  [[ -f "$program" && -x "$program" ]] && programs+=("$program")
done
# A quick run leaves out the larger sizes of a case whose smaller size runs (the same code, for
# longer), and starts the longest programs first, so that the others share the time they take.
declare -A larger=(
  [bench_workflow_long_run]='/1000001/|/10000001/'
  [bench_ui_replay]='frames:240|laps:2'
)
first=(bench_ui_replay bench_ui_canvas bench_ui_canvas_screen)
if ((${#quick[@]})); then
  ordered=()
  for name in "${first[@]}"; do
    [[ -x "$build/bench/$name" ]] && ordered+=("$build/bench/$name")
  done
  for program in "${programs[@]}"; do
    [[ " ${first[*]} " == *" $(basename "$program") "* ]] || ordered+=("$program")
  done
  programs=("${ordered[@]}")
fi
if ((${#programs[@]} == 0)); then
  echo "no benchmark programs in $build/bench (build the target benchmarks)" >&2
  exit 1
fi

# Runs one program; its exit status goes to <name>.status, its figures to <name>.json.
run() {
  local name
  name="$(basename "$1")"
  local status=0 options=("${quick[@]}")
  if ((${#quick[@]})) && [[ -n "${larger[$name]:-}" ]]; then options+=("--benchmark_filter=-(${larger[$name]})"); fi
  "$1" "${options[@]}" "${@:2}" --benchmark_out="$results/$name.json" --benchmark_out_format=json || status=$?
  echo "$status" >"$results/$name.status"
}

for program in "${programs[@]}"; do
  name="$(basename "$program")"
  if ((jobs == 1)); then
    echo "== $name"
    run "$program" "$@"
  else
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    { run "$program" "$@" >"$results/$name.log" 2>&1; echo "== $name"; cat "$results/$name.log"; } &
  fi
done
wait

failed=()
for program in "${programs[@]}"; do
  name="$(basename "$program")"
  if [[ "$(cat "$results/$name.status" 2>/dev/null)" != 0 ]]; then
    failed+=("$name: the program failed")
    continue
  fi
  # Each case that ended with an error or was skipped, by name, with its reason.
  while IFS= read -r line; do
    [[ -n "$line" ]] && failed+=("$name: $line")
  done < <(python3 - "$results/$name.json" <<'EOF'
import json, os, sys
# No figures: no case matched the options' filter.
if not os.path.exists(sys.argv[1]) or os.path.getsize(sys.argv[1]) == 0:
    sys.exit()
with open(sys.argv[1]) as f:
    for case in json.load(f).get("benchmarks", []):
        if case.get("error_occurred") or case.get("skipped"):
            print(f'{case["name"]}: {case.get("error_message") or case.get("skip_message") or "skipped"}')
EOF
  )
done
if ((${#failed[@]})); then
  echo "benchmarks that did not run through:" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "all ${#programs[@]} benchmark programs ran through"
