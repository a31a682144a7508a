#!/usr/bin/env bash
# Measures what a clean build costs, the way `make test` runs it on a fresh clone:
# wall time of configure, build and test; CPU time of the whole build and of its compiles;
# the 20 most expensive translation units; and, with the compiler cache on, its hit rate.
#
#   scripts/build-stats.sh [--rev REV] [--dir DIR] [--ccache off|on] [--jobs N] [--no-test]
#                          [--target T] [--keep] [-- CMAKE_ARGS...]
#
#   --rev REV     commit to measure (default HEAD); it is cloned, so uncommitted edits don't count
#   --dir DIR     where to clone (default: a new temporary folder); must not exist yet
#   --ccache off  (default) every compile runs: the cold figure, whatever the cache holds
#   --ccache on   the compiler cache as the build configures it: the warm figure, with hit rate
#   --jobs N      parallel jobs for build and test (default: nproc)
#   --no-test     stop after the build
#   --target T    build only T and what it needs, without tests: with CMAKE_ARGS such as
#                 -DOSTREL_UNITY=OFF or -DOSTREL_UNITY_BATCH=4, what one lever is worth on part of the tree
#   --keep        keep the clone and its build folder (default: removed when done)
#
# CPU time is the main figure on a shared machine; wall time depends on what else runs. The
# report gives the load average and a reference compile (one fixed file, three times, median)
# so that figures taken under different load can be told apart.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/.." && pwd)"
rev=HEAD
dir=""
ccache=off
jobs="$(nproc)"
run_tests=1
target=""
keep=0
cmake_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rev) rev="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --ccache) ccache="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --no-test) run_tests=0; shift ;;
    --target) target="$2"; run_tests=0; shift 2 ;;
    --keep) keep=1; shift ;;
    --) shift; cmake_args=("$@"); break ;;
    *) echo "build-stats: unknown argument $1" >&2; exit 2 ;;
  esac
done
case "$ccache" in on|off) ;; *) echo "build-stats: --ccache is on or off" >&2; exit 2 ;; esac

if [ -z "$dir" ]; then
  dir="$(mktemp -d "${TMPDIR:-/tmp}/ostrel-stats.XXXXXX")"
  rmdir "$dir"
fi
if [ -e "$dir" ]; then echo "build-stats: $dir already exists" >&2; exit 2; fi
cleanup() { if [ "$keep" = 0 ]; then rm -rf "$dir"; fi; }
trap cleanup EXIT

commit="$(git -C "$repo" rev-parse "$rev")"
git clone -q --no-checkout "$repo" "$dir"
git -C "$dir" checkout -q "$commit"
build="$dir/build"
mkdir -p "$build"
stats="$build/build-stats"
mkdir -p "$stats"

# The timer goes in front of whatever launcher the build picks; trees from before the build
# knew OSTREL_LAUNCHER_PREFIX take it as the launcher itself.
timer="$stats/compile-timer.sh"
cp "$here/compile-timer.sh" "$timer"
if grep -rqs OSTREL_LAUNCHER_PREFIX "$dir/CMakeLists.txt" "$dir/cmake"; then
  cmake_args=("-DOSTREL_LAUNCHER_PREFIX=$timer" "${cmake_args[@]}")
else
  cmake_args=("-DCMAKE_CXX_COMPILER_LAUNCHER=$timer" "${cmake_args[@]}")
fi
export OSTREL_COMPILE_LOG="$stats/compiles.tsv"
: > "$OSTREL_COMPILE_LOG"
if [ "$ccache" = off ]; then
  export CCACHE_DISABLE=1
else
  unset CCACHE_DISABLE
  export CCACHE_STATSLOG="$stats/ccache-stats.log"
fi

# One fixed translation unit, compiled three times: its median CPU time says how loaded the
# machine was (about 2 s on an idle core of the machine these figures were first taken on).
reference_compile() {
  local src="$stats/reference.cpp" t
  printf '#include <regex>\n#include <map>\nint main() { std::regex r("a+b*"); return std::regex_match("aab", r); }\n' > "$src"
  for _ in 1 2 3; do
    OSTREL_COMPILE_LOG="$stats/reference.tsv" "$timer" c++ -O2 -std=c++20 -c "$src" -o "$stats/reference.o"
  done
  sort -n "$stats/reference.tsv" | sed -n 2p | cut -f1
  rm -f "$stats/reference.tsv"
}

