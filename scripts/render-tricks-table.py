#!/usr/bin/env python3
"""What each painting trick still saves on the paths the user feels.

Runs the benchmarks of those paths with every trick on, then with each trick switched off in turn
(OSTREL_RENDER_OFF, see src/ui/render/RenderTricks.h), at one and two device pixels a point
(QT_SCALE_FACTOR), in alternated rounds: each round runs every case once, the next round in the
opposite order, so that a machine growing busier or quieter slows all cases alike. Prints the
table after each round: per case, the median over the rounds of

  frame z1 / z.25   the canvas frame at 1 000 nodes, zoom 1 and 0.25, scrolled a pixel before each
                    frame so that all of it is painted (mean and p95 ms, and mean / the plain
                    QGraphicsView's mean in the same run); "exposed" the same frame repainted
                    unscrolled
  drag              50 cards dragged over 100 moves, pointer event to painted frame (mean, p95 ms,
                    ratio to the plain QGraphicsView)
  timer late        how late a 16 ms timer fired at worst beside the run monitor following a loop
  tab p50 / p95     the worst p50 and p95 of the tab switches (to an editor, between editors,
                    back to the workspace; idle and while a workflow runs)
  start p50/p95     launch to first frame of the main window over 100 workflows
  rss               resident memory with six editor tabs after a run in each, each tab's frame a
                    shown window of its own (MB); "rss 1 win" the same tabs in one window that
                    shows one at a time, as the application holds them

and, per trick and pixel ratio, what switching it off costs on each time (+% slower), with the
load average (`uptime`) seen while the case ran. A trick pays when one of those times is at least
10 % slower without it; it is needed where, without it, the editor misses one of its bars (a canvas
frame, scrolled or a drag's move, at p95 <= 16 ms or at most 0.5x the plain QGraphicsView, a tab
switch at p95 <= 50 ms, a timer at most 16 ms late) that it meets with every trick on, which the
table lists per case.

  scripts/render-tricks-table.py [--build DIR] [--rounds N] [--ratios 1,2] [--tricks a,b]
                                 [--cpus LIST] [--only canvas,monitor,tabs,start,memory,window]
                                 [--write FILE]

  --build DIR   the build folder whose bench/ programs run (default: build)
  --rounds N    rounds of every case (default 2)
  --ratios      device pixels a point to run at (default 1,2)
  --tricks      the tricks to switch off in turn (default: all of them)
  --cpus LIST   run every program under `taskset -c LIST`
  --only        the benchmarks to run (default: all)
  --write FILE  also keep the table in FILE (Markdown, written anew after every round), with the
                command that made it, when its rounds ran and the load they saw; the table kept
                in the repository is docs/render-tricks.md:

                  scripts/render-tricks-table.py --cpus 6,7 --write docs/render-tricks.md

The programs draw offscreen unless QT_QPA_PLATFORM says otherwise.
"""

import argparse
import datetime
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

# Every trick there is, as the program names them: read from its own list, so a trick added there is
# weighed here too.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "ui", "render", "RenderTricks.h")) as f:
    TRICKS = re.findall(r"\w+", re.search(r"enum class RenderTrick \{([^}]*)\}", f.read()).group(1))

# name: (program, filter)
BENCHES = {
    "canvas": ("bench_ui_canvas_screen", "CanvasWindowFrame|DragOnScreen/moves:100"),
    "monitor": ("bench_ui_editor_run", "MonitorBesideALoop"),
    "tabs": ("bench_app_switch", "BM_TabSwitch"),
    "start": ("bench_app", "BM_Launch"),
    "memory": ("bench_ui_memory", "SixTabsAfterARun"),
    # Apart: a process's memory after one case is no measure of the next case's.
    "window": ("bench_ui_memory", "SixTabsInOneWindow"),
}

# column: (benchmark name prefix, counter, how to take it over the matching runs)
FRAME_CASES = {
    "z1": "CanvasWindowFrame/zoom%:100/scrolled:1/",
    "z.25": "CanvasWindowFrame/zoom%:25/scrolled:1/",
    "z1 exposed": "CanvasWindowFrame/zoom%:100/scrolled:0/",
    "z.25 exposed": "CanvasWindowFrame/zoom%:25/scrolled:0/",
    "drag": "DragOnScreen/",
}


