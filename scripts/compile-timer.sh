#!/usr/bin/env bash
# Compiler launcher for scripts/build-stats.sh: runs the rest of its command line and, when
# OSTREL_COMPILE_LOG names a file, appends the command's CPU seconds (user + system, of the
# compiler and everything it ran) and its output file to it, one line per compile.
if [ -z "${OSTREL_COMPILE_LOG:-}" ]; then exec "$@"; fi
out="?"
prev=""
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then out="$arg"; fi
  prev="$arg"
done
"$@"
rc=$?
# The second line of `times` is the CPU time of this shell's finished children: "1m2.5s 0m0.3s".
# It must run in this shell (a subshell has no children yet), hence the file.
times > "$OSTREL_COMPILE_LOG.$$"
read -r user sys < <(tail -n 1 "$OSTREL_COMPILE_LOG.$$")
rm -f "$OSTREL_COMPILE_LOG.$$"
cpu=$(awk -v u="$user" -v s="$sys" 'function sec(t,  p) { split(t, p, /[ms]/); return p[1] * 60 + p[2] }
  BEGIN { printf "%.3f", sec(u) + sec(s) }')
# One short write per line: appends from parallel compiles stay whole.
printf '%s\t%s\n' "$cpu" "$out" >> "$OSTREL_COMPILE_LOG"
exit $rc