seconds() { date +%s.%N; }
# user+sys of this shell's finished children so far, into the named variable. `times` must run
# in this shell, not in a $(...) subshell, which has no finished children of its own.
cpu_of_children() {
  times > "$stats/times.txt"
  printf -v "$1" '%s' "$(tail -n 1 "$stats/times.txt" | awk 'function sec(t,  p) { split(t, p, /[ms]/); return p[1] * 60 + p[2] }
    { printf "%.1f", sec($1) + sec($2) }')"
  rm -f "$stats/times.txt"
}

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
ref_before="$(reference_compile)"

t0=$(seconds)
cmake -S "$dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${cmake_args[@]}" > "$stats/configure.log"
t1=$(seconds)
cpu_of_children cpu0
cmake --build "$build" -j "$jobs" ${target:+--target "$target"} > "$stats/build.log" 2>&1 || { tail -n 50 "$stats/build.log"; exit 1; }
cpu_of_children cpu1
t2=$(seconds)
test_wall=""
if [ "$run_tests" = 1 ]; then
  ctest --test-dir "$build" -j "$jobs" --output-on-failure > "$stats/test.log" 2>&1 \
    || { tail -n 50 "$stats/test.log"; echo "build-stats: tests failed" >&2; exit 1; }
  t3=$(seconds)
  test_wall=$(awk -v a="$t2" -v b="$t3" 'BEGIN { printf "%.0f", b - a }')
fi

load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
ref_after="$(reference_compile)"

# Wall time of each compile from ninja's log (start and end in ms), keyed by output.
awk -F'\t' 'NR > 1 { wall[$4] = ($2 - $1) / 1000 } END { for (o in wall) printf "%s\t%.1f\n", o, wall[o] }' \
  "$build/.ninja_log" | sort > "$stats/ninja-wall.tsv"

warnings=$(grep -c 'warning:' "$stats/build.log" || true)
{
  echo "commit            $(git -C "$dir" log -1 --format='%h %s' | cut -c1-80)"
  echo "compiler cache    $ccache    jobs $jobs    cores $(nproc)"
  if [ ${#cmake_args[@]} -gt 1 ]; then echo "configured with   ${cmake_args[*]:1}"; fi
  if [ -n "$target" ]; then echo "built             $target only"; fi
  echo "load average      before $load_before    after $load_after"
  echo "reference compile ${ref_before} s before, ${ref_after} s after (CPU, median of 3)"
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "configure wall    %.0f s\n", b - a }'
  awk -v a="$t1" -v b="$t2" 'BEGIN { printf "build wall        %.0f s\n", b - a }'
  if [ -n "$test_wall" ]; then
    echo "test wall         ${test_wall} s   ($(grep -Eo '[0-9]+ tests failed out of [0-9]+|tests passed, [0-9]+ tests failed out of [0-9]+' "$stats/test.log" | tail -n1))"
  fi
  awk -v a="$cpu0" -v b="$cpu1" 'BEGIN { printf "build CPU         %.1f min (everything the build ran)\n", (b - a) / 60 }'
  awk -F'\t' '{ s += $1; n++ } END { printf "compile CPU       %.1f min in %d compiles\n", s / 60, n }' "$OSTREL_COMPILE_LOG"
  echo "warnings          $warnings"
  if [ "$ccache" = on ]; then
    echo "ccache            $(ccache --show-log-stats 2>/dev/null | grep -E '^ *(Cacheable calls|Hits|Misses|Uncacheable calls|Errors)' | tr -s ' ' | paste -sd';' )"
  fi
  echo
  echo "20 most expensive translation units (CPU s, wall s, output):"
  sort -t$'\t' -k2,2 "$OSTREL_COMPILE_LOG" | join -t$'\t' -1 2 -2 1 -a 1 - "$stats/ninja-wall.tsv" \
    | awk -F'\t' '{ printf "%8.1f %8.1f  %s\n", $2, $3, $1 }' | sort -rn | head -n 20
} | tee "$stats/report.txt"
if [ "$keep" = 1 ]; then echo "kept: $build (raw data in $stats)"; fi