def figures(results):
    """The figures of one case from the benchmarks' JSON entries."""
    out = {}
    for entry in results:
        name = entry["name"]
        for label, prefix in FRAME_CASES.items():
            if name.startswith(prefix):
                out[label] = entry["mean_ms"]
                out[label + " p95"] = entry["p95_ms"]
                out[label + " ratio"] = entry["ratio"]
                out[label + " anchor"] = entry["anchor_mean_ms"]
                out["px/pt"] = entry.get("px_per_pt", 0)
        if name.startswith("MonitorBesideALoop"):
            out["timer late"] = entry["lag_worst_ms"]
        if name.startswith("BM_TabSwitch"):
            for q in ("p50", "p95"):
                worst = max(v for k, v in entry.items() if k.endswith(f"_{q}_ms") and "_cpu_" not in k)
                out[f"tab {q}"] = max(out.get(f"tab {q}", 0), worst)
        if name.startswith("BM_Launch"):
            out["start p50"] = entry["main_window_p50_ms"]
            out["start p95"] = entry["main_window_p95_ms"]
            out["bare start p50"] = entry["bare_window_p50_ms"]
        if name.startswith("SixTabsAfterARun"):
            out["rss"] = entry["rss_MB"]
        if name.startswith("SixTabsInOneWindow"):
            out["rss 1 win"] = entry["rss_MB"]
    return out


def run_case(args, bench, ratio, off):
    program, pattern = BENCHES[bench]
    env = dict(os.environ)
    env["QT_SCALE_FACTOR"] = str(ratio)
    env["OSTREL_RENDER_OFF"] = off or ""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [os.path.join(args.build, "bench", program), "--benchmark_filter=" + pattern,
                   "--benchmark_out=" + out.name, "--benchmark_out_format=json"]
        if args.cpus:
            command = ["taskset", "-c", args.cpus] + command
        load = os.getloadavg()[0]
        done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        load = max(load, os.getloadavg()[0])
        if done.returncode != 0:
            sys.stderr.write(f"{program} ({off or 'all on'}, {ratio}x) failed:\n{done.stderr[-2000:]}\n")
            return {}, load
        with open(out.name) as f:
            return figures(json.load(f)["benchmarks"]), load


COLUMNS = [
    ("z1", "frame z1"), ("z1 p95", "p95"), ("z1 ratio", "/QGV"),
    ("z.25", "frame z.25"), ("z.25 p95", "p95"), ("z.25 ratio", "/QGV"),
    ("z1 exposed", "exp z1"), ("z.25 exposed", "exp z.25"),
    ("drag", "drag"), ("drag p95", "p95"), ("drag ratio", "/QGV"),
    ("timer late", "timer late"), ("tab p50", "tab p50"), ("tab p95", "p95"), ("start p50", "start p50"), ("start p95", "p95"),
    ("rss", "rss MB"), ("rss 1 win", "rss 1 win"),
]
# The times a trick is judged on: what the user waits for.
TIMES = ["z1", "z1 p95", "z.25", "z.25 p95", "z1 exposed", "z.25 exposed", "drag", "drag p95", "timer late", "tab p50",
         "tab p95",
         "start p50"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--ratios", default="1,2")
    parser.add_argument("--tricks", default=",".join(TRICKS))
    parser.add_argument("--cpus", default="")
    parser.add_argument("--only", default=",".join(BENCHES))
    parser.add_argument("--write", default="")
    args = parser.parse_args()
    started, commit = now(), head_commit()
    ratios = [r for r in args.ratios.split(",") if r]
    cases = [""] + [t for t in args.tricks.split(",") if t]
    benches = [b for b in args.only.split(",") if b]

    # (ratio, case) -> label -> samples over the rounds; loads seen
    samples, loads = {}, {}
    order = [(ratio, case) for ratio in ratios for case in cases]
    for round_ in range(args.rounds):
        for ratio, case in (order if round_ % 2 == 0 else list(reversed(order))):
            for bench in benches:
                got, load = run_case(args, bench, ratio, case)
                loads.setdefault((ratio, case), []).append(load)
                for label, value in got.items():
                    samples.setdefault((ratio, case), {}).setdefault(label, []).append(value)
            print(f"round {round_ + 1}: {ratio}x {case or 'all on'} done, load {os.getloadavg()[0]:.1f}",
                  file=sys.stderr, flush=True)
        lines = table(args, ratios, cases, samples, loads, round_ + 1)
        print("\n" + "\n".join(lines), flush=True)
        if args.write:
            write(args, lines, started, commit, round_ + 1)


def now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")


def head_commit():
    """The checkout's commit, and whether files differ from it."""
    try:
        here = os.path.dirname(os.path.abspath(__file__))
        commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True, cwd=here).stdout.strip()
        changed = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"], capture_output=True, text=True,
                                 cwd=here).stdout.strip()
        return commit + (" with changes" if changed else "")
    except OSError:
        return "unknown"


