#!/usr/bin/env bash
# `make sanitize`: the whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan), then the tests of the code that runs on several
# threads (rx, Bluetooth, state, executor, workspace, replay export, and the threaded painting of
# the canvas view, the canvas snapshot and the workspace's thumbnails, and the one budget of kept
# pictures those painting threads share) built with ThreadSanitizer (build-tsan). Any report
# fails the test that caused it. Qt is not instrumented; scripts/sanitizers/ holds the
# suppressions, each for Qt's own internals and with its reason.
#
#   SANITIZE       which runs: "address thread" (both, the default), "address" or "thread"
#   ASAN_TESTS     test folders the AddressSanitizer run builds and runs, blank-separated
#                  ("ui/inspector"; every one when unset): only their programs and what they
#                  link are built, as CI does to keep its part cheap
#   JOBS           compile jobs (all cores); TEST_JOBS tests at once (JOBS)
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
TEST_JOBS=${TEST_JOBS:-$JOBS}
RUNS=${SANITIZE:-address thread}

# clang 16 only for the ThreadSanitizer run.
case " $RUNS " in
*" thread "*) OSTREL_SANITIZING=1 bash scripts/install-deps.sh ;;
*) bash scripts/install-deps.sh ;;
esac
SUPPRESSIONS=$PWD/scripts/sanitizers
LAUNCHER=${OSTREL_LAUNCHER_PREFIX:+-DOSTREL_LAUNCHER_PREFIX=$OSTREL_LAUNCHER_PREFIX}

configure() { # <folder> <compiler, "" for the default> <sanitizer flags> <warning flags>
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release ${2:+-DCMAKE_CXX_COMPILER=$2} \
    -DCMAKE_CXX_FLAGS="$3 -fno-omit-frame-pointer -g $4" -DCMAKE_EXE_LINKER_FLAGS="$3" -DOSTREL_BENCH=OFF $LAUNCHER >/dev/null
}

status=0
for run in $RUNS; do
  case $run in
  address)
    configure build-asan "" "-fsanitize=address,undefined" ""
    # Not detect_stack_use_after_return: its frames on the heap defeat the test that measures
    # that a long chain of completions keeps the stack flat.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions=$SUPPRESSIONS/asan.supp
    export LSAN_OPTIONS=suppressions=$SUPPRESSIONS/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    if [ -z "${ASAN_TESTS:-}" ]; then
      cmake --build build-asan -j "$JOBS"
      ctest --test-dir build-asan --output-on-failure -j "$TEST_JOBS" || status=1
    else
      # Each folder's own "all" (Ninja's per-folder target): its test programs and what they link.
      FOLDERS=()
      for dir in $ASAN_TESTS; do FOLDERS+=("tests/$dir/all"); done
      cmake --build build-asan -j "$JOBS" --target "${FOLDERS[@]}"
      for dir in $ASAN_TESTS; do
        ctest --test-dir "build-asan/tests/$dir" --output-on-failure -j "$TEST_JOBS" || status=1
      done
    fi
    ;;
  thread)
    # clang 16's runtime: GCC 12's reports races that are not there once it has handed its
    # thread slots round (a race it finds is not checked again, as later runtimes do).
    configure build-tsan clang++-16 "-fsanitize=thread" -Wno-unknown-warning-option
    # Whole programs (test folders in TESTS): the code that runs on several threads (rx,
    # Bluetooth, state, executor, the workspace's files and sync, the replay export painting,
    # converting and encoding on the pool). Of the widget programs only the tests of their
    # threaded parts run (UI_TESTS, a test name pattern per folder): Qt is not instrumented, so
    # the rest of them (widgets on the GUI thread over Qt's own code) would cost build and run
    # time under ThreadSanitizer and could show nothing of ours. They are: the workspace window
    # whole (its thumbnails painted ahead on two workers, its views over the workspace's
    # relays), the whole-document snapshot painted in bands on Qt's pool with one shared
    # painter, the canvas view's visible area painted in bands by threads of Qt's pool and the GUI
    # thread (alone, and into the picture the view keeps, beside the minimap's picture made
    # on the pool), threads looking pictures up in one canvas's picture cache at once while
    # frames begin, comment pictures read on the pool, and the replay export with the real
    # snapshot painter. Not the export sheet's test with the real encoder: it plays the video in its preview,
    # through Qt Multimedia's GStreamer and libav threads, which order their work with locks of
    # their own that report lock-order cycles and races among themselves; its export is the one
    # ReplayCanvas's tests run.
    TESTS=(rx ble state workflow/executor workspace replay)
    TARGETS=(ostrel_rx_tests ostrel_ble_tests ostrel_state_tests ostrel_workflow_executor_tests ostrel_workspace_tests
      ostrel_workspace_sync_tests ostrel_replay_tests)
    declare -A UI_TESTS=(
      [ui/workspace]='.'
      [ui/canvas]='^CanvasSnapshot|^CommentImage|^CanvasView\.PaintedOnAPoolThread|^CanvasView\.WhatTheWindowShows|^CanvasImageCacheBound\.Threads'
      [ui/replay]='^ReplayCanvas\.'
      [ui/render]='.'
    )
    TARGETS+=(ostrel_ui_workspace_tests ostrel_ui_canvas_tests ostrel_ui_replay_tests ostrel_ui_render_tests)
    cmake --build build-tsan -j "$JOBS" --target "${TARGETS[@]}"
    # Only those programs are built; the others' tests show as "_NOT_BUILT" and are left out, as
    # are the fuzz targets' replays of a clang build. Tests that start a program through QProcess
    # once threads exist stop clang 16's runtime on an internal check (tsan_rtl.cpp:253): Qt
    # starts children with a raw clone() the runtime does not see. The buses and the mock BlueZ
    # are started with a fork it sees (tests/support/ChildProgram.h), so the Bluetooth
    # platform's own D-Bus calls run here; these two still start theirs through QProcess and
    # run under AddressSanitizer only: the decimal-comma locale test (localedef) and the save
    # killed midway (its probe program).
    STARTS_PROGRAMS='DecimalCommaLocale|^SaveKill\.'
    # clang 16's runtime does not find Debian's llvm-symbolizer by itself; reports name no code without it.
    SYMBOLIZER=$(command -v llvm-symbolizer || true)
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$SUPPRESSIONS/tsan.supp:print_suppressions=0${SYMBOLIZER:+:external_symbolizer_path=$SYMBOLIZER}
    for dir in "${TESTS[@]}"; do
      ctest --test-dir "build-tsan/tests/$dir" --output-on-failure -j "$TEST_JOBS" -E "_NOT_BUILT\$|^fuzz_|$STARTS_PROGRAMS" || status=1
    done
    for dir in "${!UI_TESTS[@]}"; do
      ctest --test-dir "build-tsan/tests/$dir" --output-on-failure -j "$TEST_JOBS" -R "${UI_TESTS[$dir]}" || status=1
    done
    ;;
  *) echo "sanitize: unknown run '$run' (address, thread)" >&2; exit 2 ;;
  esac
done
exit $status
