#!/usr/bin/env python3
"""Every benchmark of one run of nivora-bench, in screen passes.

A screen pass is the cost of copying one 1920x1080 BGRA8 frame from one buffer to
another (BM_ScreenPass). Dividing by it makes a cost readable on any machine: "this
frame costs six screen passes" means the same on a laptop and on a loaded build server,
as long as both numbers come from the same run.

usage: bench-passes.py BENCH_BINARY [ARGUMENTS FOR IT...]
       bench-passes.py RUN.json

Given the binary, it is run with --benchmark_format=json (and the arguments, such as
--benchmark_filter or --benchmark_repetitions=5); BM_ScreenPass is always added to the
filter. Given a JSON file (written with --benchmark_format=json or --benchmark_out), it
is read as it is and must hold BM_ScreenPass. For each benchmark the median of its
repetitions is printed, real and CPU time in milliseconds, and each divided by the best
(lowest) BM_ScreenPass of the same run.
"""
from __future__ import annotations

import json
import os
import statistics
import subprocess
import sys

SCREEN_PASS = "BM_ScreenPass"
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def run_binary(binary: str, args: list[str]) -> dict:
    """Runs the bench binary, making sure the screen pass is measured in the same run."""
    rest = []
    pattern = None
    for a in args:
        if a.startswith("--benchmark_filter="):
            pattern = a.split("=", 1)[1]
        elif a.startswith("--benchmark_format="):
            continue  # the script reads JSON
        else:
            rest.append(a)
    if pattern is not None and pattern not in ("", "all", "."):
        rest.append(f"--benchmark_filter=({pattern})|^{SCREEN_PASS}$")
    elif pattern is not None:
        rest.append(f"--benchmark_filter={pattern}")
    out = subprocess.run([binary, "--benchmark_format=json", *rest], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    try:
        return json.loads(out)
    except json.JSONDecodeError:
        raise SystemExit(f"bench-passes: {binary} wrote no JSON (a bad filter?)")


def samples(run: dict) -> dict[str, list[tuple[float, float]]]:
    """(real, cpu) in milliseconds of each repetition, by benchmark name, in run order.

    Aggregate rows (mean, median, stddev written by --benchmark_repetitions) are left
    out: the medians are worked out here from the repetitions themselves."""
    found: dict[str, list[tuple[float, float]]] = {}
    for b in run.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        scale = TO_MS.get(b.get("time_unit", "ns"))
        if scale is None:
            raise SystemExit(f"bench-passes: unknown time unit {b.get('time_unit')!r}")
        name = b.get("run_name", b["name"])
        found.setdefault(name, []).append((b["real_time"] * scale, b["cpu_time"] * scale))
    return found


def table(found: dict[str, list[tuple[float, float]]]) -> list[str]:
    passes = found.get(SCREEN_PASS)
    if not passes:
        raise SystemExit(f"bench-passes: the run holds no {SCREEN_PASS}; run it together with the rest")
    best_real = min(r for r, _ in passes)
    best_cpu = min(c for _, c in passes)
    if best_real <= 0 or best_cpu <= 0:
        raise SystemExit(f"bench-passes: {SCREEN_PASS} took no time; the run cannot be read")
    width = max(len(n) for n in found)
    lines = [f"screen pass: {best_real:.3f} ms real, {best_cpu:.3f} ms cpu (best of {len(passes)})",
             f"{'benchmark':{width}s}  {'real ms':>10s} {'cpu ms':>10s}  {'real passes':>11s} {'cpu passes':>10s}  reps"]
    for name, reps in found.items():
        real = statistics.median(r for r, _ in reps)
        cpu = statistics.median(c for _, c in reps)
        # Significant digits rather than fixed places: the run spans microseconds
        # (a mouse move) to tens of milliseconds (a fireworks frame).
        lines.append(f"{name:{width}s}  {real:10.4g} {cpu:10.4g}  {real / best_real:11.4g} "
                     f"{cpu / best_cpu:10.4g}  {len(reps)}")
    return lines


def main(argv: list[str]) -> int:
    if len(argv) < 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) >= 2 else 2
    source = argv[1]
    if source.endswith(".json") or not os.access(source, os.X_OK):
        try:
            with open(source, encoding="utf-8") as f:
                run = json.load(f)
        except (OSError, json.JSONDecodeError) as e:
            raise SystemExit(f"bench-passes: cannot read {source}: {e}")
    else:
        run = run_binary(source, argv[2:])
    print("\n".join(table(samples(run))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