def write(args, lines, started, commit, rounds):
    """The table as the repository keeps it."""
    command = "scripts/render-tricks-table.py " + " ".join(a for a in sys.argv[1:])
    text = [
        "# What each painting trick saves",
        "",
        "Written by `scripts/render-tricks-table.py` (its help says what each column measures);",
        "`scripts/render-tricks-table.py --cpus 6,7 --write docs/render-tricks.md` makes it anew.",
        "Each trick's switch is `RenderTrick` in src/ui/render/RenderTricks.h; the comment at each",
        "place that reads one quotes its row.",
        "",
        f"- command: `{command}`",
        f"- code: {commit} (when the run started); rounds: {rounds} of {args.rounds}, from {started} to {now()}",
        f"- cases: all tricks on, then each of {', '.join(t for t in args.tricks.split(',') if t)} off in turn;"
        f" benchmarks: {args.only}",
        "- load: the column `load` is the 1-minute load average seen while each case ran (lowest-highest"
        " over its rounds)",
        "",
        "```",
        *lines,
        "```",
        "",
    ]
    with open(args.write, "w") as f:
        f.write("\n".join(text))


def bars(value):
    """Each bar of the editor with whether the figures `value(label)` gives miss it."""
    out = []
    for frame in ("z1", "z.25", "drag"):
        p95, ratio = value(frame + " p95"), value(frame + " ratio")
        if p95 is not None and ratio is not None:
            out.append((f"{'' if frame == 'drag' else 'frame '}{frame} (p95 {p95:.1f}, {ratio:.2f}x)",
                        p95 > 16 and ratio > 0.5))
    if value("tab p95") is not None:
        out.append((f"tab p95 ({value('tab p95'):.1f})", value("tab p95") > 50))
    if value("timer late") is not None:
        out.append((f"timer late ({value('timer late'):.1f})", value("timer late") > 16))
    return out


def table(args, ratios, cases, samples, loads, rounds):
    """The table's lines after `rounds` rounds."""
    def median(ratio, case, label):
        values = samples.get((ratio, case), {}).get(label)
        return statistics.median(values) if values else None

    out = [f"uptime: {subprocess.run(['uptime'], capture_output=True, text=True).stdout.strip()}",
           f"{rounds} of {args.rounds} rounds, medians; times in ms; /QGV = canvas mean over the plain QGraphicsView's mean"]
    head = ["ratio", "case", "load"] + [title for _, title in COLUMNS]
    rows = []
    for ratio in ratios:
        for case in cases:
            load = loads.get((ratio, case), [0])
            row = [f"{ratio}x", ("off " + case) if case else "all on", f"{min(load):.1f}-{max(load):.1f}"]
            for label, _ in COLUMNS:
                v = median(ratio, case, label)
                row.append("-" if v is None else (f"{v:.2f}" if "ratio" in label else f"{v:.1f}"))
            rows.append(row)
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    for r in [head] + rows:
        out.append("  ".join(str(c).rjust(w) for c, w in zip(r, widths)))

    out += ["", "Without the trick, slower by (% of the time with every trick on); * marks 10 % or more:"]
    for ratio in ratios:
        for case in cases[1:]:
            parts = []
            for label in TIMES:
                on, off = median(ratio, "", label), median(ratio, case, label)
                if on is None or off is None or on <= 0:
                    continue
                change = 100 * (off - on) / on
                parts.append(f"{label} {change:+.0f}%{'*' if change >= 10 else ''}")
            out.append(f"  {ratio}x off {case}: " + ", ".join(parts))
    out += ["", "The editor's bars (a canvas frame, scrolled at zoom 1 and 0.25 or a drag's move, at p95 <= 16 ms or at most",
            "0.5x the plain QGraphicsView's mean; a tab switch at p95 <= 50 ms; a timer at most 16 ms late): what each case misses"]
    for ratio in ratios:
        for case in cases:
            judged = bars(lambda label: median(ratio, case, label))
            missed = ", ".join(what for what, v in judged if v) or ("none" if judged else "not measured")
            out.append(f"  {ratio}x {('off ' + case) if case else 'all on'}: " + missed)
    anchor_cols = [label + " anchor" for label in FRAME_CASES]
    # Only where the canvas ran: other benchmarks have no plain view to name.
    anchors = []
    for ratio in ratios:
        means = [f"{c.replace(' anchor', '')} {median(ratio, '', c):.1f}" for c in anchor_cols
                 if median(ratio, '', c) is not None]
        if means:
            anchors.append(f"{ratio}x " + ", ".join(means))
    if anchors:
        out += ["", "The plain QGraphicsView's mean in the all-on runs (ms): " + "; ".join(anchors)]
    return out


if __name__ == "__main__":
    main()
